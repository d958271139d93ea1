// What the host's settings need to run the hook: the hooks block, and the
// hook shipped beside this program.
#ifndef WINHOOK_PANEL_SETTINGS_H_
#define WINHOOK_PANEL_SETTINGS_H_

#include <string>
#include <vector>

namespace winhook::panel {

/// One event the hook is configured for: the host's event name, the
/// matcher (none for events without tools), the arguments as JSON text and
/// any further members of the hook entry.
struct HookEvent {
  const char* name;
  const char* matcher;
  const char* args;
  const char* extra;
};

/// The events, in the order the settings list them.
const std::vector<HookEvent>& hookEvents();

/// The one-line group that runs the hook at hook_path for the event.
std::string hookGroup(const HookEvent& event, const std::string& hook_path);

/// The host's hooks block for a hook at hook_path, in the exec form.
std::string settingsBlock(const std::string& hook_path);

/// The host's user settings file below the home directory.
std::string userSettingsPath();

/// The hook the host's settings should name, beside the running panel as
/// it is shipped and built: winhookw.exe on Windows, winhook elsewhere.
std::string hookBesidePanel();

}  // namespace winhook::panel

#endif  // WINHOOK_PANEL_SETTINGS_H_
