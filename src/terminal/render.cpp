#include "terminal/render.h"

#include <algorithm>
#include <functional>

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

std::vector<std::string> requestBody(const Session& s, size_t width) {
  if (!s.request_problem.empty()) return wrapped(s.request_problem, width, "      ", "        ");
  return requestLines(s.request, width);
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

WholeLayout layOut(const Session& s, size_t width) {
  WholeLayout layout;
  layout.id = s.request.ID;
  layout.tool = s.request.TOOL;
  layout.cwd = s.request.CWD;
  layout.input = s.request.INPUT;
  layout.rule = s.request.RULE;
  layout.problem = s.request_problem;
  layout.width = width;
  auto add = [&](std::string text, std::string first_indent, std::string indent) {
    WholeLayout::Block block{std::move(text), std::move(first_indent), std::move(indent), {}};
    block.starts = wrapStarts(block.text, width, block.first_indent.size(), block.indent.size());
    layout.lines += block.starts.size();
    layout.blocks.push_back(std::move(block));
  };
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
            const std::vector<std::string>& bottom, const View& view) {
  Frame result;
  const size_t rows = view.rows < 4 ? 4 : view.rows;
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

}  // namespace

Frame renderFrame(const std::vector<Session>& sessions, const View& view) {
  if (view.columns < kMinColumns || view.rows < kMinRows) {
    Frame result;
    result.too_small = true;
    result.scroll = view.scroll;
    result.whole = view.whole;
    std::string out;
    out.append(kReset).append("\x1b[H");
    size_t shown = 0;
    for (const std::string& l : wrapped(
             "terminal too small (" + std::to_string(view.columns) + "x" +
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
  const Session* selected = nullptr;
  for (const Session& s : sessions)
    if (s.has_request && s.request.ID == view.selected) selected = &s;

  if (view.whole && selected) {
    std::vector<std::string> top = wrapped(
        "request of " + selected->name + ": " + keyHelp(PanelView::kWhole, KeyStyle::kBracketed),
        width);
    top.push_back("");
    const PendingRequest& q = selected->request;
    // Made again when anything it shows differs, not only the input: a
    // request rewritten with another working directory is another request.
    const WholeLayout* had = view.layout.get();
    if (!had || had->width != width || had->id != q.ID || had->tool != q.TOOL ||
        had->cwd != q.CWD || had->input != q.INPUT || had->rule != q.RULE ||
        had->problem != selected->request_problem)
      view.layout = std::make_shared<const WholeLayout>(layOut(*selected, width));
    const WholeLayout& layout = *view.layout;
    // What may change from frame to frame, after the request's own lines.
    std::vector<std::string> tail = wrapped(alwaysKeyLabel(q), width, "      ", "        ");
    if (selected->shares_id)
      append(&tail, wrapped(std::string(kSharedId), width, "      ", "        "));
    if (isSettling(view, q.ID))
      append(&tail, wrapped("(new or just changed: keys wait a moment)", width, "      "));
    Body body{layout.lines + tail.size(), [&](size_t i) {
                return i < layout.lines ? layout.lineAt(i) : tail[i - layout.lines];
              }};
    Frame result = frame(top, body, 0, 0, bottom, view);
    result.whole = true;
    return result;
  }

  std::vector<std::string> top =
      wrapped("winhook panel   " + keyHelp(PanelView::kList, KeyStyle::kBracketed), width);
  top.push_back("");
  std::vector<std::string> body;
  size_t keep_from = 0, keep_to = 0;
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
    std::string asks = "asks: " + q.TOOL;
    if (isSettling(view, q.ID)) asks += "   (new or just changed: keys wait a moment)";
    if (s.shares_id) asks.append("   ").append(kSharedId);
    append(&body, wrapped(asks, width, is_selected ? "  > " : "    ", "      "));
    std::vector<std::string> lines = requestBody(s, width);
    if (lines.size() > kPreviewLines + 1) {
      size_t more = lines.size() - kPreviewLines;
      lines.resize(kPreviewLines);
      append(&lines, wrapped("... " + std::to_string(more) + " more lines: " +
                                 (is_selected ? "[v] shows" : "select it and press [v] to see") +
                                 " the whole request",
                             width, "      ", "        "));
    }
    append(&body, std::move(lines));
    append(&body, wrapped(alwaysKeyLabel(q), width, "      ", "        "));
    if (is_selected) keep_to = body.size();
  }
  return frame(top, bodyOf(body), keep_from, keep_to, bottom, view);
}

std::string render(const std::vector<Session>& sessions, View* view) {
  Frame f = renderFrame(sessions, *view);
  view->scroll = f.scroll;
  view->too_small = f.too_small;
  view->whole = f.whole;
  return std::move(f.text);
}

}  // namespace winhook::panel
