/*
 * Builds the host's hooks configuration as JSON text. hookEvents holds one fixed table of events,
 * built once; hookGroup turns one event into a single-line group that runs the hook; settingsBlock
 * writes every event's group, in table order, into a whole settings object.
 */
#include "hooks_block.h"

#include "json.h"

namespace winhook::panel {

const std::vector<HookEvent>& hookEvents() {
  static const std::vector<HookEvent> kEvents = {
      {"PreToolUse", "*", "\"pretool\"", ""},
      {"PermissionRequest", "*", "\"permission\"", ", \"timeout\": 300"},
      {"PostToolUse", "*", "\"status\", \"working\"", ""},
      {"PostToolUseFailure", "*", "\"status\", \"working\"", ""},
      {"UserPromptSubmit", nullptr, "\"status\", \"working\"", ""},
      {"Stop", nullptr, "\"status\", \"idle\"", ""},
      {"Notification", "idle_prompt", "\"status\", \"attention\"", ""},
  };
  return kEvents;
}

std::string hookGroup(const HookEvent& event, const std::string& hook_path) {
  std::string group = "{";
  if (event.matcher) group += "\"matcher\": \"" + std::string(event.matcher) + "\", ";
  group += "\"hooks\": [{\"type\": \"command\", \"command\": ";
  json::appendString(&group, hook_path);
  // args and extra go in unescaped, so each must already be JSON text; extra brings its own
  // leading comma, e.g. "args": ["permission"], "timeout": 300}]}.
  group += ", \"args\": [" + std::string(event.args) + "]" + event.extra + "}]}";
  return group;
}

std::string settingsBlock(const std::string& hook_path) {
  std::string block = "{\n  \"hooks\": {\n";
  const std::vector<HookEvent>& events = hookEvents();
  for (size_t i = 0; i < events.size(); ++i) {
    block += "    \"" + std::string(events[i].name) + "\": [\n      " +
             hookGroup(events[i], hook_path) + "\n    ]";
    // A comma after every event but the last, since JSON allows no trailing comma.
    block += i + 1 < events.size() ? ",\n" : "\n";
  }
  return block + "  }\n}\n";
}

}  // namespace winhook::panel
