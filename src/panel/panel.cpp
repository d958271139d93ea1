#include "panel/panel.h"

#include <algorithm>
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
#include "terminal/keys.h"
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
  Heartbeat heartbeat;
  bool beat_failure_said = false;
  // One source for the run: a request is live while its time moves on
  // this panel's own clock, which only a look after a look can see.
  SessionSource source(exchange);
  while (!platform::stopRequested() && (limit == 0 || count < limit)) {
    if (!beatWhenDue(exchange, now(), &heartbeat) && !beat_failure_said) {
      platform::writeStandardError(
          "winhook-panel: " + heartbeatFailureInWords(exchange, heartbeat) + "\n");
      beat_failure_said = true;
    }
    // The folders as they are now: the questions folder appears with the
    // first question a hook relays, after this run began.
    exchange.reopen();
    for (const Session& s :
         source.load(platform::monotonicMs(), platform::unixNanoseconds(), o.quiet, true)) {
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
  leaveHeartbeatStale(exchange, heartbeat);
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
                    std::to_string(view.columns) + 'x' + std::to_string(view.rows) + '\0' +
                    view.prompt + '\0' + (view.command_seen ? "1" : "0");
  for (const std::string& id : view.settling) key += '\0' + id;
  for (const auto& [request, answering] : view.answering)
    key.append(1, '\0').append(request).append(1, '\0').append(answeringState(answering));
  return key;
}

// The help's name of the first key that does the action ("[t]").
std::string keyFor(KeyAction action) {
  for (const PanelKey& k : panelKeys())
    if (k.action == action) return "[" + std::string(k.name) + "]";
  return std::string();
}

// The model's refusals name the permission card's deny key as the one
// that still answers; a question or plan card has its own.
std::string inCardWords(std::string message, RequestKind kind) {
  if (kind == RequestKind::kPermission) return message;
  const std::string said = "only " + answerKeyName(kDecisionDeny) + " answers it";
  const std::string ours = answerKeyName(kind == RequestKind::kPlan ? kRejectWord : kDeclineWord);
  if (message.size() >= said.size() &&
      message.compare(message.size() - said.size(), said.size(), said) == 0)
    message.replace(message.size() - said.size(), said.size(), "only " + ours + " answers it");
  return message;
}

bool isUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = validUtf8At(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// The interactive screen: one companion step, a frame when anything it
// shows changed, and a key, over and over.
class InteractivePanel {
 public:
  explicit InteractivePanel(QuietSessions quiet) : companion_(ourPaths(), quiet) {
    model_.requireCommandSeen();
  }
  int run();

 private:
  void tell(std::string text) {
    view_.message = std::move(text);
    message_at_ = now();
  }
  void step();
  void draw(bool again);
  void forgetStaleAnswers();
  const Session* shownSession(const std::string& id, uint64_t version) const;
  terminal::LineEnd askLine(std::string prompt, std::string* line);
  bool press(terminal::Key key);
  std::string unknownKey(terminal::Key key) const;
  std::string answerPress(std::string_view word);
  bool wrote(const Session& s, bool written) {
    if (written) answered_id_ = s.request.ID;
    return written;
  }
  std::string onQuestion(const PanelKey& k, terminal::Key key);
  std::string ownWords(const Session& s, const Question& q);
  std::string sendAnswers();
  std::string decline();
  std::string answerPlan(PlanVerdict verdict);

  CompanionLoop companion_;
  View view_;
  PanelModel model_;
  const std::vector<Session>* sessions_ = nullptr;
  bool changed_ = true;  // the sessions changed since the last frame
  std::string last_frame_, last_view_;
  // The selected request as last drawn, which a press answers.
  std::string shown_id_;
  uint64_t shown_version_ = 0;
  RequestKind shown_kind_ = RequestKind::kPermission;
  std::string answered_id_;  // the request last answered here
  int64_t message_at_ = 0;
};

// A look at the exchange directory and all that follows from it, drawing
// nothing: it also runs while a line is typed, to keep the heartbeats.
void InteractivePanel::step() {
  const int64_t now_ms = platform::monotonicMs();
  const CompanionLook look = companion_.tick(now_ms, platform::unixNanoseconds());
  sessions_ = &look.sessions;
  changed_ = changed_ || look.changed;
  // The refused folders and a heartbeat that cannot be written share the
  // frame's bottom line: both mean hooks answer nothing from here.
  view_.refused = look.refused;
  if (!look.heartbeat_failure.empty())
    view_.refused += (view_.refused.empty() ? "" : "; ") + look.heartbeat_failure;
  if (look.failed) tell("could not read the exchange directory this time");
  if (model_.observe(*sessions_, now_ms, look.changed)) {
    // Gone because it was answered here, it has the answer's message.
    if (view_.whole && shown_id_ != answered_id_) tell("the request you were looking at is gone");
    view_.whole = false;
  }
  view_.selected = model_.selected();
  view_.settling = model_.settlingIds();
  const OpenRequest* selected = model_.selectedRequest();
  view_.command_seen = selected && model_.commandSeenWhole(selected->version);
  forgetStaleAnswers();
  if (!view_.message.empty() && now() - message_at_ >= kMessageSeconds) view_.message.clear();
  int columns = 0, rows = 0;
  if (terminal::size(&columns, &rows)) {
    view_.columns = static_cast<size_t>(columns);
    view_.rows = static_cast<size_t>(rows);
  }
}

// Choices made on a question set belong to the version they were made on:
// a set rewritten since may ask something else.
void InteractivePanel::forgetStaleAnswers() {
  for (auto it = view_.answering.begin(); it != view_.answering.end();) {
    const OpenRequest* still = nullptr;
    for (const OpenRequest& r : model_.open())
      if (answeringKey(*r.session) == it->first) still = &r;
    if (still && still->version == it->second.version) {
      ++it;
      continue;
    }
    if (still)
      tell(still->session->name + "'s questions changed: the choices made on them are gone");
    it = view_.answering.erase(it);
  }
}

// Laid out only when the files or the view changed, and drawn only when
// the frame did (or again, when the screen holds something else): an
// idle panel does next to nothing.
void InteractivePanel::draw(bool again) {
  std::string view_now = viewKey(view_);
  if (!again && !changed_ && view_now == last_view_) return;
  std::string next = render(*sessions_, &view_);
  if (again || next != last_frame_) {
    say(next);
    last_frame_ = std::move(next);
  }
  last_view_ = std::move(view_now);
  changed_ = false;
  // What a press answers: the request as this frame shows it.
  const OpenRequest* drawn = model_.selectedRequest();
  shown_id_ = drawn ? drawn->session->request.ID : std::string();
  shown_version_ = drawn ? drawn->version : 0;
  shown_kind_ = drawn ? drawn->session->request_kind : RequestKind::kPermission;
  if (!drawn) return;
  // What an allow may answer follows what this frame showed of the
  // command; once the whole view has shown all of it, its note goes at
  // once.
  model_.sawFrame(drawn->version, view_.sight);
  const bool seen = model_.commandSeenWhole(drawn->version);
  if (seen != view_.command_seen) {
    view_.command_seen = seen;
    draw(false);
  }
}

// The open request of that id and version, or nullptr.
const Session* InteractivePanel::shownSession(const std::string& id, uint64_t version) const {
  for (const OpenRequest& r : model_.open())
    if (r.session->request.ID == id && r.version == version) return r.session;
  return nullptr;
}

// One line typed below the frame, for the request shown: given up when
// that request changes or goes while the user types. The frame is drawn
// again whole after it, since the typing is on the screen.
terminal::LineEnd InteractivePanel::askLine(std::string prompt, std::string* line) {
  const std::string id = shown_id_;
  const uint64_t version = shown_version_;
  view_.prompt = std::move(prompt);
  draw(true);
  terminal::LineEnd end = terminal::LineEnd::kCancelled;
  if (shown_id_ == id && shown_version_ == version) {
    // The cursor where the words go, and long words wrapping as typed.
    say("\x1b[?25h\x1b[?7h");
    end = terminal::readLine(
        kAnswerWordsLimit, 250,
        [&] {
          step();
          return !platform::stopRequested() && shownSession(id, version) != nullptr;
        },
        line);
    say("\x1b[?7l\x1b[?25l");
  }
  view_.prompt.clear();
  changed_ = true;
  last_frame_.clear();
  return end;
}

// What a key does, as the key table says; false for the key that quits.
bool InteractivePanel::press(terminal::Key key) {
  using terminal::Key;
  const PanelKey* k =
      panelKey(view_.whole ? PanelView::kWhole : PanelView::kList, key, shown_kind_);
  if (!k) {
    tell(unknownKey(key));
    return true;
  }
  if (view_.too_small && cardOf(k->action) != KeyCards::kAny) {
    tell(k->writes().empty() ? std::string(k->does) +
                                   ": nothing done, the terminal is too small to show the request"
                             : std::string(k->writes()) +
                                   " not sent: the terminal is too small to show the request");
    return true;
  }
  switch (k->action) {
    case KeyAction::kQuit: return false;
    case KeyAction::kScroll: {
      // A page is what the last frame showed, so that paging down shows
      // every line on the way.
      const size_t page = view_.page > 1 ? view_.page : 1;
      const size_t by = (key == Key::kUp || key == Key::kDown) ? 1 : page;
      const bool up = key == Key::kUp || key == Key::kPageUp;
      view_.scroll = up ? (view_.scroll > by ? view_.scroll - by : 0) : view_.scroll + by;
      break;
    }
    case KeyAction::kBack: view_.whole = false; break;
    case KeyAction::kShowWhole:
      if (!model_.open().empty()) {
        view_.whole = true;
        view_.scroll = 0;
      } else {
        tell("no open request to show");
      }
      break;
    case KeyAction::kSelect: {
      const std::string why = model_.move(key == Key::kUp);
      if (!why.empty()) tell(why);
      view_.selected = model_.selected();
      break;
    }
    case KeyAction::kAnswer: {
      // A press that comes with a resize was made on a frame the terminal
      // no longer holds: what the screen shows at its size now is drawn
      // first, and nothing that grants is sent on the old one.
      int columns = 0, rows = 0;
      if (!PanelModel::grantsNothing(k->writes()) && terminal::size(&columns, &rows) &&
          (static_cast<size_t>(columns) != view_.columns ||
           static_cast<size_t>(rows) != view_.rows)) {
        tell(std::string(k->writes()) +
             " not sent: the terminal changed size; look at the request again");
        break;
      }
      tell(answerPress(k->writes()));
      break;
    }
    case KeyAction::kChoose:
    case KeyAction::kNextQuestion:
    case KeyAction::kOwnWords: {
      std::string said = onQuestion(*k, key);
      if (!said.empty()) tell(std::move(said));
      break;
    }
    case KeyAction::kSendAnswers: tell(sendAnswers()); break;
    case KeyAction::kDecline: tell(decline()); break;
    case KeyAction::kApprove: tell(answerPlan(PlanVerdict::kApprove)); break;
    case KeyAction::kApproveEdits: tell(answerPlan(PlanVerdict::kApproveAcceptEdits)); break;
    case KeyAction::kReject: tell(answerPlan(PlanVerdict::kReject)); break;
  }
  return true;
}

// A key that does nothing here: the keys that do, and for a permission key
// pressed on a question or plan card, that it answers only permissions.
std::string InteractivePanel::unknownKey(terminal::Key key) const {
  std::string keys = "keys: " + keyHelp(PanelView::kList, KeyStyle::kPlain, shown_kind_);
  const std::string_view word = answerWord(key);
  if (word.empty() || shown_kind_ == RequestKind::kPermission) return keys;
  return std::string(word) + " answers permission requests only; " + keys;
}

// A press of a permission's answer key: it answers the selected request as
// the screen shows it. What to tell about it.
std::string InteractivePanel::answerPress(std::string_view word) {
  const Exchange& exchange = companion_.exchange();
  const Verdict verdict = model_.answer(shown_id_, shown_version_, word);
  if (!verdict.write) return verdict.message;
  if (word != kDecisionDeny && !requestStillShown(exchange, *verdict.session))
    return std::string(word) + " not sent: " + verdict.session->name +
           "'s request changed since it was shown; look at it again";
  const Session& s = *verdict.session;
  return wrote(s, writeDecision(exchange, s.request.ID, word))
             ? std::string(word) + " sent for " + s.name + "'s " + s.request.TOOL + " request"
             : "could not write the decision for " + s.name + "'s request";
}

// The keys that put a question card's answers together: they write
// nothing, and change only the choices kept for the version shown.
std::string InteractivePanel::onQuestion(const PanelKey& k, terminal::Key key) {
  const Session* s = shownSession(shown_id_, shown_version_);
  if (!s) return "those questions changed or are gone; look at them again";
  QuestionSet set;
  if (!s->request_problem.empty() || !parseQuestionSet(s->request.INPUT, &set))
    return s->name + "'s questions cannot be shown; only " + answerKeyName(kDeclineWord) +
           " answers them";
  Answering& answering = view_.answering[answeringKey(*s)];
  if (answering.version != shown_version_ || answering.choices.size() != set.questions.size()) {
    answering = Answering{};
    answering.version = shown_version_;
    answering.choices.resize(set.questions.size());
  }
  const size_t current = answering.current;
  const Question& q = set.questions[current];
  QuestionChoice& choice = answering.choices[current];
  switch (k.action) {
    case KeyAction::kNextQuestion: answering.current = (current + 1) % set.questions.size(); break;
    case KeyAction::kChoose: {
      const size_t option = static_cast<size_t>(static_cast<int>(key) - '1');
      if (option >= q.options.size())
        return "question " + std::to_string(current + 1) + " has " +
               std::to_string(q.options.size()) + " options: [1] to [" +
               std::to_string(q.options.size()) + "]";
      if (choice.own_words) choice = QuestionChoice{};
      auto at = std::lower_bound(choice.options.begin(), choice.options.end(), option);
      if (!q.multi_select) {
        choice.options = {option};
      } else if (at != choice.options.end() && *at == option) {
        choice.options.erase(at);
      } else {
        choice.options.insert(at, option);
      }
      break;
    }
    case KeyAction::kOwnWords: return ownWords(*s, q);
    default: break;
  }
  return std::string();
}

// The user's own words for the current question, typed on one line.
std::string InteractivePanel::ownWords(const Session& s, const Question& q) {
  const std::string key = answeringKey(s);
  const std::string id = shown_id_;
  const uint64_t version = shown_version_;
  const size_t current = view_.answering[key].current;
  std::string line;
  const terminal::LineEnd end =
      askLine("own words for question " + std::to_string(current + 1) + ", " + q.header +
                  " (Enter keeps them; an empty line keeps none): ",
              &line);
  // The request and the choices as they are after the typing.
  auto answering = view_.answering.find(key);
  if (!shownSession(id, version) || answering == view_.answering.end())
    return "own words not kept: the questions changed or went away while you typed; look at "
           "them again";
  const std::string_view words = trimWhiteSpace(line);
  if (end == terminal::LineEnd::kTooLong)
    return "own words not kept: more than " + std::to_string(kAnswerWordsLimit) + " bytes";
  if (end != terminal::LineEnd::kEntered || words.empty()) return "no own words kept";
  if (!isUtf8(words)) return "own words not kept: the terminal sent no UTF-8 text";
  QuestionChoice& choice = answering->second.choices[current];
  choice = QuestionChoice{};
  choice.own_words = true;
  choice.words = std::string(words);
  return std::string();
}

// The answers put together on the card shown, once every question has one.
std::string InteractivePanel::sendAnswers() {
  const Verdict verdict = model_.answer(shown_id_, shown_version_, kAnswerWord);
  if (!verdict.write) return inCardWords(verdict.message, RequestKind::kQuestions);
  const Session& s = *verdict.session;
  QuestionSet set;
  if (!parseQuestionSet(s.request.INPUT, &set))
    return "answers not sent: " + s.name + "'s questions cannot be read";
  auto answering = view_.answering.find(answeringKey(s));
  const std::vector<QuestionChoice> none;
  const std::vector<QuestionChoice>& choices =
      answering != view_.answering.end() && answering->second.version == shown_version_
          ? answering->second.choices
          : none;
  for (size_t i = 0; i < set.questions.size(); ++i) {
    if (i < choices.size() && (choices[i].own_words || !choices[i].options.empty())) continue;
    return "answers not sent: question " + std::to_string(i + 1) + " has no answer yet; " +
           keyFor(KeyAction::kChoose) + " chooses, " + keyFor(KeyAction::kOwnWords) +
           " takes your own words";
  }
  if (!requestStillShown(companion_.exchange(), s))
    return "answers not sent: " + s.name +
           "'s questions changed since they were shown; look at them again";
  const std::string text = questionAnswerText(set, choices);
  if (text.empty()) return "answers not sent: they do not fit " + s.name + "'s questions";
  return wrote(s, writeAnswer(companion_.exchange(), s.request.ID, text))
             ? "answers sent for " + s.name + "'s questions"
             : "could not write the answers for " + s.name + "'s questions";
}

std::string InteractivePanel::decline() {
  const Verdict verdict = model_.answer(shown_id_, shown_version_, kDeclineWord);
  if (!verdict.write) return inCardWords(verdict.message, RequestKind::kQuestions);
  const Session& s = *verdict.session;
  return wrote(s, writeAnswer(companion_.exchange(), s.request.ID, declineText()))
             ? "decline sent for " + s.name + "'s questions"
             : "could not write the answer for " + s.name + "'s questions";
}

// A plan approved, approved with edits accepted from then on, or rejected
// with words typed on one line (or none).
std::string InteractivePanel::answerPlan(PlanVerdict verdict) {
  const bool reject = verdict == PlanVerdict::kReject;
  const std::string_view word = reject ? kRejectWord : kApproveWord;
  const std::string id = shown_id_;
  const uint64_t version = shown_version_;
  Verdict judged = model_.answer(id, version, word);
  if (!judged.write) return inCardWords(judged.message, RequestKind::kPlan);
  std::string words;
  if (reject) {
    const terminal::LineEnd end =
        askLine(std::string("words with the rejection, or none (Enter rejects; ") +
                    terminal::cancelLineKeys() + " cancels): ",
                &words);
    // Judged again: the plan may have changed while the words were typed.
    judged = model_.answer(id, version, word);
    if (!judged.write) return inCardWords(judged.message, RequestKind::kPlan);
    if (end == terminal::LineEnd::kCancelled) return "reject not sent";
    if (end == terminal::LineEnd::kTooLong)
      return "reject not sent: the words are over " + std::to_string(kAnswerWordsLimit) + " bytes";
    if (!isUtf8(words)) return "reject not sent: the terminal sent no UTF-8 text";
  }
  const Session& s = *judged.session;
  if (!reject && !requestStillShown(companion_.exchange(), s))
    return "approve not sent: " + s.name + "'s plan changed since it was shown; look at it again";
  const std::string text = planAnswerText(verdict, words);
  if (text.empty()) return std::string(word) + " not sent: the words do not fit an answer";
  if (!wrote(s, writeAnswer(companion_.exchange(), s.request.ID, text)))
    return "could not write the answer for " + s.name + "'s plan";
  const char* said = reject ? (trimWhiteSpace(words).empty() ? "reject" : "reject with your words")
                     : verdict == PlanVerdict::kApprove ? "approve"
                                                        : "approve and accept edits";
  return std::string(said) + " sent for " + s.name + "'s plan";
}

int InteractivePanel::run() {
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
  while (!platform::stopRequested()) {
    step();
    draw(false);
    const terminal::Key key = terminal::readKey(250);
    if (key != terminal::Key::kNone && !press(key)) break;
  }
  companion_.leave();
  return 0;
}

int interactive(QuietSessions quiet) {
  InteractivePanel panel(quiet);
  return panel.run();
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
      return webMain(WebOptions{o.listen, o.listen_unix, o.allow_hosts, o.origin, o.tls_cert,
                                o.tls_key, o.quiet, o.stream_silence_ms});
    case Options::Mode::kInteractive: break;
  }
  return interactive(o.quiet);
}

}  // namespace winhook::panel
