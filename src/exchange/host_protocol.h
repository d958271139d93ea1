// The fixed facts of the host's side of the protocol that the hook and the
// panel both need: the event kinds the host's settings start the hook
// with, the state words a status record carries, the two tools with which
// the assistant waits for the user, how long the host waits for a
// permission's answer and the two fixed answer lines. A header alone, so
// that the panel shares these words without linking the hook's logic.
#ifndef WINHOOK_EXCHANGE_HOST_PROTOCOL_H_
#define WINHOOK_EXCHANGE_HOST_PROTOCOL_H_

#include <cstdint>
#include <string_view>

namespace winhook {

/// The event kinds: the hook's first argument, as the hooks block gives it.
inline constexpr std::string_view kEventPretool = "pretool";
inline constexpr std::string_view kEventPermission = "permission";
inline constexpr std::string_view kEventStatus = "status";

/// The state words of a status record: a tool at work, the assistant
/// waiting for the user, and a session at rest (a status event's state
/// when its argument gives none).
inline constexpr std::string_view kStateWorking = "working";
inline constexpr std::string_view kStateAttention = "attention";
inline constexpr std::string_view kStateIdle = "idle";

/// The two tools with which the assistant waits for the user: a question
/// set, and a plan to leave plan mode with.
inline constexpr std::string_view kQuestionTool = "AskUserQuestion";
inline constexpr std::string_view kPlanTool = "ExitPlanMode";

/// How long the host waits for the hook on a permission request, as the
/// hooks block tells it; the relay's own wait (relay.h) must end first.
constexpr int64_t kHostPermissionTimeoutSeconds = 300;

/// The fixed answer lines (each with its line feed) for a permission
/// request: allow it, or deny it with the fixed message.
inline constexpr std::string_view kFixedAllowLine =
    "{\"hookSpecificOutput\":{\"hookEventName\":\"PermissionRequest\","
    "\"decision\":{\"behavior\":\"allow\"}}}\n";
inline constexpr std::string_view kFixedDenyLine =
    "{\"hookSpecificOutput\":{\"hookEventName\":\"PermissionRequest\","
    "\"decision\":{\"behavior\":\"deny\",\"message\":\"Denied from the "
    "Stream Deck.\"}}}\n";

}  // namespace winhook

#endif  // WINHOOK_EXCHANGE_HOST_PROTOCOL_H_
