// A terminal stand-in for the companion panel: reads what the hooks leave
// in the exchange directory, keeps the heartbeat fresh and writes decisions
// the way the companion must.
#ifndef WINHOOK_PANEL_H_
#define WINHOOK_PANEL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "exchange.h"

namespace winhook::panel {

/// A pending request not refreshed for this long has no hook waiting on it.
constexpr int64_t kStalePendingNs = 3'000'000'000;

/// What the panel knows of one session.
struct Session {
  std::string name;
  std::string state, cwd, verb, detail;  // from the status record
  bool has_request = false;              // a live pending request
  std::string request_id, tool, rule, input;
};

/// Every session with a status record or a live pending request, by name.
std::vector<Session> loadSessions(const ExchangePaths& paths, int64_t now_ns);

/// Writes the heartbeat (the Unix time) in one rename.
void beat(const ExchangePaths& paths, int64_t now_seconds);

/// Writes the decision word for a request in one rename, so the hook never
/// reads half a word; false when it could not be written.
bool answer(const ExchangePaths& paths, const std::string& request_id,
            const std::string& word);

/// The screen: one block a session, the selected request marked.
std::string render(const std::vector<Session>& sessions, size_t selected,
                   const std::string& message);

/// input shortened to max_code_points, with "..." when cut.
std::string shorten(const std::string& input, size_t max_code_points);

/// Runs the panel; args without the program name. Gives the exit status.
int panelMain(const std::vector<std::string>& args);

}  // namespace winhook::panel

#endif  // WINHOOK_PANEL_H_
