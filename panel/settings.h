// What the host's settings need to run the hook: the hooks block, and the
// hook shipped beside this program.
#ifndef WINHOOK_PANEL_SETTINGS_H_
#define WINHOOK_PANEL_SETTINGS_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace winhook::panel {

/// One event the hook is configured for: the host's event name, the
/// matcher (none for events without tools), the hook's arguments (the event
/// kind, and for a status event the state it records) and how long the
/// host waits for the hook (0: as long as the host's own default).
struct HookEvent {
  const char* name;
  const char* matcher;
  std::string_view kind;
  std::string_view state;  // empty for none
  int64_t timeout_seconds;
};

/// The events, in the order the settings list them.
const std::vector<HookEvent>& hookEvents();

/// The one-line group that runs the hook at hook_path for the event.
std::string hookGroup(const HookEvent& event, const std::string& hook_path);

/// The host's hooks block for a hook at hook_path, in the exec form.
std::string settingsBlock(const std::string& hook_path);

/// The host's user settings file below the home directory; empty when
/// there is no home directory or it is no absolute path, since a relative
/// one would lead into the current folder's project settings.
std::string userSettingsPath();

/// The variable that names the home directory here: HOME, or USERPROFILE
/// on Windows.
const char* homeVariable();

/// A UTF-8 path, as everywhere in the program, in std::filesystem's own
/// form (wide on Windows).
std::filesystem::path nativePath(const std::string& utf8);

/// A std::filesystem path as UTF-8.
std::string utf8Path(const std::filesystem::path& path);

/// True when a regular file (or a link to one) stands at path.
bool isRegularFile(const std::string& path);

/// The hook the host's settings should name, beside the running panel as
/// it is shipped and built: winhookw.exe on Windows, winhook elsewhere.
std::string hookBesidePanel();

}  // namespace winhook::panel

#endif  // WINHOOK_PANEL_SETTINGS_H_
