// The panel's screen: one frame of text from the sessions and the view.
#ifndef WINHOOK_TERMINAL_RENDER_H_
#define WINHOOK_TERMINAL_RENDER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "companion/model.h"
#include "companion/sessions.h"
#include "exchange/questions.h"

namespace winhook::panel {

/// The whole-request view of one request laid out for one width: its
/// texts and where each of their lines starts, so that a frame lays out
/// only the lines it shows, however long a member is.
struct WholeLayout {
  std::string id, tool, cwd, input, rule, problem;  // what it was made from
  RequestKind kind = RequestKind::kPermission;
  std::string answering;  // and a question card's choices (answeringState)
  size_t width = 0;
  struct Block {
    std::string text, first_indent, indent;
    std::vector<size_t> starts;  // wrapStarts of text
  };
  std::vector<Block> blocks;
  size_t lines = 0;  // all blocks' lines
  /// Line i of all the blocks' lines.
  std::string lineAt(size_t i) const;
};

/// The answers being put together on a question card, kept between
/// frames and bound to the version of the request they were chosen on.
struct Answering {
  uint64_t version = 0;
  size_t current = 0;                   // the question the number keys choose in
  std::vector<QuestionChoice> choices;  // by question; none yet: no options and no own words
};

/// The key of a request's answers in View::answering: its session and id,
/// since two sessions' requests may carry one id.
std::string answeringKey(const Session& s);

/// The choices as the card shows them, in one string: a frame is laid
/// out again when it changes.
std::string answeringState(const Answering& answering);

/// What the screen shows besides the sessions, kept between frames.
struct View {
  size_t columns = 80, rows = 24;
  std::string selected;  // the selected request's id, empty for none
  bool whole = false;    // the selected request's whole text, not the list
  size_t scroll = 0;     // first line of the scrolled part
  std::string message;
  std::string refused;                // the folders of the exchange directory refused, in words
  std::vector<std::string> settling;  // ids too new to be answered yet
  std::map<std::string, Answering> answering;  // question cards' choices, by answeringKey
  /// A line being typed: the frame ends with it, where the typing goes.
  std::string prompt;
  /// The last whole view's layout: a cache the frame keeps, not a setting.
  mutable std::shared_ptr<const WholeLayout> layout;
  bool too_small = false;  // from the last frame: keys answer nothing
  /// The selected request's command was seen whole in the whole-request
  /// view (PanelModel::commandSeenWhole): no frame says that [a] waits.
  bool command_seen = false;
  /// From the last frame: what it showed of the selected request's
  /// command, and how many lines of the scrolled part it showed.
  CommandSight sight;
  size_t page = 0;
};

/// The smallest screen a frame is drawn on; a smaller one is told so.
constexpr size_t kMinColumns = 40, kMinRows = 10;

/// A frame and what laying it out found.
struct Frame {
  std::string text;
  size_t scroll = 0;       // the view's scroll, kept within the lines there are
  bool too_small = false;  // the screen cannot hold a frame: keys answer nothing
  bool whole = false;      // the whole-request view is shown (its request is there)
  CommandSight sight;      // what it showed of the selected request's command
  size_t page = 0;         // the lines of the scrolled part it showed
};

/// The frame for the view, which it reads only: the list of sessions with
/// the selected request marked (kept on the screen), or the selected
/// request's whole text; wrapped to the view's width, every line clipped
/// to it with a sign, at most its height, starting from reset attributes.
/// On a screen below kMinColumns x kMinRows it only says so.
Frame renderFrame(const std::vector<Session>& sessions, const View& view);

/// renderFrame's text, with its scroll, too_small, whole, sight and page
/// put back into the view.
std::string render(const std::vector<Session>& sessions, View* view);

/// A question or plan request's title, which no permission request has:
/// "questions from the assistant, session NAME" (the name as it is).
std::string cardTitle(const Session& s);

/// What [w] would do, as the terminal's label shows it before the press:
/// the key's help entry and what always-allow grants.
std::string alwaysKeyLabel(const PendingRequest& request);

/// True when the request id is too new to be answered.
bool isSettling(const View& view, const std::string& id);

}  // namespace winhook::panel

#endif  // WINHOOK_TERMINAL_RENDER_H_
