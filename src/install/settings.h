// Where the host's settings and the hook are: the user settings file below
// the home directory, and the hook shipped beside this program. The hooks
// block and the path conversions come with it, for the callers that take
// all of what the settings need from here.
#ifndef WINHOOK_INSTALL_SETTINGS_H_
#define WINHOOK_INSTALL_SETTINGS_H_

#include <string>

#include "install/hooks_block.h"
#include "install/native_path.h"

namespace winhook::panel {

/// The host's user settings file below the home directory; empty when
/// there is no home directory or it is no absolute path, since a relative
/// one would lead into the current folder's project settings.
std::string userSettingsPath();

/// The variable that names the home directory here: HOME, or USERPROFILE
/// on Windows.
const char* homeVariable();

/// The hook the host's settings should name, beside the running panel as
/// it is shipped and built: winhookw.exe on Windows, winhook elsewhere.
std::string hookBesidePanel();

}  // namespace winhook::panel

#endif  // WINHOOK_INSTALL_SETTINGS_H_
