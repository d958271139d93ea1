#include "panel/panel.h"

#include <map>
#include <set>

#include "companion/companion.h"
#include "companion/model.h"
#include "companion/screen.h"
#include "companion/sessions.h"
#include "exchange/questions.h"
#include "install/install.h"
#include "install/settings.h"
#include "panel/options.h"
#include "platform/platform.h"
#include "server/entry.h"
#include "terminal/render.h"
#include "terminal/terminal.h"
#include "text/common.h"

#ifndef WINHOOK_VERSION
#define WINHOOK_VERSION "unknown"
#endif

namespace winhook::panel {

namespace {

// A message stays this long unless a newer one replaces it.
constexpr int64_t kMessageSeconds = 5;

char sep() { return platform::pathSeparator(); }

void say(const std::string& text) { platform::writeStandardOutput(text); }

ExchangePaths ourPaths() {
  ExchangePaths paths = exchangePaths(platform::homeDirectory(), sep());
  makeExchangeDirectories(paths);
  return paths;
}

// What a script's answer writes for one request, and the word its log
// line gives; empty text when the answer leaves the request alone.
struct ScriptAnswer {
  std::string text;
  std::string said;
};

// --answer WORD: a permission gets the word; a plan is approved by allow
// and rejected by deny (with the feedback's words); questions are declined
// by deny. --choose LABEL: a question set in which every question has an
// option of that label gets it chosen in each. Whatever cannot be shown
// can only be declined or rejected.
ScriptAnswer scriptAnswer(const Session& s, const Options& o) {
  const bool shown = s.request_problem.empty();
  switch (s.request_kind) {
    case RequestKind::kPermission:
      if (o.mode == Options::Mode::kAnswer) return {o.word, o.word};
      return {};
    case RequestKind::kPlan:
      if (o.mode != Options::Mode::kAnswer) return {};
      if (o.word == kDecisionAllow && shown)
        return {planAnswerText(PlanVerdict::kApprove, ""), std::string(kApproveWord)};
      if (o.word == kDecisionDeny)
        return {planAnswerText(PlanVerdict::kReject, o.feedback), std::string(kRejectWord)};
      return {};
    case RequestKind::kQuestions: {
      if (o.mode == Options::Mode::kAnswer)
        return o.word == kDecisionDeny ? ScriptAnswer{declineText(), std::string(kDeclineWord)}
                                       : ScriptAnswer{};
      QuestionSet set;
      if (!shown || !parseQuestionSet(s.request.INPUT, &set)) return {};
      std::vector<QuestionChoice> choices;
      for (const Question& q : set.questions) {
        QuestionChoice choice;
        for (size_t k = 0; k < q.options.size(); ++k)
          if (q.options[k].label == o.label) choice.options.push_back(k);
        if (choice.options.empty()) return {};
        choices.push_back(std::move(choice));
      }
      return {questionAnswerText(set, choices), "chose " + o.label};
    }
  }
  return {};
}

// Answers every live request as the options say, for scripts and demos.
int answerAll(const Options& o) {
  Exchange exchange(ourPaths());
  platform::catchStopRequests();
  // Said once: a script's output is a log, not a screen.
  const std::string refused = refusedFoldersInWords(exchange);
  if (!refused.empty()) platform::writeStandardError("winhook-panel: " + refused + "\n");
  std::set<std::string> answered, skipped;
  const long limit = o.count;
  long count = 0;
  int64_t last_beat = 0;
  while (!platform::stopRequested() && (limit == 0 || count < limit)) {
    beatWhenDue(exchange, now(), &last_beat);
    // The folders as they are now: the questions folder appears with the
    // first question a hook relays, after this run began.
    exchange.reopen();
    for (const Session& s : loadSessions(exchange, platform::unixNanoseconds(), o.quiet)) {
      if (!s.has_request || answered.count(s.request.ID)) continue;
      const ScriptAnswer answer = scriptAnswer(s, o);
      if (answer.text.empty()) continue;
      // Names, ids and tools come from files anyone may write: shown with
      // the screen's marks, so nothing in them reaches the terminal raw.
      const std::string who = markedText(s.name) + " " + markedText(s.request.ID);
      if (s.shares_id) {
        if (skipped.insert(s.name).second)
          say("skipped " + who + ": another request carries the same id\n");
        continue;
      }
      const bool written = s.request_kind == RequestKind::kPermission
                               ? writeDecision(exchange, s.request.ID, answer.text)
                               : writeAnswer(exchange, s.request.ID, answer.text);
      if (!written) continue;
      answered.insert(s.request.ID);
      std::string line = "answered " + who + " ";
      line += markedText(s.request.TOOL);
      line += ": ";
      line += markedText(answer.said);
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

// What the interactive loop keeps between its steps, besides the files.
struct PanelState {
  View view;
  PanelModel model;
  std::string shown_id;        // the selected request as last drawn
  uint64_t shown_version = 0;  // and its version then
  int64_t message_at = 0;
  void tell(std::string text) {
    view.message = std::move(text);
    message_at = now();
  }
};

// What a key does, as the key table says; false for the key that quits.
bool press(terminal::Key key, const Exchange& exchange, PanelState* state) {
  using terminal::Key;
  View& view = state->view;
  PanelModel& model = state->model;
  const PanelKey* k = panelKey(view.whole ? PanelView::kWhole : PanelView::kList, key);
  if (!k) {
    state->tell("keys: " + keyHelp(PanelView::kList, KeyStyle::kPlain));
    return true;
  }
  switch (k->action) {
    case KeyAction::kQuit: return false;
    case KeyAction::kScroll: {
      const size_t page = view.rows > 6 ? view.rows - 6 : 1;
      const size_t step = (key == Key::kUp || key == Key::kDown) ? 1 : page;
      const bool up = key == Key::kUp || key == Key::kPageUp;
      view.scroll = up ? (view.scroll > step ? view.scroll - step : 0) : view.scroll + step;
      break;
    }
    case KeyAction::kBack: view.whole = false; break;
    case KeyAction::kShowWhole:
      if (!model.open().empty()) {
        view.whole = true;
        view.scroll = 0;
      } else {
        state->tell("no open request to show");
      }
      break;
    case KeyAction::kSelect: {
      const std::string why = model.move(key == Key::kUp);
      if (!why.empty()) state->tell(why);
      view.selected = model.selected();
      break;
    }
    case KeyAction::kAnswer: {
      const std::string_view word = k->writes();
      state->tell(view.too_small
                      ? std::string(word) +
                            " not sent: the terminal is too small to show the request"
                      : answerPress(exchange, model, state->shown_id, state->shown_version, word));
      break;
    }
  }
  return true;
}

int interactive(QuietSessions quiet) {
  CompanionLoop companion(ourPaths(), quiet);
  const Exchange& exchange = companion.exchange();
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
  PanelState state;
  View& view = state.view;
  PanelModel& model = state.model;
  std::string last_frame, last_view;
  while (!platform::stopRequested()) {
    const int64_t now_ms = platform::monotonicMs();
    const CompanionLook look = companion.tick(now_ms, platform::unixNanoseconds());
    const std::vector<Session>& sessions = look.sessions;
    view.refused = look.refused;
    if (look.failed) state.tell("could not read the exchange directory this time");
    if (model.observe(sessions, now_ms, look.changed)) {
      if (view.whole) state.tell("the request you were looking at is gone");
      view.whole = false;
    }
    view.selected = model.selected();
    view.settling = model.settlingIds();

    if (!view.message.empty() && now() - state.message_at >= kMessageSeconds) view.message.clear();
    int columns = 0, rows = 0;
    if (terminal::size(&columns, &rows)) {
      view.columns = static_cast<size_t>(columns);
      view.rows = static_cast<size_t>(rows);
    }
    // Laid out only when the files or the view changed, and drawn only
    // when the frame did: an idle panel does next to nothing.
    std::string view_now = viewKey(view);
    if (look.changed || view_now != last_view) {
      std::string next = render(sessions, &view);
      if (next != last_frame) {
        say(next);
        last_frame = std::move(next);
      }
      last_view = std::move(view_now);
      // What a press answers: the request as this frame shows it.
      const OpenRequest* drawn = model.selectedRequest();
      state.shown_id = drawn ? drawn->session->request.ID : std::string();
      state.shown_version = drawn ? drawn->version : 0;
    }

    const terminal::Key key = terminal::readKey(250);
    if (key != terminal::Key::kNone && !press(key, exchange, &state)) break;
  }
  leaveHeartbeatStale(exchange);
  return 0;
}

}  // namespace

int panelMain(const std::vector<std::string>& args) {
  // The path the panel was started by: the settings name the hook beside it.
  const std::string invoked = args.empty() ? std::string() : args[0];
  Options o = parseOptions(
      std::vector<std::string>(args.empty() ? args.end() : args.begin() + 1, args.end()));
  switch (o.mode) {
    case Options::Mode::kError:
      platform::writeStandardError("winhook-panel: " + o.problem + " (see winhook-panel --help)\n");
      return 2;
    case Options::Mode::kHelp:
      say(helpText(exchangePaths(platform::homeDirectory(), sep()).dir));
      return 0;
    case Options::Mode::kVersion: say("winhook-panel " WINHOOK_VERSION "\n"); return 0;
    case Options::Mode::kSettings: {
      const std::string hook = hookBesidePanel(invoked);
      say(settingsBlock(hook));
      // The block is still what to paste once the hook is copied there.
      if (!isRegularFile(hook))
        platform::writeStandardError("winhook-panel: " + hook +
                                     " does not exist: copy the hook there before the host "
                                     "runs these settings\n");
      return 0;
    }
    case Options::Mode::kInstall:
    case Options::Mode::kUninstall: {
      const std::string settings = userSettingsPath();
      // Without a home the path would be relative, and lead into the
      // current folder's project settings instead of the user's.
      if (settings.empty()) {
        platform::writeStandardError(std::string("winhook-panel: ") + homeVariable() +
                                     " is not set to an absolute path, so the host's user "
                                     "settings cannot be found; nothing was changed\n");
        return 2;
      }
      const std::string hook = hookBesidePanel(invoked);
      if (o.mode == Options::Mode::kInstall && !isRegularFile(hook)) {
        platform::writeStandardError("winhook-panel: " + hook +
                                     " does not exist, and the host would run it on every "
                                     "event: copy it beside winhook-panel first; nothing was "
                                     "changed\n");
        return 2;
      }
      return installSettings(
          o.mode == Options::Mode::kInstall ? SettingsAction::kInstall : SettingsAction::kUninstall,
          settings, hook, platform::windowsFileNames(),
          o.dry_run ? Writing::kDryRun : Writing::kWrite);
    }
    case Options::Mode::kAnswer:
    case Options::Mode::kChoose: return answerAll(o);
    case Options::Mode::kWeb:
      return webMain(WebOptions{o.listen, o.allow_hosts, o.tls_cert, o.tls_key, o.quiet});
    case Options::Mode::kInteractive: break;
  }
  return interactive(o.quiet);
}

}  // namespace winhook::panel
