// The terminal panel's keys: one table that both the dispatch and the
// help read, so that a key cannot do one thing and be said to do another.
#ifndef WINHOOK_TERMINAL_KEYS_H_
#define WINHOOK_TERMINAL_KEYS_H_

#include <string>
#include <string_view>
#include <vector>

#include "companion/sessions.h"
#include "terminal/terminal.h"

namespace winhook::panel {

/// The interactive panel's two views: the list of sessions, and one
/// request shown whole.
enum class PanelView { kList, kWhole };

/// What a key does.
enum class KeyAction {
  kSelect,        // moves the selection (up: towards the start)
  kBack,          // back to the list
  kScroll,        // scrolls the whole request, by a line or a page
  kAnswer,        // writes its decision word for the selected permission request
  kChoose,        // chooses the current question's option by number, or toggles it
  kNextQuestion,  // makes the next question the current one, round to the first
  kOwnWords,      // asks for the user's own words for the current question, on one line
  kSendAnswers,   // sends the question set's answers, once every question has one
  kDecline,       // declines the question set
  kApprove,       // approves the plan
  kApproveEdits,  // approves the plan and accepts edits from then on
  kReject,        // rejects the plan, asking for words on one line first
  kShowWhole,     // shows the selected request whole
  kQuit,
};

/// The views a key works in.
enum class KeyViews { kList, kWhole, kBoth };

/// One row of the panel's key table, which both the help and the
/// dispatch read: the keys as the help names them ("up/down": either of
/// them), a second name the help gives after "or" (empty for none), what
/// it does in the help's words (a permission's answer key's are the
/// decision word it writes, so the help cannot call it anything else),
/// where it works and what it does. Which requests it works on follows
/// from what it does (cardOf).
struct PanelKey {
  std::string_view name, other, does;
  KeyViews views;
  KeyAction action;
  /// False for a key that works as a habit has it (Enter opens the whole
  /// request and goes back; q quits from the whole request too) but that
  /// the help does not name, so that the help stays short.
  bool in_help = true;
  /// The word a press is judged by (PanelModel::answer), for a permission
  /// request the decision word it writes; empty for a key that answers
  /// nothing.
  std::string_view writes() const;
};

/// The requests a key works on: whatever is selected, or only a request of
/// one kind.
enum class KeyCards { kAny, kPermission, kQuestions, kPlan };

/// The requests the action works on.
KeyCards cardOf(KeyAction action);

/// The key table, in the order the screen names the keys of each view.
const std::vector<PanelKey>& panelKeys();

/// The key a name of the table stands for ("up", "pgdn", "esc", "tab", or
/// a character as itself); Key::kNone for none.
terminal::Key keyNamed(std::string_view name);

/// The row of the key in the view with a request of the kind selected
/// (kPermission when none is); nullptr when the key does nothing there.
const PanelKey* panelKey(PanelView view, terminal::Key key,
                         RequestKind card = RequestKind::kPermission);

/// How a list of keys is written: "[a] allow   [w] always" on the screen,
/// "a allow, w always" in a sentence.
enum class KeyStyle { kBracketed, kPlain };

/// The keys of a view with a request of the kind selected, each with what
/// it does, in the order the screen names them.
std::string keyHelp(PanelView view, KeyStyle style, RequestKind card = RequestKind::kPermission);

/// The keys that work on a request of the kind alone (a question card's
/// choices and answers, a plan's verdicts), in either view.
std::string cardKeyHelp(RequestKind card, KeyStyle style);

/// The help's entry for the first key whose press is judged by the word
/// ("[w] always"); empty when no key is.
std::string answerKeyHelp(std::string_view word, KeyStyle style);

/// The bracketed name of the first key whose press is judged by the word
/// ("[x]"), as messages name it; empty when no key is.
std::string answerKeyName(std::string_view word);

/// The decision word the key writes for a selected permission request, in
/// either view; empty for a key that answers none.
std::string_view answerWord(terminal::Key key);

}  // namespace winhook::panel

#endif  // WINHOOK_TERMINAL_KEYS_H_
