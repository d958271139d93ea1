// What a tool use is doing, in a verb and a short detail for the panel.
#ifndef WINHOOK_HOOK_DESCRIBE_H_
#define WINHOOK_HOOK_DESCRIBE_H_

#include <string>
#include <string_view>

#include "text/json.h"

namespace winhook {

/// Details longer than this many code points are cut.
constexpr size_t kMaxDetailCodePoints = 20;

/// A verb such as "Running" and a detail such as "git status".
struct Activity {
  std::string verb;
  std::string detail;
};

/// The activity of one tool use, from the tool name and its input members.
Activity describeTool(std::string_view tool, const json::Members& input);

/// The short form of a shell command: its command name and first argument.
std::string summarizeCommand(std::string_view command);

/// The host part of a URL (with port and user part, scheme removed).
std::string_view urlHost(std::string_view url);

}  // namespace winhook

#endif  // WINHOOK_HOOK_DESCRIBE_H_
