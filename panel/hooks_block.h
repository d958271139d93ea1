// The hooks block: the events the hook runs on and the entry that runs it,
// as the host's settings hold them.
#ifndef WINHOOK_PANEL_HOOKS_BLOCK_H_
#define WINHOOK_PANEL_HOOKS_BLOCK_H_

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

}  // namespace winhook::panel

#endif  // WINHOOK_PANEL_HOOKS_BLOCK_H_
