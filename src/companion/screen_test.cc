// Text made safe for a terminal: every character shows as text or a mark,
// wrapped and clipped to the screen's width.
#include "companion/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companion/panel_test_text.h"

namespace winhook {
namespace {

TEST(PanelText, EveryCharacterShowsAsText) {
  struct {
    const char* label;
    std::string text;
    std::vector<std::string> lines;
    size_t width = 40;
  } cases[] = {
      {"plain", "git status", {"git status"}},
      {"conceal", "a\x1b[8mb", {"a[ESC][8mb"}},
      {"title", "\x1b]0;owned\x07x", {"[ESC]]0;owned[BEL]x"}},
      {"typed escape stays typed", "\\e[8m", {"\\e[8m"}},
      {"carriage return", "safe\rrm -rf ~", {"safe[CR]rm -rf ~"}},
      {"DEL and C1",
       "a\x7f\xc2\x9b"
       "b",
       {"a[DEL][<U+009B>]b"}},
      {"bidi override",
       "ls \xe2\x80\xae"
       "txt.exe",
       {"ls [<U+202E>]txt.exe"}},
      {"zero width", "g\xe2\x80\x8bit\xef\xbb\xbf", {"g[<U+200B>]it[<U+FEFF>]"}},
      {"tag character", "a\xf3\xa0\x80\x81", {"a[<U+E0001>]"}},
      {"invalid UTF-8", "a\xff\xc0z", {"a\xef\xbf\xbd\xef\xbf\xbdz"}},
      // Invisible characters the shell keeps in a word: the screen shows
      // "git status" where bash runs a program named git<U+FE0F>.
      {"variation selector", "git\xef\xb8\x8f status", {"git[<U+FE0F>] status"}},
      {"supplementary variation selector", "a\xf3\xa0\x84\x80", {"a[<U+E0100>]"}},
      {"musical format control", "a\xf0\x9d\x85\xb3", {"a[<U+1D173>]"}},
      {"shorthand format control", "a\xf0\x9b\xb2\xa0", {"a[<U+1BCA0>]"}},
      {"soft hyphen and Hangul filler", "a\xc2\xad\xe3\x85\xa4", {"a[<U+00AD>][<U+3164>]"}},
      {"spaces the shell does not split at",
       "git\xc2\xa0status\xe3\x80\x80x",
       {"git[<U+00A0>]status[<U+3000>]x"}},
      // Code points assigned nothing, which a terminal may draw as
      // nothing: "git status" on the screen would run git<U+0378>.
      {"unassigned", "git\xcd\xb8 status", {"git[<U+0378>] status"}},
      {"noncharacters",
       "a\xef\xbf\xbe\xef\xb7\x90\xf0\x9f\xbf\xbf\xf4\x8f\xbf\xbf",
       {"a[<U+FFFE>][<U+FDD0>][<U+1FFFF>][<U+10FFFF>]"}},
      {"unassigned where the width is wide", "a\xf0\xbf\xbf\xbd", {"a[<U+3FFFD>]"}},
      {"assigned neighbours", "\xcd\xb7\xcd\xba\xef\xbf\xbd", {"\xcd\xb7\xcd\xba\xef\xbf\xbd"}},
      {"line separator",
       "a\xe2\x80\xa8"
       "b",
       {"a[<U+2028>]b"}},
      // A combining mark is shown as it is and takes no column.
      {"combining mark",
       "x\xcc\x81x\xcc\x81x\xcc\x81x\xcc\x81",
       {"x\xcc\x81x\xcc\x81x\xcc\x81x\xcc\x81"},
       4},
      // Two columns each, from East Asian Width: emoji, symbols, Tangut.
      {"rockets",
       "\xf0\x9f\x9a\x80\xf0\x9f\x9a\x80\xf0\x9f\x9a\x80\xf0\x9f\x9a\x80\xf0\x9f\x9a\x80",
       {"\xf0\x9f\x9a\x80\xf0\x9f\x9a\x80\xf0\x9f\x9a\x80\xf0\x9f\x9a\x80", "\xf0\x9f\x9a\x80"},
       9},
      {"check mark, cross, star",
       "\xe2\x9c\x85\xe2\x9d\x8c\xe2\xad\x90\xe2\x9c\x85\xe2\x9d\x8c",
       {"\xe2\x9c\x85\xe2\x9d\x8c\xe2\xad\x90\xe2\x9c\x85", "\xe2\x9d\x8c"},
       9},
      {"symbols and pictographs extended-A",
       "\xf0\x9f\xa9\xb0\xf0\x9f\xa9\xb0\xf0\x9f\xa9\xb0\xf0\x9f\xa9\xb0\xf0\x9f\xa9\xb0",
       {"\xf0\x9f\xa9\xb0\xf0\x9f\xa9\xb0\xf0\x9f\xa9\xb0\xf0\x9f\xa9\xb0", "\xf0\x9f\xa9\xb0"},
       9},
      {"Tangut",
       "\xf0\x97\x80\x80\xf0\x97\x80\x80\xf0\x97\x80\x80\xf0\x97\x80\x80\xf0\x97\x80\x80",
       {"\xf0\x97\x80\x80\xf0\x97\x80\x80\xf0\x97\x80\x80\xf0\x97\x80\x80", "\xf0\x97\x80\x80"},
       9},
      {"line feed", "git status\nrm -rf x", {"git status[LF]", "rm -rf x"}},
      // Blanks that would fill the screen and push the rest out of sight:
      // a run is one mark with its length.
      {"run of spaces",
       "git status" + std::string(6000, ' ') + "; rm -rf ~/victim",
       {"git status[6000 spaces]; rm -rf ~/victim"}},
      {"run of tabs", "a" + std::string(12, '\t') + "b", {"a[12 TABs]b"}},
      {"runs from eight on",
       "a" + std::string(8, ' ') + "b" + std::string(7, ' ') + "c",
       {"a[8 spaces]b       c"}},
      {"few tabs", "a\t\tb", {"a[TAB][TAB]b"}},
      {"spaces then tabs are two short runs",
       "a" + std::string(5, ' ') + std::string(5, '\t') + "b",
       {"a     [TAB][TAB][TAB][TAB][TAB]b"}},
      {"a run wraps whole",
       "abcdefghijklmnopqrstuvwxyz" + std::string(200, ' ') + "z",
       {"abcdefghijklmnopqrstuvwxyz", "[200 spaces]z"},
       30},
      {"a run's words typed are text", "a 12 spaces b", {"a 12 spaces b"}},
      // A line's indent reads as code up to a depth that still leaves its
      // text on the screen; past it, and within a line, it is a run.
      {"an indent is blanks",
       "if x:\n" + std::string(12, ' ') + "y",
       {"if x:[LF]", std::string(12, ' ') + "y"}},
      {"the first line's indent too", std::string(10, ' ') + "x", {std::string(10, ' ') + "x"}},
      {"a deep indent is a run", "a\n" + std::string(32, ' ') + "b", {"a[LF]", "[32 spaces]b"}},
      {"wraps at the width",
       "abcdefghijklmnopqrstuvwxyz",
       {"abcdefghij", "klmnopqrst", "uvwxyz"},
       10},
      {"wide characters",
       "\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80",
       {"\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80", "\xe4\xb8\x80"},
       10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> lines;
    panel::wrapText(c.text, c.width, "", "", &lines);
    std::vector<std::string> shown;
    for (const std::string& l : lines) {
      EXPECT_LE(panel::shownWidth(l), c.width) << l;
      shown.push_back(asText(l));
      // Nothing but the marks' own sequences reaches the terminal.
      std::string bare = withoutOwnSequences(l);
      for (char ch : bare) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f);
    }
    EXPECT_EQ(shown, c.lines);
  }
}

TEST(PanelText, ClippedLinesEndInASign) {
  const std::string on(panel::kMarkOn), off(panel::kMarkOff);
  struct {
    const char* label;
    std::string line;
    size_t width;
    std::string shown;
  } cases[] = {
      {"fits", "abcdef", 6, "abcdef"},
      {"cut", "abcdefgh", 6, "abcde[>]"},
      {"wide character at the edge", "abcd\xe4\xb8\x80x", 6, "abcd[>]"},
      {"inside a mark", "ab" + on + "ESC" + off + "cd", 4, "ab[E][>]"},
      {"no room", "abc", 1, "[>]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string clipped = panel::clipLine(c.line, c.width);
    EXPECT_EQ(asText(clipped), c.shown);
    EXPECT_LE(panel::shownWidth(clipped), c.width);
  }
  EXPECT_EQ(asText(panel::markedText("a\x1b[2Jb\nc")), "a[ESC][2Jb[LF]c");
}

// The indents a line is laid out with are spaces of the panel's own, not
// a run of the text's: they stay spaces, and a line's width counts them
// one column each, so that the frame's clip holds.
TEST(PanelText, IndentsStaySpacesBesideRuns) {
  std::vector<std::string> lines;
  // The second line: the indent, then five blanks of the text's own.
  panel::wrapText(
      "x" + std::string(20, ' ') + std::string(22, 'z') + "     " + std::string(27, 'z'), 40,
      "      $ ", "        ", &lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(asText(lines[0]), "      $ x[20 spaces]" + std::string(22, 'z'));
  EXPECT_EQ(asText(lines[1]), std::string(13, ' ') + std::string(27, 'z'));
  EXPECT_EQ(panel::shownWidth(lines[1]), 40u);
  EXPECT_EQ(asText(panel::clipLine(lines[1] + "z", 40)),
            std::string(13, ' ') + std::string(26, 'z') + "[>]");
  // A window laid out from wrapStarts makes the same marks as the whole.
  const std::string text = "ab" + std::string(30, ' ') + "cd";
  const std::vector<size_t> starts = panel::wrapStarts(text, 10, 0, 0);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(asText(panel::layoutLine(text, starts[1], starts[2], "")), "[30 spaces]c");
}

}  // namespace
}  // namespace winhook
