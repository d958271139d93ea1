// The terminal panel's keys: one table that both the dispatch and the
// help read, so that a key cannot do one thing and be said to do another.
#ifndef WINHOOK_TERMINAL_KEYS_H_
#define WINHOOK_TERMINAL_KEYS_H_

#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal.h"

namespace winhook::panel {

/// The interactive panel's two views: the list of sessions, and one
/// request shown whole.
enum class PanelView { kList, kWhole };

/// What a key does.
enum class KeyAction {
  kSelect,     // moves the selection (up: towards the start)
  kBack,       // back to the list
  kScroll,     // scrolls the whole request, by a line or a page
  kAnswer,     // writes its decision word for the selected request
  kShowWhole,  // shows the selected request whole
  kQuit,
};

/// The views a key works in.
enum class KeyViews { kList, kWhole, kBoth };

/// One row of the panel's key table, which both the help and the
/// dispatch read: the keys as the help names them ("up/down": either of
/// them), a second name the help gives after "or" (empty for none), what
/// it does in the help's words (an answer key's are the decision word it
/// writes, so the help cannot call it anything else), where it works and
/// what it does.
struct PanelKey {
  std::string_view name, other, does;
  KeyViews views;
  KeyAction action;
  /// False for a key that works as a habit has it (Enter opens the whole
  /// request and goes back; q quits from the whole request too) but that
  /// the help does not name, so that the help stays short.
  bool in_help = true;
  /// The decision word the key writes; empty for a key that answers
  /// nothing.
  std::string_view writes() const { return action == KeyAction::kAnswer ? does : ""; }
};

/// The key table, in the order the screen names the keys of each view.
const std::vector<PanelKey>& panelKeys();

/// The key a name of the table stands for ("up", "pgdn", "esc", or a
/// character as itself); Key::kNone for none.
terminal::Key keyNamed(std::string_view name);

/// The row of the key in the view; nullptr when the key does nothing
/// there.
const PanelKey* panelKey(PanelView view, terminal::Key key);

/// How a list of keys is written: "[a] allow   [w] always" on the screen,
/// "a allow, w always" in a sentence.
enum class KeyStyle { kBracketed, kPlain };

/// The keys of a view, each with what it does, in the order the screen
/// names them.
std::string keyHelp(PanelView view, KeyStyle style);

/// The help's entry for the key that writes the decision word ("[w]
/// always"); empty when no key does.
std::string answerKeyHelp(std::string_view word, KeyStyle style);

/// The decision word the key writes for the selected request, in either
/// view; empty for a key that answers nothing.
std::string_view answerWord(terminal::Key key);

}  // namespace winhook::panel

#endif  // WINHOOK_TERMINAL_KEYS_H_
