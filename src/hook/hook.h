// The hook's entry: command line, event record, and dispatch on the event.
#ifndef WINHOOK_HOOK_HOOK_H_
#define WINHOOK_HOOK_HOOK_H_

#include <string>
#include <string_view>
#include <vector>

#include "text/json.h"

namespace winhook {

/// The four members of the event record the hook uses, defaults applied.
struct EventRecord {
  std::string cwd;
  std::string tool_name = "unknown";
  std::string tool_input_text = "{}";
  std::string session_id = "default";
};

/// Parses the event record; a text that is not one JSON object gives the
/// defaults, and so does each member of the wrong type.
EventRecord parseEventRecord(std::string_view text);

/// True for the tools that mean the assistant waits for the user.
bool isQuestionTool(std::string_view tool);

/// Runs one hook event. args are the UTF-8 command line, program name
/// first. Always gives 0, the exit status.
int hookMain(const std::vector<std::string>& args);

}  // namespace winhook

#endif  // WINHOOK_HOOK_HOOK_H_
