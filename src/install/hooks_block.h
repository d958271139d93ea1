// The hooks block: the events the hook runs on and the entry that runs it,
// as the host's settings hold them.
#ifndef WINHOOK_INSTALL_HOOKS_BLOCK_H_
#define WINHOOK_INSTALL_HOOKS_BLOCK_H_

#include <cstdint>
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

/// The arguments the hook is run with for the event, as the block's "args"
/// holds them: a JSON array of strings.
std::string hookArguments(const HookEvent& event);

/// The one-line group that runs the hook at hook_path for the event.
std::string hookGroup(const HookEvent& event, const std::string& hook_path);

/// The host's hooks block for a hook at hook_path, in the exec form.
std::string settingsBlock(const std::string& hook_path);

}  // namespace winhook::panel

#endif  // WINHOOK_INSTALL_HOOKS_BLOCK_H_
