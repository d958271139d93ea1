#include "screen.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "common.h"

namespace winhook::panel {

namespace {

constexpr const char* kC0Names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                      "BS",  "TAB", "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                      "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                      "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

struct CodeRange {
  uint32_t first, last;
};

#include "unicode_tables.inc"

template <size_t N>
bool inRanges(uint32_t cp, const CodeRange (&ranges)[N]) {
  const CodeRange* r = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                                        [](uint32_t c, const CodeRange& x) { return c < x.first; });
  return r != std::begin(ranges) && cp <= (r - 1)->last;
}

uint32_t decode(std::string_view s, size_t i, size_t len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (len == 1) return c;
  uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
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

Unit nextUnit(std::string_view s, size_t* i) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  size_t len = validUtf8At(s, *i);
  if (len == 0) {
    ++*i;
    return Unit{kReplacement, std::string(), 1, false};
  }
  uint32_t cp = decode(s, *i, len);
  std::string_view bytes = s.substr(*i, len);
  *i += len;
  if (cp < 0x20) return Unit{{}, kC0Names[cp], std::string_view(kC0Names[cp]).size(), cp == '\n'};
  if (cp == 0x7F) return Unit{{}, "DEL", 3, false};
  // Characters that draw nothing, change the order in which a terminal
  // draws the text around them, or look like a space or a line break that
  // the shell does not take for one: each is shown by its code, so that
  // what is shown is what runs.
  if ((cp >= 0x80 && cp < 0xA0) || inRanges(cp, kMarked)) {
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

void wrapText(std::string_view text, size_t width, std::string_view first_indent,
              std::string_view indent, std::vector<std::string>* lines) {
  if (width < indent.size() + 8) width = indent.size() + 8;
  std::string line(first_indent);
  size_t used = shownWidth(first_indent);
  auto newLine = [&] {
    lines->push_back(std::move(line));
    line.assign(indent);
    used = indent.size();
  };
  size_t i = 0;
  while (i < text.size()) {
    Unit u = nextUnit(text, &i);
    if (used + u.width > width && used > indent.size()) newLine();
    if (u.mark.empty()) {
      line.append(u.bytes);
    } else {
      line.append(kMarkOn).append(u.mark).append(kMarkOff);
    }
    used += u.width;
    if (u.line_feed) newLine();
  }
  lines->push_back(std::move(line));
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
    width += nextUnit(line, &i).width;
  }
  return width;
}

}  // namespace winhook::panel
