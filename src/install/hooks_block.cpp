/*
 * Builds the host's hooks block as JSON text by hand from a fixed event table. settingsBlock walks
 * hookEvents in order and puts each event's hookGroup, as a one-element array, under the event's
 * name. hookGroup embeds the hook path and hookArguments' string array.
 */
#include "install/hooks_block.h"

#include "exchange/host_protocol.h"
#include "text/json.h"

namespace winhook::panel {

const std::vector<HookEvent>& hookEvents() {
  // Table order is the order the block lists events in. A null matcher leaves out "matcher", an
  // empty state leaves the args with the kind alone, and a zero timeout leaves out "timeout".
  static const std::vector<HookEvent> kEvents = {
      {"PreToolUse", "*", kEventPretool, "", 0},
      {"PermissionRequest", "*", kEventPermission, "", kHostPermissionTimeoutSeconds},
      {"PostToolUse", "*", kEventStatus, kStateWorking, 0},
      {"PostToolUseFailure", "*", kEventStatus, kStateWorking, 0},
      {"UserPromptSubmit", nullptr, kEventStatus, kStateWorking, 0},
      {"Stop", nullptr, kEventStatus, kStateIdle, 0},
      {"Notification", "idle_prompt", kEventStatus, kStateAttention, 0},
  };
  return kEvents;
}

std::string hookArguments(const HookEvent& event) {
  std::string args = "[";
  json::appendString(&args, event.kind);
  // PreToolUse has no state and yields a one-string array; Stop yields two strings, its kind then
  // its state.
  if (!event.state.empty()) {
    args += ", ";
    json::appendString(&args, event.state);
  }
  return args + "]";
}

std::string hookGroup(const HookEvent& event, const std::string& hook_path) {
  std::string group = "{";
  if (event.matcher) group += "\"matcher\": \"" + std::string(event.matcher) + "\", ";
  group += "\"hooks\": [{\"type\": \"command\", \"command\": ";
  json::appendString(&group, hook_path);
  group += ", \"args\": " + hookArguments(event);
  // In this table only PermissionRequest has a positive time-out, so it is the only group with
  // "timeout".
  if (event.timeout_seconds > 0) group += ", \"timeout\": " + std::to_string(event.timeout_seconds);
  group += "}]}";
  return group;
}

std::string settingsBlock(const std::string& hook_path) {
  std::string block = "{\n  \"hooks\": {\n";
  const std::vector<HookEvent>& events = hookEvents();
  for (size_t i = 0; i < events.size(); ++i) {
    block += "    \"" + std::string(events[i].name) + "\": [\n      " +
             hookGroup(events[i], hook_path) + "\n    ]";
    // Every event but the last is followed by a comma, so the object stays valid JSON.
    block += i + 1 < events.size() ? ",\n" : "\n";
  }
  return block + "  }\n}\n";
}

}  // namespace winhook::panel
