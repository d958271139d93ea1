// The relay: hands a permission request to the companion through the
// exchange directory, waits for the user's press and answers the host.
#ifndef WINHOOK_HOOK_RELAY_H_
#define WINHOOK_HOOK_RELAY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/exchange.h"
#include "exchange/host_protocol.h"
#include "text/json.h"

namespace winhook {

/// How long a request waits for a decision, and how often it looks.
constexpr int64_t kRelayWaitSeconds = 280;
constexpr int kRelayPollMs = 300;
// The relay answers, and cleans up, before the host stops waiting: a host
// that gave up first would ask the user while the panel still shows the
// request.
static_assert(kHostPermissionTimeoutSeconds > kRelayWaitSeconds,
              "the host's timeout must exceed the relay's wait");

/// What the host is told.
enum class Answer { kNone, kAllow, kDeny };

/// What the relay needs from the world beyond the exchange directory, so
/// that tests can drive the wait with a fake clock.
class RelayWorld {
 public:
  virtual ~RelayWorld() = default;
  /// The Unix time in whole seconds (the request's id and time).
  virtual int64_t now() = 0;
  /// A clock in milliseconds that never jumps (the wait's deadline): a
  /// wall clock set back must not stretch the wait past the host's own.
  virtual int64_t monotonicMs() = 0;
  /// Sleeps; false when the process has been asked to stop.
  virtual bool sleepMs(int ms) = 0;
  /// Prints the answer for the host.
  virtual void print(Answer answer) = 0;
  /// Prints a line built for the host (a question's or a plan's answer,
  /// its line feed included).
  virtual void printLine(std::string_view line) = 0;
  /// The process identifier that names requests.
  virtual int processId() = 0;
  /// Random bits that keep two requests of one pid and second apart.
  virtual uint64_t randomNumber() = 0;
  /// From here on a stop request (signal, console event) ends the wait
  /// instead of the process, so the clean-up runs; called once before the
  /// request's first file is written.
  virtual void catchStopRequests() {}
};

/// The tool use a permission is asked for.
struct ToolUse {
  std::string_view tool;
  std::string_view input_text;
  const json::Members& input;
  std::string_view cwd;
  std::string_view session;
};

/// The request identifier: "pid-second" and a random suffix, so that two
/// hooks with one pid in one second (PID namespaces, fast pid reuse) never
/// share a decision file.
std::string requestId(int pid, int64_t seconds, uint64_t random);

/// Publishes the request, waits for the companion's decision and prints the
/// answer; removes what it created on every way out. rule is what
/// "always" adds to the session allow list (none when empty).
void relayRequest(const ToolUse& use, const Exchange& exchange, std::string_view rule,
                  RelayWorld& world);

/// For a question set or a plan (use.tool kQuestionTool or kPlanTool):
/// when a companion that answers them is alive and the input is one the
/// hook can answer from its own copy, publishes it in the questions
/// folder, waits as relayRequest does for the answer object and prints
/// the answer built from it; otherwise does nothing.
void relayQuestions(const ToolUse& use, const Exchange& exchange, RelayWorld& world);

}  // namespace winhook

#endif  // WINHOOK_HOOK_RELAY_H_
