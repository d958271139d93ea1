// A terminal stand-in for the companion panel: shows what the hooks leave
// in the exchange directory, keeps the heartbeat fresh and writes the
// user's decisions. The file formats are the exchange unit's; this is the
// screen and the keys.
#ifndef WINHOOK_PANEL_PANEL_H_
#define WINHOOK_PANEL_PANEL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "exchange.h"
#include "request.h"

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
  std::string request_problem;  // why the request's content is not shown
};

/// The exchange directory as the panel sees it, read again only where a
/// file changed: a status record when its size or modification time
/// changed, a pending request when its size or the id at its head changed
/// (the waiting hook touches it every 300 ms, which changes neither).
class SessionSource {
 public:
  explicit SessionSource(ExchangePaths paths);
  ~SessionSource();
  SessionSource(const SessionSource&) = delete;
  SessionSource& operator=(const SessionSource&) = delete;

  /// Every session with a status record or a live pending request, by
  /// name; with all unset, those quiet for kQuietSessionNs and asking
  /// nothing are left out. The status folder is looked at again only when
  /// rescan_status is set (the pending folder every time). *changed tells
  /// whether anything differs from the last load.
  /// The list stays valid until the next load.
  const std::vector<Session>& load(int64_t now_ns, bool all, bool rescan_status,
                                   bool* changed = nullptr);

 private:
  struct Cache;
  ExchangePaths paths_;
  std::unique_ptr<Cache> cache_;
};

/// One look at the exchange directory (see SessionSource::load).
std::vector<Session> loadSessions(const ExchangePaths& paths, int64_t now_ns,
                                  bool all);

/// Removes decision files whose request is gone (no live pending request
/// names them) and that are older than min_age_ns, and companion
/// temporary files left older than that; gives how many it removed.
int sweepDecisions(const ExchangePaths& paths, const std::vector<Session>& sessions,
                   int64_t now_ns, int64_t min_age_ns);

/// What the screen shows besides the sessions, kept between frames.
struct View {
  size_t columns = 80, rows = 24;
  std::string selected;  // the selected request's id, empty for none
  bool whole = false;    // the selected request's whole text, not the list
  size_t scroll = 0;     // first line of the scrolled part
  std::string message;
  std::vector<std::string> settling;  // ids too new to be answered yet
};

/// The frame: the list of sessions with the selected request marked (kept
/// on the screen), or the selected request's whole text; wrapped to the
/// view's width, at most its height, starting from reset attributes.
/// Clamps view->scroll.
std::string render(const std::vector<Session>& sessions, View* view);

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
