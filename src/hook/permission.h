// The permission bridge: the rule a shell command would be allowed by, the
// session allow list's answer, and the answer texts the host reads.
#ifndef WINHOOK_HOOK_PERMISSION_H_
#define WINHOOK_HOOK_PERMISSION_H_

#include <string>
#include <string_view>

#include "exchange/exchange.h"
#include "hook/relay.h"
#include "text/json.h"

namespace winhook {

/// The exact answer line (with its line feed) the host reads; empty for kNone.
std::string_view answerLine(Answer answer);

/// "Bash(name:*)" for the first segment of a Bash command whose name is not
/// a shell builtin; empty text for anything else.
std::string deriveRule(std::string_view tool, const json::Members& input);

/// Answers at once from the session allow list, or relays the request.
void permissionBridge(const ToolUse& use, const Exchange& exchange, RelayWorld& world);

}  // namespace winhook

#endif  // WINHOOK_HOOK_PERMISSION_H_
