/*
 * Unit tests of the string and path helpers declared in common.h. Most tests run a table of inputs
 * and expected outputs through one assertion, and the rest check single inputs directly. Together
 * they pin down how these helpers treat separators, multi-byte UTF-8, control bytes and Windows
 * path prefixes.
 */
#include "common.h"

#include <gtest/gtest.h>

namespace winhook {
namespace {

// Both separators count, trailing separators are dropped before the last element is taken, and a
// path made only of separators gives empty. A drive prefix with no separator stays part of the
// name, as in "C:file".
TEST(Common, Base) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"/", ""},
      {"\\\\", ""},
      {"C:\\src\\notes.txt", "notes.txt"},
      {"dir/", "dir"},
      {"dir\\sub\\", "sub"},
      {"C:file", "C:file"},
      {"a/b\\c", "c"},
      {"plain", "plain"},
      {"/usr/bin/", "bin"},
  };
  // The streamed path names the failing row, because every row shares one assertion.
  for (const auto& [path, want] : cases) EXPECT_EQ(base(path), want) << path;
}

TEST(Common, WhiteSpaceSet) {
  const char* white[] = {" ",
                         "\t",
                         "\n",
                         "\v",
                         "\f",
                         "\r",
                         "\xC2\x85",
                         "\xC2\xA0",
                         "\xE1\x9A\x80",
                         "\xE2\x80\x80",
                         "\xE2\x80\x8A",
                         "\xE2\x80\xA8",
                         "\xE2\x80\xA9",
                         "\xE2\x80\xAF",
                         "\xE2\x81\x9F",
                         "\xE3\x80\x80"};
  // Each entry must be taken whole as one white-space unit, at its full byte length, and trimming
  // both sides of "x" must leave only "x".
  for (const char* w : white) {
    std::string s = w;
    // The first byte is printed as a number, because these sequences are not printable.
    EXPECT_EQ(whiteSpaceAt(s, 0), s.size()) << "byte " << int(s[0] & 0xFF);
    EXPECT_EQ(trimWhiteSpace(s + "x" + s), "x");
  }
  // Lone lead or continuation bytes, a cut-short prefix of a white entry, and other multi-byte or
  // control characters must match nothing, and trimming must leave them unchanged.
  const char* not_white[] = {"\xEF\xBB\xBF", "\xE2\x80\x8B", "\xC2", "\xA0",
                             "\x85",         "\xE2\x80",     "x",    "\x1C"};
  for (const char* w : not_white) {
    std::string s = w;
    EXPECT_EQ(whiteSpaceAt(s, 0), 0u) << "byte " << int(s[0] & 0xFF);
    EXPECT_EQ(trimWhiteSpace(s), s);
  }
}

TEST(Common, SplitWords) {
  // White space before the text, a tab, a multi-byte separator between words and a trailing line
  // feed all split, while the two-byte non-white character survives as the third word.
  auto words = splitWords("\xC2\xA0 a\tbb\xE3\x80\x80\xC3\xA9 \n");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "a");
  EXPECT_EQ(words[1], "bb");
  EXPECT_EQ(words[2], "\xC3\xA9");
  EXPECT_TRUE(splitWords(" \t ").empty());
}

TEST(Common, CutCodePoints) {
  EXPECT_EQ(cutCodePoints("abcdef", 3), "abc");
  EXPECT_EQ(cutCodePoints("abc", 3), "abc");
  // Two-, three- and four-byte characters are never split.
  EXPECT_EQ(cutCodePoints("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", 3),
            "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // A limit of 1 keeps the first two-byte character whole, so the result is two bytes long and not
  // one.
  EXPECT_EQ(cutCodePoints("\xC3\xA9\xC3\xA9", 1), "\xC3\xA9");
}

// Only a lower-case scheme at the very start is removed. removeBlanks drops space, tab, line feed,
// carriage return and form feed but keeps the vertical tab.
TEST(Common, Patterns) {
  EXPECT_EQ(stripScheme("https://h/p"), "h/p");
  EXPECT_EQ(stripScheme("http://h"), "h");
  EXPECT_EQ(stripScheme("HTTPS://h"), "HTTPS://h");
  EXPECT_EQ(stripScheme("x https://h"), "x https://h");
  EXPECT_EQ(removeBlanks(" a\tl\nl\ro\fw\v"), "allow\v");
}

}  // namespace
}  // namespace winhook

namespace winhook {
namespace {

// Absolute drive and UNC paths gain the extended prefix, with forward slashes turned into
// backslashes. Paths already in device or extended form are returned unchanged, as are relative,
// drive-relative, rooted and empty ones, and any holding a "." or ".." element. Names that only
// begin with dots are still converted.
TEST(Common, ExtendedLengthPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Users\\a\\.claude\\quillmoor\\status\\s",
       "\\\\?\\C:\\Users\\a\\.claude\\quillmoor\\status\\s"},
      {"c:/Users/a/x", "\\\\?\\c:\\Users\\a\\x"},
      {"Z:\\", "\\\\?\\Z:\\"},
      {"\\\\server\\share\\home\\u\\x", "\\\\?\\UNC\\server\\share\\home\\u\\x"},
      {"//server/share/x", "\\\\?\\UNC\\server\\share\\x"},
      {"\\\\?\\C:\\already", "\\\\?\\C:\\already"},
      {"\\\\?\\UNC\\server\\share", "\\\\?\\UNC\\server\\share"},
      {"\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
      {".claude\\quillmoor\\status", ".claude\\quillmoor\\status"},  // no home: relative
      {"C:relative\\x", "C:relative\\x"},
      {"\\rooted\\x", "\\rooted\\x"},
      {"C:\\a\\..\\b", "C:\\a\\..\\b"},
      {"C:\\a\\.\\b", "C:\\a\\.\\b"},
      {"C:\\a\\..", "C:\\a\\.."},
      {"C:\\a\\..b\\.c", "\\\\?\\C:\\a\\..b\\.c"},
      {"", ""},
  };
  for (const auto& [path, extended] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(extendedLengthPath(path), extended);
  }
  // A deep profile and a long session name: the form that goes past 260.
  std::string deep = "C:\\Users\\" + std::string(200, 'u') + "\\.claude\\quillmoor\\status\\" +
                     std::string(100, 's');
  // The deep path is 9 + 200 + 26 + 100 = 335 characters and already uses backslashes, so only the
  // prefix is added.
  EXPECT_EQ(extendedLengthPath(deep), "\\\\?\\" + deep);
}

}  // namespace
}  // namespace winhook
