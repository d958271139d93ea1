#include "panel.h"

#include <algorithm>
#include <map>
#include <set>

#include "common.h"
#include "install.h"
#include "model.h"
#include "options.h"
#include "platform.h"
#include "render.h"
#include "screen.h"
#include "sessions.h"
#include "settings.h"
#include "terminal.h"
#include "web.h"

#ifndef WINHOOK_VERSION
#define WINHOOK_VERSION "unknown"
#endif

namespace winhook::panel {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// A message stays this long unless a newer one replaces it.
constexpr int64_t kMessageSeconds = 5;

char sep() { return platform::pathSeparator(); }

void say(const std::string& text) { platform::writeStandardOutput(text); }

// Refreshes the heartbeat once a second however often it is called.
void beatWhenDue(const Exchange& exchange, int64_t* last_beat) {
  int64_t seconds = now();
  if (seconds == *last_beat) return;
  writeHeartbeat(exchange, seconds);
  *last_beat = seconds;
}

// A panel that has stopped must not look alive: without this a hook started
// right after quitting would wait for a panel that is gone.
void leaveHeartbeatStale(const Exchange& exchange) { exchange.root().removeFile(kHeartbeatName); }

ExchangePaths ourPaths() {
  ExchangePaths paths = exchangePaths(platform::homeDirectory(), sep());
  makeExchangeDirectories(paths);
  return paths;
}

// Answers every live request with one word, for scripts and demos.
int answerAll(const std::string& word, long limit, QuietSessions quiet) {
  Exchange exchange(ourPaths());
  platform::catchStopRequests();
  // Said once: a script's output is a log, not a screen.
  const std::string refused = refusedFoldersInWords(exchange);
  if (!refused.empty()) platform::writeStandardError("winhook-panel: " + refused + "\n");
  std::set<std::string> answered, skipped;
  long count = 0;
  int64_t last_beat = 0;
  while (!platform::stopRequested() && (limit == 0 || count < limit)) {
    beatWhenDue(exchange, &last_beat);
    for (const Session& s : loadSessions(exchange, platform::unixNanoseconds(), quiet)) {
      if (!s.has_request || answered.count(s.request.ID)) continue;
      // Names, ids and tools come from files anyone may write: shown with
      // the screen's marks, so nothing in them reaches the terminal raw.
      const std::string who = markedText(s.name) + " " + markedText(s.request.ID);
      if (s.shares_id) {
        if (skipped.insert(s.name).second)
          say("skipped " + who + ": another request carries the same id\n");
        continue;
      }
      if (!writeDecision(exchange, s.request.ID, word)) continue;
      answered.insert(s.request.ID);
      std::string line = "answered " + who + " ";
      line += markedText(s.request.TOOL);
      line += ": ";
      line += word;
      line += '\n';
      say(line);
      if (limit > 0 && ++count >= limit) break;
    }
    if (limit == 0 || count < limit) platform::sleepMs(100);
  }
  leaveHeartbeatStale(exchange);
  return 0;
}

// Raw mode and a hidden cursor for as long as the panel runs, restored on
// every way out of it.
class RawTerminal {
 public:
  // Auto-wrap is off too: a line the terminal draws wider than counted is
  // cut at the edge instead of wrapping and scrolling the frame.
  RawTerminal() : ok_(terminal::enterRawMode()) {
    if (ok_) say("\x1b[?25l\x1b[?7l");
  }
  ~RawTerminal() {
    if (!ok_) return;
    say("\x1b[?7h\x1b[?25h\r\n");
    terminal::leaveRawMode();
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// Decision files whose request is gone are removed after this long.
constexpr int64_t kOrphanDecisionNs = int64_t{5} * kNsPerSecond;

// All that the frame is laid out from, besides the files: the frame is
// laid out again only when this or the files changed.
std::string viewKey(const View& view) {
  std::string key = view.selected + '\0' + (view.whole ? "1" : "0") + '\0' +
                    std::to_string(view.scroll) + '\0' + view.message + '\0' + view.refused + '\0' +
                    std::to_string(view.columns) + 'x' + std::to_string(view.rows);
  for (const std::string& id : view.settling) key += '\0' + id;
  return key;
}

// A press of an answer key: it answers the selected request as the screen
// shows it. What to tell about it.
std::string answerPress(const Exchange& exchange, const PanelModel& model,
                        const std::string& shown_id, uint64_t shown_version,
                        std::string_view word) {
  const Verdict verdict = model.answer(shown_id, shown_version, word);
  if (!verdict.write) return verdict.message;
  if (word != kDecisionDeny && !requestStillShown(exchange, *verdict.session))
    return std::string(word) + " not sent: " + verdict.session->name +
           "'s request changed since it was shown; look at it again";
  const Session& s = *verdict.session;
  return writeDecision(exchange, s.request.ID, word)
             ? std::string(word) + " sent for " + s.name + "'s " + s.request.TOOL + " request"
             : "could not write the decision for " + s.name + "'s request";
}

int interactive(QuietSessions quiet) {
  Exchange exchange(ourPaths());
  // Ctrl-C and a stop request end the loop instead of the process, so the
  // terminal is given back as it was.
  platform::catchStopRequests();
  RawTerminal raw;
  if (!raw.ok()) {
    platform::writeStandardError(
        "winhook-panel: standard input is not a terminal; use --answer WORD "
        "to answer without one\n");
    return 2;
  }
  SessionSource source(exchange);
  View view;
  PanelModel model;
  std::string shown_id;        // the selected request as last drawn
  uint64_t shown_version = 0;  // and its version then
  int64_t message_at = 0;
  auto tell = [&](std::string text) {
    view.message = std::move(text);
    message_at = now();
  };
  int64_t last_beat = 0, last_status_scan = -kSettleMs, last_sweep = 0;
  std::string last_frame, last_view;
  const std::vector<Session> no_sessions;
  const std::vector<Session>* sessions = &no_sessions;
  while (!platform::stopRequested()) {
    beatWhenDue(exchange, &last_beat);
    const int64_t now_ms = platform::monotonicMs();
    const int64_t now_ns = platform::unixNanoseconds();
    // Every status record is examined once a second, or less often when
    // there are so many that doing it costs more than a trifle.
    const int64_t status_every_ms =
        std::max<int64_t>(1000, 2 * static_cast<int64_t>(sessions->size()));
    const bool rescan = now_ms - last_status_scan >= status_every_ms;
    if (rescan) {
      last_status_scan = now_ms;
      // Opened again each time: a folder put right (or replaced by a link)
      // since shows as it is now.
      exchange.reopen();
      view.refused = refusedFoldersInWords(exchange);
    }
    bool changed = true;
    try {
      sessions = &source.load(now_ns, quiet, rescan, &changed);
    } catch (const std::exception&) {
      // Out of memory on a huge file: the last look stands, and the panel
      // stays up.
      tell("could not read the exchange directory this time");
    }
    if (model.observe(*sessions, now_ms, changed)) {
      if (view.whole) tell("the request you were looking at is gone");
      view.whole = false;
    }
    view.selected = model.selected();
    view.settling = model.settlingIds();

    if (now_ms - last_sweep >= 2000) {
      sweepDecisions(exchange, *sessions, now_ns, kOrphanDecisionNs);
      last_sweep = now_ms;
    }
    if (!view.message.empty() && now() - message_at >= kMessageSeconds) view.message.clear();
    int columns = 0, rows = 0;
    if (terminal::size(&columns, &rows)) {
      view.columns = static_cast<size_t>(columns);
      view.rows = static_cast<size_t>(rows);
    }
    // Laid out only when the files or the view changed, and drawn only
    // when the frame did: an idle panel does next to nothing.
    std::string view_now = viewKey(view);
    if (changed || view_now != last_view) {
      std::string next = render(*sessions, &view);
      if (next != last_frame) {
        say(next);
        last_frame = std::move(next);
      }
      last_view = std::move(view_now);
      // What a press answers: the request as this frame shows it.
      const OpenRequest* drawn = model.selectedRequest();
      shown_id = drawn ? drawn->session->request.ID : std::string();
      shown_version = drawn ? drawn->version : 0;
    }

    int key = terminal::readKey(250);
    if (key == terminal::kNone) continue;
    if (key == 'q') break;
    const std::string_view word = answerWord(key);
    const size_t page = view.rows > 6 ? view.rows - 6 : 1;
    if (view.whole && (key == terminal::kUp || key == terminal::kDown || key == terminal::kPageUp ||
                       key == terminal::kPageDown)) {
      size_t step = (key == terminal::kUp || key == terminal::kDown) ? 1 : page;
      bool up = key == terminal::kUp || key == terminal::kPageUp;
      view.scroll = up ? (view.scroll > step ? view.scroll - step : 0) : view.scroll + step;
    } else if (key == 'v' || key == terminal::kEscape || key == '\r' || key == '\n') {
      if (view.whole || key == terminal::kEscape) {
        view.whole = false;
      } else if (!model.open().empty()) {
        view.whole = true;
        view.scroll = 0;
      } else {
        tell("no open request to show");
      }
    } else if (key == terminal::kUp || key == terminal::kDown) {
      const std::string why = model.move(key == terminal::kUp);
      if (!why.empty()) tell(why);
      view.selected = model.selected();
    } else if (!word.empty() && view.too_small) {
      tell(std::string(word) + " not sent: the terminal is too small to show the request");
    } else if (!word.empty()) {
      tell(answerPress(exchange, model, shown_id, shown_version, word));
    } else {
      tell("keys: " + keyHelp(PanelView::kList, KeyStyle::kPlain));
    }
  }
  leaveHeartbeatStale(exchange);
  return 0;
}

}  // namespace

int panelMain(const std::vector<std::string>& args) {
  Options o = parseOptions(
      std::vector<std::string>(args.empty() ? args.end() : args.begin() + 1, args.end()));
  switch (o.mode) {
    case Options::kError:
      platform::writeStandardError("winhook-panel: " + o.problem + " (see winhook-panel --help)\n");
      return 2;
    case Options::kHelp:
      say(helpText(exchangePaths(platform::homeDirectory(), sep()).dir));
      return 0;
    case Options::kVersion: say("winhook-panel " WINHOOK_VERSION "\n"); return 0;
    case Options::kSettings: {
      const std::string hook = hookBesidePanel();
      say(settingsBlock(hook));
      // The block is still what to paste once the hook is copied there.
      if (!isRegularFile(hook))
        platform::writeStandardError("winhook-panel: " + hook +
                                     " does not exist: copy the hook there before the host "
                                     "runs these settings\n");
      return 0;
    }
    case Options::kInstall:
    case Options::kUninstall: {
      const std::string settings = userSettingsPath();
      // Without a home the path would be relative, and lead into the
      // current folder's project settings instead of the user's.
      if (settings.empty()) {
        platform::writeStandardError(std::string("winhook-panel: ") + homeVariable() +
                                     " is not set to an absolute path, so the host's user "
                                     "settings cannot be found; nothing was changed\n");
        return 2;
      }
      const std::string hook = hookBesidePanel();
      if (o.mode == Options::kInstall && !isRegularFile(hook)) {
        platform::writeStandardError("winhook-panel: " + hook +
                                     " does not exist, and the host would run it on every "
                                     "event: copy it beside winhook-panel first; nothing was "
                                     "changed\n");
        return 2;
      }
      return installSettings(
          o.mode == Options::kInstall ? SettingsAction::kInstall : SettingsAction::kUninstall,
          settings, hook, platform::windowsFileNames(),
          o.dry_run ? Writing::kDryRun : Writing::kWrite);
    }
    case Options::kAnswer: return answerAll(o.word, o.count, o.quiet);
    case Options::kWeb: return webMain(o);
    case Options::kInteractive: break;
  }
  return interactive(o.quiet);
}

}  // namespace winhook::panel
