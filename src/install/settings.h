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

/// The hook beside a panel whose program file is executable (its path,
/// links resolved), which was started as invoked (its argv[0]) with
/// search_path as its PATH and cwd as its current folder: winhookw.exe on
/// Windows, winhook elsewhere. It is the one beside the path invoked stands
/// for (a bare name found on search_path as a shell finds it, a relative
/// one below cwd; links not followed) when that one leads to the same file
/// as the one beside executable; otherwise the one beside executable.
std::string hookBeside(const std::string& invoked, const std::string& executable,
                       const std::string& search_path, const std::string& cwd);

/// The hook the host's settings should name: hookBeside for this running
/// panel, started as invoked (its argv[0]).
std::string hookBesidePanel(const std::string& invoked);

}  // namespace winhook::panel

#endif  // WINHOOK_INSTALL_SETTINGS_H_
