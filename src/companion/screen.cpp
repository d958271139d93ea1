#include "companion/screen.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "text/common.h"

namespace winhook::panel {

namespace {

constexpr const char* kC0Names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                      "BS",  "TAB", "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                      "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                      "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

struct CodeRange {
  uint32_t first, last;
};

#include "companion/unicode_tables.inc"

template <size_t N>
bool inRanges(uint32_t cp, const CodeRange (&ranges)[N]) {
  const CodeRange* r = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                                        [](uint32_t c, const CodeRange& x) { return c < x.first; });
  return r != std::begin(ranges) && cp <= (r - 1)->last;
}

std::string hexMark(uint32_t cp) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (int shift = cp > 0xFFFFF ? 20 : cp > 0xFFFF ? 16 : 12; shift >= 0; shift -= 4)
    digits.push_back(kHex[(cp >> shift) & 0xF]);
  return "<U+" + digits + ">";
}

// The text cut into what the screen shows for each character: a mark, or
// the character's own bytes (always valid UTF-8 and never a control).
struct Unit {
  std::string_view bytes;  // shown as they are, when mark is empty
  std::string mark;        // shown in reverse video
  size_t width;
  bool line_feed;
};

// From this many on, a run of one blank shows as a mark with its length;
// at the start of a line, from the second many on: code indented eight
// spaces or more reads as code, and an indent that deep still leaves the
// line's text on the screen.
constexpr size_t kBlankRun = 8, kIndentRun = 32;

// runs: a run of kBlankRun or more spaces or tabs is one mark ("160
// spaces"), so that blanks cannot fill the screen and push what follows
// them out of sight. Only text is laid out so; a line already laid out
// (its indents are spaces) is measured a character at a time.
Unit nextUnit(std::string_view s, size_t* i, bool runs) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  if (runs && (s[*i] == ' ' || s[*i] == '\t')) {
    // Where the run began: an indent shown as blanks is taken a blank at
    // a time, and the rest of it is still the line's indent. The look
    // back is short, as any longer run is taken whole from its start.
    size_t from = *i;
    while (from > 0 && s[from - 1] == s[*i]) --from;
    const size_t end = std::min(s.find_first_not_of(s[*i], *i), s.size());
    const size_t n = end - *i;
    const bool indent = from == 0 || s[from - 1] == '\n';
    if (n >= (indent ? kIndentRun : kBlankRun) && from == *i) {
      std::string mark = std::to_string(n) + (s[*i] == ' ' ? " spaces" : " TABs");
      *i = end;
      const size_t width = mark.size();
      return Unit{{}, std::move(mark), width, false};
    }
  }
  uint32_t cp = 0;
  size_t len = decodeUtf8At(s, *i, &cp);
  if (len == 0) {
    ++*i;
    return Unit{kReplacement, std::string(), 1, false};
  }
  std::string_view bytes = s.substr(*i, len);
  *i += len;
  // Printable ASCII is in none of the tables: most text is, and a long
  // request is laid out a character at a time.
  if (cp >= 0x20 && cp < 0x7F) return Unit{bytes, std::string(), 1, false};
  if (cp < 0x20) return Unit{{}, kC0Names[cp], std::string_view(kC0Names[cp]).size(), cp == '\n'};
  if (cp == 0x7F) return Unit{{}, "DEL", 3, false};
  // Characters that draw nothing, change the order in which a terminal
  // draws the text around them, or look like a space or a line break that
  // the shell does not take for one, code points assigned nothing and
  // characters newer than a terminal's C library may know (which many
  // terminals draw as nothing, or onto the character before): each is
  // shown by its code, so that what is shown is what runs.
  if ((cp >= 0x80 && cp < 0xA0) || inRanges(cp, kMarked) || inRanges(cp, kUnassigned) ||
      inRanges(cp, kUnknown)) {
    std::string mark = hexMark(cp);
    size_t width = mark.size();
    return Unit{{}, std::move(mark), width, false};
  }
  return Unit{bytes, std::string(),
              inRanges(cp, kZeroWidth) ? 0u
              : inRanges(cp, kWide)    ? 2u
                                       : 1u,
              false};
}

}  // namespace

std::vector<size_t> wrapStarts(std::string_view text, size_t width, size_t first_indent,
                               size_t indent) {
  if (width < indent + 8) width = indent + 8;
  std::vector<size_t> starts = {0};
  size_t used = first_indent;
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = i;
    Unit u = nextUnit(text, &i, true);
    if (used + u.width > width && used > indent) {
      starts.push_back(at);
      used = indent;
    }
    used += u.width;
    if (u.line_feed) {
      starts.push_back(i);
      used = indent;
    }
  }
  return starts;
}

std::string layoutLine(std::string_view text, size_t from, size_t to, std::string_view indent) {
  std::string line(indent);
  // A run of blanks is cut where wrapStarts cut the text, never after.
  const std::string_view upto = text.substr(0, std::min(to, text.size()));
  size_t i = from;
  while (i < upto.size()) {
    Unit u = nextUnit(upto, &i, true);
    if (u.mark.empty()) {
      line.append(u.bytes);
    } else {
      line.append(kMarkOn).append(u.mark).append(kMarkOff);
    }
  }
  return line;
}

void wrapText(std::string_view text, size_t width, std::string_view first_indent,
              std::string_view indent, std::vector<std::string>* lines) {
  const std::vector<size_t> starts =
      wrapStarts(text, width, shownWidth(first_indent), indent.size());
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t to = k + 1 < starts.size() ? starts[k + 1] : text.size();
    lines->push_back(layoutLine(text, starts[k], to, k == 0 ? first_indent : indent));
  }
}

std::string markedText(std::string_view text) { return layoutLine(text, 0, text.size(), ""); }

std::string clipLine(std::string_view line, size_t width) {
  if (shownWidth(line) <= width) return std::string(line);
  // Room for the sign, which says that the rest of the line is not shown.
  const size_t room = width > 0 ? width - 1 : 0;
  std::string out;
  size_t used = 0, i = 0;
  bool in_mark = false;
  while (i < line.size()) {
    if (line.substr(i, kMarkOn.size()) == kMarkOn) {
      out.append(kMarkOn);
      in_mark = true;
      i += kMarkOn.size();
      continue;
    }
    if (line.substr(i, kMarkOff.size()) == kMarkOff) {
      out.append(kMarkOff);
      in_mark = false;
      i += kMarkOff.size();
      continue;
    }
    size_t at = i;
    Unit u = nextUnit(line, &i, false);
    if (used + u.width > room) break;
    out.append(line.substr(at, i - at));
    used += u.width;
  }
  if (in_mark) out.append(kMarkOff);
  if (width > 0) out.append(kMarkOn).append(">").append(kMarkOff);
  return out;
}

size_t shownWidth(std::string_view line) {
  size_t width = 0;
  size_t i = 0;
  while (i < line.size()) {
    if (line.substr(i, kMarkOn.size()) == kMarkOn) {
      i += kMarkOn.size();
      continue;
    }
    if (line.substr(i, kMarkOff.size()) == kMarkOff) {
      i += kMarkOff.size();
      continue;
    }
    width += nextUnit(line, &i, false).width;
  }
  return width;
}

}  // namespace winhook::panel
