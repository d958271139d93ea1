#include "screen.h"

#include <cstdint>

#include "common.h"

namespace winhook::panel {

namespace {

constexpr const char* kC0Names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                      "BS",  "TAB", "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                      "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                      "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

struct Range {
  uint32_t first, last;
};

bool inRanges(uint32_t cp, const Range* ranges, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (cp >= ranges[i].first && cp <= ranges[i].last) return true;
  return false;
}

// Characters that change the order in which a terminal draws the text
// around them, or that draw nothing at all: either could make what is
// shown differ from what runs, so each is shown by its code.
bool isHiddenOrReordering(uint32_t cp) {
  static constexpr Range kRanges[] = {
      {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160},  {0x17B4, 0x17B5},
      {0x180B, 0x180F}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F},  {0x3164, 0x3164},
      {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE007F}};
  return inRanges(cp, kRanges, sizeof kRanges / sizeof kRanges[0]);
}

// Combining marks draw on the character before them.
bool isCombining(uint32_t cp) {
  static constexpr Range kRanges[] = {
      {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
      {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}};
  return inRanges(cp, kRanges, sizeof kRanges / sizeof kRanges[0]);
}

// East Asian wide and emoji characters take two columns.
bool isWide(uint32_t cp) {
  static constexpr Range kRanges[] = {
      {0x1100, 0x115E}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},  {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},  {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
  return inRanges(cp, kRanges, sizeof kRanges / sizeof kRanges[0]);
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
  if ((cp >= 0x80 && cp < 0xA0) || isHiddenOrReordering(cp)) {
    std::string mark = hexMark(cp);
    size_t width = mark.size();
    return Unit{{}, std::move(mark), width, false};
  }
  return Unit{bytes, std::string(), isCombining(cp) ? 0u : isWide(cp) ? 2u : 1u, false};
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
