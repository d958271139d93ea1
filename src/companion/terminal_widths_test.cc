// The panel's widths against the C library's, which terminals such as
// tmux draw by: the panel may count a character wider than the terminal
// draws it (a line wraps early), never narrower (the terminal would push
// the end of a line off the screen, unseen). Native only: the Windows C
// runtime has no wcwidth.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <string>

#include "companion/screen.h"

namespace winhook {
namespace {

std::string utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

TEST(TerminalWidths, NoCharacterIsCountedNarrowerThanTheCLibraryDrawsIt) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  int narrower = 0;
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    const int drawn = wcwidth(static_cast<wchar_t>(cp));
    if (drawn <= 0) continue;
    const size_t counted = panel::shownWidth(utf8(cp));
    if (counted < static_cast<size_t>(drawn) && ++narrower <= 20)
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << ": drawn " << drawn
                    << ", counted " << counted;
  }
  EXPECT_EQ(narrower, 0);
  std::setlocale(LC_ALL, "C");
}

// A character the C library does not know (newer than its Unicode data)
// is drawn as nothing by tmux, and one it gives no width is drawn onto the
// character before: shown unmarked as a character of its own, it would be
// a part of a command that runs but is not on the screen. Each must show
// as a mark, or be counted as drawn on the character before.
TEST(TerminalWidths, CharactersTheCLibraryDoesNotKnowShowAsMarks) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  int unmarked = 0;
  for (char32_t cp = 0xA0; cp < 0x110000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    const int width = wcwidth(static_cast<wchar_t>(cp));
    if (width > 0) continue;
    const std::string shown = panel::markedText(utf8(cp));
    if (width == 0 && panel::shownWidth(shown) == 0) continue;
    if (shown.find(panel::kMarkOn) == std::string::npos && ++unmarked <= 20)
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp)
                    << (width < 0 ? ": unknown to the C library" : ": no width to the C library")
                    << ", shown as it is";
  }
  EXPECT_EQ(unmarked, 0);
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace winhook
