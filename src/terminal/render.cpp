#include "terminal/render.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>

#include "companion/model.h"
#include "companion/request.h"
#include "companion/screen.h"
#include "terminal/keys.h"

namespace winhook::panel {

std::string WholeLayout::lineAt(size_t i) const {
  for (const Block& b : blocks) {
    if (i >= b.starts.size()) {
      i -= b.starts.size();
      continue;
    }
    const size_t to = i + 1 < b.starts.size() ? b.starts[i + 1] : b.text.size();
    return layoutLine(b.text, b.starts[i], to, i == 0 ? b.first_indent : b.indent);
  }
  return std::string();
}

std::string alwaysKeyLabel(const PendingRequest& request) {
  return answerKeyHelp(kDecisionAlways, KeyStyle::kBracketed) + alwaysGrant(request);
}

bool isSettling(const View& view, const std::string& id) {
  return std::find(view.settling.begin(), view.settling.end(), id) != view.settling.end();
}

std::string answeringKey(const Session& s) { return s.name + '\0' + s.request.ID; }

std::string answeringState(const Answering& answering) {
  std::string state = std::to_string(answering.current);
  for (const QuestionChoice& c : answering.choices) {
    state.append(1, '\0').append(1, c.own_words ? 'w' : 'o');
    for (size_t k : c.options) state += ' ' + std::to_string(k);
    if (c.own_words) state.append(1, ' ').append(c.words);
  }
  return state;
}

std::string cardTitle(const Session& s) {
  return std::string(s.request_kind == RequestKind::kPlan ? "plan" : "questions") +
         " from the assistant, session " + s.name;
}

namespace {

constexpr std::string_view kReset = "\x1b[0m";
// Said of a request whose id another request carries too.
constexpr std::string_view kSharedId =
    "(another request carries the same id: [d] denies, nothing allows)";
// How many lines of a request the list shows before it points to [v].
constexpr size_t kPreviewLines = 6;

std::vector<std::string> wrapped(std::string_view text, size_t width,
                                 std::string_view first_indent = "",
                                 std::string_view indent = "    ") {
  std::vector<std::string> lines;
  wrapText(text, width, first_indent, indent, &lines);
  return lines;
}

void append(std::vector<std::string>* to, std::vector<std::string> lines) {
  for (std::string& l : lines) to->push_back(std::move(l));
}

// A head and a list of keys after it (entries apart by three blanks), the
// keys wrapped between their entries, never inside one: a key parted from
// what it does reads as neither.
std::vector<std::string> keyLines(std::string_view head, std::string_view keys, size_t width,
                                  std::string_view indent = "    ") {
  std::vector<std::string> lines = wrapped(head, width, "", indent);
  bool first = true;
  while (!keys.empty()) {
    const size_t end = std::min(keys.find("   "), keys.size());
    const std::string_view entry = keys.substr(0, end);
    keys = keys.substr(std::min(end + 3, keys.size()));
    const std::string_view between = first ? "" : "   ";
    first = false;
    if (shownWidth(lines.back()) + between.size() + entry.size() > width) {
      lines.push_back(std::string(indent).append(entry));
    } else {
      lines.back().append(between).append(entry);
    }
  }
  return lines;
}

// Said of a card's request whose id another request carries too: only the
// key that grants nothing answers it.
std::string sharedIdNote(RequestKind kind) {
  if (kind == RequestKind::kPermission) return std::string(kSharedId);
  const bool plan = kind == RequestKind::kPlan;
  return "(another request carries the same id: " +
         answerKeyName(plan ? kRejectWord : kDeclineWord) +
         (plan ? " rejects, nothing approves)" : " declines, nothing answers)");
}

constexpr std::string_view kSettlingNote = "(new or just changed: keys wait a moment)";
// Said of a shell request whose command is not on the screen whole, in
// the list and in the whole-request view until it was scrolled through.
constexpr std::string_view kUnseenNote =
    "([a] and [w] wait: the command is longer than the screen; [v] shows it)";
constexpr std::string_view kScrollNote = "([a] and [w] wait: scroll to the command's end)";

// Whether a frame asks for the selected request's command to be seen.
bool asksToSee(const Session& s, const View& view) {
  return s.request_kind == RequestKind::kPermission && s.request_problem.empty() &&
         runsCommandLine(s.request) && !view.command_seen;
}

// One text of a question or plan card with its indents: laid out whole in
// the whole-request view, its head in the list.
struct Piece {
  std::string text, first_indent, indent;
};

// How a choice is marked: round for one of the options, square for any.
std::string choiceMark(bool multi_select, bool chosen) {
  if (multi_select) return chosen ? "[x]" : "[ ]";
  return chosen ? "(*)" : "( )";
}

// A question set as its card shows it: every question with its header,
// its text, its options numbered as their keys with the choices marked,
// and the user's own words; the current one pointed at when the keys act
// on the card. The card's own words come first on each line, the model's
// after them, so that no text of the model's stands where the card's do.
std::vector<Piece> questionPieces(const QuestionSet& set, const Answering* answering,
                                  bool point_at_current) {
  std::vector<Piece> pieces;
  const size_t count = set.questions.size();
  const size_t current = answering ? answering->current : 0;
  for (size_t i = 0; i < count; ++i) {
    const Question& q = set.questions[i];
    const QuestionChoice* c =
        answering && i < answering->choices.size() ? &answering->choices[i] : nullptr;
    pieces.push_back({"question " + std::to_string(i + 1) + " of " + std::to_string(count) +
                          (q.multi_select ? " (choose any): " : " (choose one): ") + q.header,
                      point_at_current && i == current ? "    > " : "      ", "        "});
    pieces.push_back({q.text, "        ", "        "});
    for (size_t k = 0; k < q.options.size(); ++k) {
      const bool chosen = c && !c->own_words &&
                          std::find(c->options.begin(), c->options.end(), k) != c->options.end();
      pieces.push_back(
          {q.options[k].label + " - " + q.options[k].description,
           "        " + std::to_string(k + 1) + " " + choiceMark(q.multi_select, chosen) + " ",
           "              "});
    }
    const bool words = c && c->own_words;
    pieces.push_back({words ? "own words: " + c->words : std::string("own words"),
                      "        t " + choiceMark(q.multi_select, words) + " ", "              "});
  }
  return pieces;
}

// What a question or plan card shows of its request, below its title.
std::vector<Piece> cardPieces(const Session& s, const Answering* answering, bool point_at_current) {
  if (s.request_problem.empty()) {
    if (s.request_kind == RequestKind::kPlan) {
      Plan plan;
      if (parsePlan(s.request.INPUT, &plan)) return {{std::move(plan.text), "      ", "      "}};
    } else {
      QuestionSet set;
      if (parseQuestionSet(s.request.INPUT, &set))
        return questionPieces(set, answering, point_at_current);
    }
  }
  // The folder's reader found it unreadable, or this one does.
  std::string problem =
      s.request_problem.empty() ? "cannot be read: " + cardTitle(s) : s.request_problem;
  return {{std::move(problem), "      ", "        "}};
}

const Answering* answeringOf(const View& view, const Session& s) {
  auto found = view.answering.find(answeringKey(s));
  return found == view.answering.end() ? nullptr : &found->second;
}

// A card's lines after its request's own: its keys, and why they may
// answer nothing yet.
std::vector<std::string> cardTail(const Session& s, const View& view, size_t width) {
  std::vector<std::string> tail =
      s.request_kind == RequestKind::kPermission
          ? wrapped(alwaysKeyLabel(s.request), width, "      ", "        ")
          : keyLines("      ", cardKeyHelp(s.request_kind, KeyStyle::kBracketed), width,
                     "        ");
  if (s.shares_id)
    append(&tail, wrapped(sharedIdNote(s.request_kind), width, "      ", "        "));
  if (isSettling(view, s.request.ID))
    append(&tail, wrapped(std::string(kSettlingNote), width, "      "));
  return tail;
}

// The list's lines of a question or plan card: its title, each of its
// texts up to a screenful's head, and its keys.
void appendCard(const Session& s, const View& view, bool is_selected, size_t width,
                std::vector<std::string>* body) {
  append(body, wrapped(cardTitle(s), width, is_selected ? "  > " : "    ", "      "));
  for (const Piece& p : cardPieces(s, answeringOf(view, s), is_selected)) {
    std::vector<std::string> lines = wrapped(p.text, width, p.first_indent, p.indent);
    if (lines.size() > kPreviewLines + 1) {
      const size_t more = lines.size() - kPreviewLines;
      lines.resize(kPreviewLines);
      append(&lines, wrapped("... " + std::to_string(more) + " more lines: " +
                                 (is_selected ? "[v] shows" : "select it and press [v] to see") +
                                 " the whole request",
                             width, p.indent, p.indent + "  "));
    }
    append(body, std::move(lines));
  }
  append(body, cardTail(s, view, width));
}

std::vector<std::string> requestBody(const Session& s, size_t width, CommandLines* command) {
  if (!s.request_problem.empty()) return wrapped(s.request_problem, width, "      ", "        ");
  return requestLines(s.request, width, command);
}

// The scrolled part of a frame: how many lines it has, and each line on
// demand, so that only the lines shown are laid out.
struct Body {
  size_t size;
  std::function<std::string(size_t)> line;
};

Body bodyOf(const std::vector<std::string>& lines) {
  return Body{lines.size(), [&lines](size_t i) { return lines[i]; }};
}

WholeLayout layOut(const Session& s, const Answering* answering, size_t width) {
  WholeLayout layout;
  layout.id = s.request.ID;
  layout.tool = s.request.TOOL;
  layout.cwd = s.request.CWD;
  layout.input = s.request.INPUT;
  layout.rule = s.request.RULE;
  layout.problem = s.request_problem;
  layout.kind = s.request_kind;
  layout.answering = answering ? answeringState(*answering) : std::string();
  layout.width = width;
  auto add = [&](std::string text, std::string first_indent, std::string indent) {
    WholeLayout::Block block{std::move(text), std::move(first_indent), std::move(indent), {}};
    block.starts = wrapStarts(block.text, width, block.first_indent.size(), block.indent.size());
    layout.lines += block.starts.size();
    layout.blocks.push_back(std::move(block));
  };
  if (s.request_kind != RequestKind::kPermission) {
    // A plan can be long: it is laid out here once, a window at a time.
    add("in " + s.request.CWD, "  ", "    ");
    for (Piece& p : cardPieces(s, answering, true))
      add(std::move(p.text), std::move(p.first_indent), std::move(p.indent));
    return layout;
  }
  add("asks: " + s.request.TOOL + "  in " + s.request.CWD, "  ", "    ");
  if (!s.request_problem.empty()) {
    add(s.request_problem, "      ", "        ");
  } else {
    // Every line of every member, however long: this is the view that
    // shows what the list view cuts.
    for (Field& f : requestFields(s.request, Contents::kWhole)) {
      if (f.label.empty()) {
        add(std::move(f.text), "      $ ", "        ");
      } else {
        add(f.label + ":", "      ", "        ");
        add(std::move(f.text), "        ", "        ");
      }
    }
  }
  return layout;
}

// Joins the frame: the fixed lines at the top, the scrolled part, and the
// lines at the bottom, never more than the screen holds.
Frame frame(const std::vector<std::string>& top, const Body& body, size_t keep_from, size_t keep_to,
            const std::vector<std::string>& all_bottom, const View& view) {
  Frame result;
  const size_t rows = view.rows < 4 ? 4 : view.rows;
  // The lines below keep their end (what is typed follows it) and leave
  // the body three lines at least: a long message must not make the
  // frame taller than the screen, which would scroll its top away.
  const size_t most_below = rows > top.size() + 3 ? rows - top.size() - 3 : 0;
  const std::vector<std::string> bottom(
      all_bottom.end() - static_cast<std::ptrdiff_t>(std::min(all_bottom.size(), most_below)),
      all_bottom.end());
  std::vector<const std::string*> shown;
  shown.reserve(rows);
  for (const std::string& l : top) shown.push_back(&l);
  size_t room = rows > top.size() + bottom.size() ? rows - top.size() - bottom.size() : 1;
  std::string above, below;
  size_t first = 0, count = body.size;
  if (body.size > room) {
    // Two lines say what is above and below the part shown.
    size_t inner = room > 2 ? room - 2 : 1;
    size_t scroll = view.scroll;
    // The selected request stays on the screen: its first line at least
    // when it is longer than the screen.
    if (keep_from < keep_to) {
      if (keep_from < scroll) {
        scroll = keep_from;
      } else if (keep_to > scroll + inner) {
        scroll = keep_to - keep_from > inner ? keep_from : keep_to - inner;
      }
    }
    if (scroll + inner > body.size) scroll = body.size - inner;
    result.scroll = scroll;
    first = scroll;
    count = inner;
    above = scroll ? "  ^ " + std::to_string(scroll) + " more lines above" : "";
    size_t rest = body.size - scroll - inner;
    below = rest ? "  v " + std::to_string(rest) + " more lines below" : "";
  } else {
    result.scroll = 0;
  }
  result.sight.shown_from = first;
  result.sight.shown_to = std::min(first + count, body.size);
  result.page = count;
  std::string out;
  out.append(kReset).append("\x1b[H");
  // Clipped by our own count too: a terminal that draws a character wider
  // than the Unicode data says must not wrap a line and scroll the frame
  // (auto-wrap is off as well while the panel draws).
  auto line = [&](const std::string& l) {
    // The line is erased before it is written, not after: with auto-wrap
    // off, a line that fills the width leaves the cursor on its last
    // character, which an erase after it would take away.
    out.append("\x1b[K").append(clipLine(l, view.columns)).append(kReset).append("\r\n");
  };
  for (const std::string* l : shown) line(*l);
  if (body.size > room) line(above);
  for (size_t i = first; i < first + count && i < body.size; ++i) line(body.line(i));
  if (body.size > room) line(below);
  for (const std::string& l : bottom) line(l);
  // The last line feed would scroll a full screen: erase below instead.
  if (out.size() >= 2) out.resize(out.size() - 2);
  out.append("\x1b[J");
  result.text = std::move(out);
  return result;
}

// A terminal too small for the frame: it says so, and shows nothing of
// any request.
Frame tooSmallFrame(const View& view) {
  Frame result;
  result.too_small = true;
  result.sight.cut = true;  // nothing of it is shown
  result.scroll = view.scroll;
  result.whole = view.whole;
  std::string out;
  out.append(kReset).append("\x1b[H");
  size_t shown = 0;
  for (const std::string& l :
       wrapped("terminal too small (" + std::to_string(view.columns) + "x" +
                   std::to_string(view.rows) + "): the panel needs " + std::to_string(kMinColumns) +
                   "x" + std::to_string(kMinRows) + "; keys answer nothing until then",
               view.columns, "", "")) {
    if (shown++ == view.rows) break;
    if (shown > 1) out.append("\r\n");
    out.append("\x1b[K").append(clipLine(l, view.columns)).append(kReset);
  }
  out.append("\x1b[J");
  result.text = std::move(out);
  return result;
}

// The selected request whole, scrolled by the view, with the list's
// bottom lines.
Frame wholeFrame(const Session& selected, RequestKind kind, const View& view,
                 const std::vector<std::string>& bottom) {
  const size_t width = view.columns;
  const std::string title =
      kind == RequestKind::kPermission ? "request of " + selected.name : cardTitle(selected);
  std::vector<std::string> top =
      keyLines(title + ": ", keyHelp(PanelView::kWhole, KeyStyle::kBracketed, kind), width);
  // Above what scrolls, so that it stays in sight while it holds.
  if (asksToSee(selected, view)) append(&top, wrapped(std::string(kScrollNote), width));
  top.push_back("");
  const PendingRequest& q = selected.request;
  const Answering* answering = answeringOf(view, selected);
  const std::string answering_state = answering ? answeringState(*answering) : std::string();
  // Made again when anything it shows differs, not only the input: a
  // request rewritten with another working directory is another request.
  const WholeLayout* had = view.layout.get();
  if (!had || had->width != width || had->id != q.ID || had->tool != q.TOOL || had->cwd != q.CWD ||
      had->input != q.INPUT || had->rule != q.RULE || had->problem != selected.request_problem ||
      had->kind != kind || had->answering != answering_state)
    view.layout = std::make_shared<const WholeLayout>(layOut(selected, answering, width));
  const WholeLayout& layout = *view.layout;
  // What may change from frame to frame, after the request's own lines.
  const std::vector<std::string> tail = cardTail(selected, view, width);
  Body body{layout.lines + tail.size(),
            [&](size_t i) { return i < layout.lines ? layout.lineAt(i) : tail[i - layout.lines]; }};
  Frame result = frame(top, body, 0, 0, bottom, view);
  result.whole = true;
  result.sight.whole_view = true;
  result.sight.width = width;
  // The command is the block after the title's, as layOut adds them.
  if (layout.blocks.size() > 1 && runsCommandLine(q) && selected.request_problem.empty()) {
    result.sight.command_from = layout.blocks[0].starts.size();
    result.sight.command_to = result.sight.command_from + layout.blocks[1].starts.size();
  }
  return result;
}

}  // namespace

Frame renderFrame(const std::vector<Session>& sessions, const View& view) {
  if (view.columns < kMinColumns || view.rows < kMinRows) return tooSmallFrame(view);
  const size_t width = view.columns;
  std::vector<std::string> bottom;
  if (!view.refused.empty()) {
    bottom.push_back("");
    append(&bottom, wrapped(view.refused, width));
  }
  if (!view.message.empty()) {
    bottom.push_back("");
    append(&bottom, wrapped(view.message, width));
  }
  // Last, so that what is typed follows it on the screen.
  if (!view.prompt.empty()) {
    bottom.push_back("");
    append(&bottom, wrapped(view.prompt, width, "", ""));
  }
  const Session* selected = nullptr;
  for (const Session& s : sessions)
    if (s.has_request && s.request.ID == view.selected) selected = &s;
  const RequestKind kind = selected ? selected->request_kind : RequestKind::kPermission;

  if (view.whole && selected) return wholeFrame(*selected, kind, view, bottom);

  std::vector<std::string> top =
      keyLines("winhook panel   ", keyHelp(PanelView::kList, KeyStyle::kBracketed, kind), width);
  top.push_back("");
  // Laid out once, and once more with the note on the selected request
  // when the first showed its command cut: the note is part of the
  // request's first line, which the frame keeps in sight.
  auto list = [&](bool unseen_note) {
    std::vector<std::string> body;
    size_t keep_from = 0, keep_to = 0;
    CommandLines command;
    size_t command_at = 0;
    if (sessions.empty()) body.push_back("  no sessions yet");
    for (const Session& s : sessions) {
      std::string line = s.name + "  ";
      if (s.has_status) {
        const StatusRecord& r = s.status;
        line += (r.state.empty() ? "-" : r.state) + "  " + r.cwd;
        if (!r.verb.empty()) line += "  " + r.verb + " " + r.detail;
      } else {
        // A request can come before any status event of its session.
        line += "(no status record)";
      }
      append(&body, wrapped(line, width, "  ", "      "));
      if (!s.has_request) continue;
      const PendingRequest& q = s.request;
      const bool is_selected = &s == selected;
      if (is_selected) keep_from = body.size();
      if (s.request_kind != RequestKind::kPermission) {
        appendCard(s, view, is_selected, width, &body);
        if (is_selected) keep_to = body.size();
        continue;
      }
      std::string asks = "asks: " + q.TOOL;
      if (isSettling(view, q.ID)) asks.append("   ").append(kSettlingNote);
      if (s.shares_id) asks.append("   ").append(kSharedId);
      if (is_selected && unseen_note) asks.append("   ").append(kUnseenNote);
      append(&body, wrapped(asks, width, is_selected ? "  > " : "    ", "      "));
      CommandLines lines_of_command;
      std::vector<std::string> lines = requestBody(s, width, &lines_of_command);
      if (is_selected) {
        command = lines_of_command;
        command_at = body.size();
      }
      if (lines.size() > kPreviewLines + 1) {
        size_t more = lines.size() - kPreviewLines;
        lines.resize(kPreviewLines);
        if (is_selected && command.to > kPreviewLines) command.cut = true;
        append(&lines, wrapped("... " + std::to_string(more) + " more lines: " +
                                   (is_selected ? "[v] shows" : "select it and press [v] to see") +
                                   " the whole request",
                               width, "      ", "        "));
      }
      append(&body, std::move(lines));
      append(&body, wrapped(alwaysKeyLabel(q), width, "      ", "        "));
      if (is_selected) keep_to = body.size();
    }
    Frame result = frame(top, bodyOf(body), keep_from, keep_to, bottom, view);
    result.sight.width = width;
    result.sight.command_from = command_at + command.from;
    result.sight.command_to = command_at + command.to;
    result.sight.cut = command.cut;
    return result;
  };
  Frame result = list(false);
  if (selected && asksToSee(*selected, view) && !result.sight.allShown()) result = list(true);
  return result;
}

std::string render(const std::vector<Session>& sessions, View* view) {
  Frame f = renderFrame(sessions, *view);
  view->scroll = f.scroll;
  view->too_small = f.too_small;
  view->whole = f.whole;
  view->sight = f.sight;
  view->page = f.page;
  return std::move(f.text);
}

}  // namespace winhook::panel
