// A terminal stand-in for the companion panel: shows what the hooks leave
// in the exchange directory, keeps the heartbeat fresh and writes the
// user's decisions. The file formats are the exchange unit's; this is the
// screen and the keys.
#ifndef WINHOOK_PANEL_PANEL_H_
#define WINHOOK_PANEL_PANEL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "exchange.h"

namespace winhook::panel {

/// Sessions whose status record has not changed for this long are hidden
/// unless asked for: the host never says that a session has ended.
constexpr int64_t kQuietSessionNs = int64_t{12} * 3600 * 1'000'000'000;

/// What the panel knows of one session.
struct Session {
  std::string name;
  bool has_status = false;  // a status record exists
  StatusRecord status;
  bool has_request = false;  // a live pending request
  PendingRequest request;
};

/// Every session with a status record or a live pending request, by name;
/// with all unset, those quiet for kQuietSessionNs and asking nothing are
/// left out.
std::vector<Session> loadSessions(const ExchangePaths& paths, int64_t now_ns,
                                  bool all);

/// The screen: one block a session, the selected request marked, and the
/// message line when message is not empty.
std::string render(const std::vector<Session>& sessions, size_t selected,
                   const std::string& message);

/// input shortened to max_code_points, with "..." when cut.
std::string shorten(const std::string& input, size_t max_code_points);

/// The command line, understood.
struct Options {
  enum Mode { kInteractive, kAnswer, kHelp, kVersion, kSettings, kError };
  Mode mode = kInteractive;
  std::string word;     // with kAnswer
  long count = 0;       // with kAnswer: stop after this many; 0: never
  bool all = false;     // show quiet sessions too
  std::string problem;  // with kError: what is wrong, in plain words
};

/// Parses the arguments after the program name.
Options parseOptions(const std::vector<std::string>& args);

/// The host's hooks block for a hook at hook_path, in the exec form.
std::string settingsBlock(const std::string& hook_path);

/// Runs the panel; args are the UTF-8 command line, program name first.
/// Gives the exit status.
int panelMain(const std::vector<std::string>& args);

}  // namespace winhook::panel

#endif  // WINHOOK_PANEL_PANEL_H_
