// What the host's settings need to run the hook: the hooks block, and the
// hook shipped beside this program.
#ifndef WINHOOK_PANEL_SETTINGS_H_
#define WINHOOK_PANEL_SETTINGS_H_

#include <string>

namespace winhook::panel {

/// The host's hooks block for a hook at hook_path, in the exec form.
std::string settingsBlock(const std::string& hook_path);

/// The hook the host's settings should name, beside the running panel as
/// it is shipped and built: winhookw.exe on Windows, winhook elsewhere.
std::string hookBesidePanel();

}  // namespace winhook::panel

#endif  // WINHOOK_PANEL_SETTINGS_H_
