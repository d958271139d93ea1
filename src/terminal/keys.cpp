/*
 * Answers every question about the panel's keys from the one table panelKeys builds: which row a
 * pressed key selects in a view for a card kind, what a view's or card's help line says, and which
 * answer word a key writes. Lookups scan the table in order and take the first row that passes the
 * view filter (worksIn), the card filter (worksOn, via cardOf) and a name match (namesKey,
 * keyNamed). Help strings come from those same rows through keyEntry and joined.
 */
#include "terminal/keys.h"

#include "companion/model.h"
#include "exchange/exchange.h"
#include "exchange/questions.h"

namespace winhook::panel {

namespace {

bool worksIn(const PanelKey& k, PanelView view) {
  // With three KeyViews values, kList matches only the list view and kWhole only the whole view;
  // for kWhole in the whole view, both sides of the == are false.
  return k.views == KeyViews::kBoth || (k.views == KeyViews::kList) == (view == PanelView::kList);
}

bool worksOn(const PanelKey& k, RequestKind card) {
  switch (cardOf(k.action)) {
    case KeyCards::kAny: return true;
    case KeyCards::kPermission: return card == RequestKind::kPermission;
    case KeyCards::kQuestions: return card == RequestKind::kQuestions;
    case KeyCards::kPlan: return card == RequestKind::kPlan;
  }
  return false;
}

// Whether one of the names, joined by "/", stands for the key.
bool namesKey(std::string_view names, terminal::Key key) {
  // An empty name list, such as a row's empty other, matches no key. For "1/2/3/4" and the key
  // '3', the loop tries 1, then 2, then 3, which matches.
  while (!names.empty()) {
    const size_t slash = names.find('/');
    if (keyNamed(names.substr(0, slash)) == key) return true;
    // At the last piece find gives npos, so the substr above took the whole rest, and emptying the
    // list ends the loop.
    names = slash == std::string_view::npos ? std::string_view() : names.substr(slash + 1);
  }
  return false;
}

// A row as the help writes it: "[v] or [esc] back", "v or esc back".
std::string keyEntry(const PanelKey& k, KeyStyle style) {
  const bool bracketed = style == KeyStyle::kBracketed;
  auto named = [bracketed](std::string_view key) {
    return bracketed ? "[" + std::string(key) + "]" : std::string(key);
  };
  std::string out = named(k.name);
  if (!k.other.empty()) out.append(" or ").append(named(k.other));
  return out.append(" ").append(k.does);
}

std::string joined(const std::vector<const PanelKey*>& keys, KeyStyle style) {
  std::string out;
  for (const PanelKey* k : keys) {
    // A separator goes only between entries, never before the first.
    if (!out.empty()) out.append(style == KeyStyle::kBracketed ? "   " : ", ");
    out.append(keyEntry(*k, style));
  }
  return out;
}

// The number keys name every option a question can have.
static_assert(kMaxOptions == 4, "the choosing keys' row names one key for each option");

}  // namespace

std::string_view PanelKey::writes() const {
  switch (action) {
    // An answer key's does text is its decision word, so the help's wording and the written word
    // cannot differ.
    case KeyAction::kAnswer: return does;
    case KeyAction::kSendAnswers: return kAnswerWord;
    case KeyAction::kDecline: return kDeclineWord;
    case KeyAction::kApprove:
    // Both approving keys write the same word, so a lookup by word finds p, the earlier row.
    case KeyAction::kApproveEdits: return kApproveWord;
    case KeyAction::kReject: return kRejectWord;
    default: return std::string_view();
  }
}

KeyCards cardOf(KeyAction action) {
  switch (action) {
    // Answer keys work only on permission cards, so a, w and d do nothing on a question or plan
    // card.
    case KeyAction::kAnswer: return KeyCards::kPermission;
    case KeyAction::kChoose:
    case KeyAction::kNextQuestion:
    case KeyAction::kOwnWords:
    case KeyAction::kSendAnswers:
    case KeyAction::kDecline: return KeyCards::kQuestions;
    case KeyAction::kApprove:
    case KeyAction::kApproveEdits:
    case KeyAction::kReject: return KeyCards::kPlan;
    default: return KeyCards::kAny;
  }
}

// The table is built once, as a function-local static, and returned by reference, so the row
// pointers handed out by panelKey stay valid. Rows whose last field is false still dispatch but
// stay out of the help.
const std::vector<PanelKey>& panelKeys() {
  // In the order the screen names them in each view; an answer key works
  // in both. The permission keys answer nothing else, and no key that
  // answers a question or approves a plan is one that a hand used to
  // permissions presses by habit: a plan card's text is the model's, and
  // it may dress itself as a permission prompt. Approving with accept
  // edits, which grants the most, takes the shift key.
  static const std::vector<PanelKey> kKeys = {
      {"up/down", "", "select", KeyViews::kList, KeyAction::kSelect},
      {"v", "esc", "back", KeyViews::kWhole, KeyAction::kBack},
      {"up/down/pgup/pgdn", "", "scroll", KeyViews::kWhole, KeyAction::kScroll},
      {"a", "", kDecisionAllow, KeyViews::kBoth, KeyAction::kAnswer},
      {"w", "", kDecisionAlways, KeyViews::kBoth, KeyAction::kAnswer},
      {"d", "", kDecisionDeny, KeyViews::kBoth, KeyAction::kAnswer},
      {"1/2/3/4", "", "choose", KeyViews::kBoth, KeyAction::kChoose},
      {"n", "tab", "next question", KeyViews::kBoth, KeyAction::kNextQuestion},
      {"t", "", "own words", KeyViews::kBoth, KeyAction::kOwnWords},
      {"s", "", "send", KeyViews::kBoth, KeyAction::kSendAnswers},
      {"x", "", "decline", KeyViews::kBoth, KeyAction::kDecline},
      {"p", "", "approve", KeyViews::kBoth, KeyAction::kApprove},
      {"E", "", "approve and accept edits", KeyViews::kBoth, KeyAction::kApproveEdits},
      {"r", "", "reject", KeyViews::kBoth, KeyAction::kReject},
      {"v", "", "whole request", KeyViews::kList, KeyAction::kShowWhole},
      {"q", "", "quit", KeyViews::kList, KeyAction::kQuit},
      {"cr/lf", "", "whole request", KeyViews::kList, KeyAction::kShowWhole, false},
      {"cr/lf", "", "back", KeyViews::kWhole, KeyAction::kBack, false},
      {"q", "", "quit", KeyViews::kWhole, KeyAction::kQuit, false},
  };
  return kKeys;
}

terminal::Key keyNamed(std::string_view name) {
  using terminal::Key;
  static constexpr struct {
    std::string_view name;
    Key key;
  } kNamed[] = {{"up", Key::kUp},
                {"down", Key::kDown},
                {"pgup", Key::kPageUp},
                {"pgdn", Key::kPageDown},
                {"esc", Key::kEscape},
                {"tab", terminal::charKey(U'\t')},
                {"cr", terminal::charKey(U'\r')},
                {"lf", terminal::charKey(U'\n')}};
  for (const auto& n : kNamed)
    if (n.name == name) return n.key;
  // A one-character name is the key of that character. The cast to unsigned char keeps a byte
  // above 0x7F from turning negative. Any other name, such as "vv", gives kNone.
  return name.size() == 1 ? terminal::charKey(static_cast<unsigned char>(name[0])) : Key::kNone;
}

const PanelKey* panelKey(PanelView view, terminal::Key key, RequestKind card) {
  // The first row in table order that works in the view and on the card and names the key wins.
  for (const PanelKey& k : panelKeys())
    if (worksIn(k, view) && worksOn(k, card) && (namesKey(k.name, key) || namesKey(k.other, key)))
      return &k;
  return nullptr;
}

std::string keyHelp(PanelView view, KeyStyle style, RequestKind card) {
  std::vector<const PanelKey*> keys;
  for (const PanelKey& k : panelKeys())
    if (worksIn(k, view) && worksOn(k, card) && k.in_help) keys.push_back(&k);
  return joined(keys, style);
}

std::string cardKeyHelp(RequestKind card, KeyStyle style) {
  std::vector<const PanelKey*> keys;
  for (const PanelKey& k : panelKeys())
    if (cardOf(k.action) != KeyCards::kAny && worksOn(k, card) && k.in_help) keys.push_back(&k);
  return joined(keys, style);
}

std::string answerKeyHelp(std::string_view word, KeyStyle style) {
  // The empty-word guard matters: writes() is empty for every non-answer key, so an empty word
  // would otherwise match the first row, up/down select.
  for (const PanelKey& k : panelKeys())
    if (!word.empty() && k.writes() == word) return keyEntry(k, style);
  return std::string();
}

std::string answerKeyName(std::string_view word) {
  for (const PanelKey& k : panelKeys())
    if (!word.empty() && k.writes() == word) return "[" + std::string(k.name) + "]";
  return std::string();
}

std::string_view answerWord(terminal::Key key) {
  // The list view is tried first, then the whole view. panelKey's default card is kPermission, so
  // a question card's x finds no row here and gives no word.
  for (PanelView view : {PanelView::kList, PanelView::kWhole}) {
    const PanelKey* k = panelKey(view, key);
    if (k && !k->writes().empty()) return k->writes();
  }
  return std::string_view();
}

}  // namespace winhook::panel
