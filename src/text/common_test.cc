/*
 * Checks the shared text helpers against tables of inputs and expected outputs: base names,
 * hexadecimal writing, the white-space set, word splitting, UTF-8 decoding and cutting, the scheme
 * and blank patterns, and the Windows extended-length path form. Each table-driven loop puts the
 * input into the failure message or a scoped trace, so a failing case names itself. The tests
 * share no state and can run in any order.
 */
#include "text/common.h"

#include <gtest/gtest.h>

namespace winhook {
namespace {

// Both separators count and trailing ones are dropped first, so "dir\\sub\\" gives "sub". A path
// made only of separators gives empty text, and "C:file" has no separator, so it comes back whole.
TEST(Common, BaseName) {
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
  for (const auto& [path, want] : cases) EXPECT_EQ(baseName(path), want) << path;
}

TEST(Common, Hexadecimal) {
  EXPECT_EQ(hex64(0x0123456789abcdefULL), "0123456789abcdef");
  // The existing prefix checks that appendHexByte appends rather than replaces: 0x1f and 0xa0 add
  // "1f" and then "a0" after it.
  std::string out = "\\u00";
  appendHexByte(&out, 0x1f);
  appendHexByte(&out, 0xa0);
  EXPECT_EQ(out, "\\u001fa0");
  const unsigned char bytes[] = {0x00, 0x0f, 0x10, 0xff};
  EXPECT_EQ(hexBytes(bytes, sizeof bytes), "000f10ff");
  // A size of zero gives empty text.
  EXPECT_EQ(hexBytes(bytes, 0), "");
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
  // Each listed character, one to three bytes long, must be taken whole by whiteSpaceAt and
  // trimmed from both ends around a non-white letter.
  for (const char* w : white) {
    std::string s = w;
    EXPECT_EQ(whiteSpaceAt(s, 0), s.size()) << "byte " << int(s[0] & 0xFF);
    EXPECT_EQ(trimWhiteSpace(s + "x" + s), "x");
  }
  // These are near misses: two valid three-byte characters outside the set, a lead byte or a
  // continuation byte standing alone, a sequence cut short, a letter and an ASCII control below
  // space. None is white space, and trimming leaves each one unchanged.
  const char* not_white[] = {"\xEF\xBB\xBF", "\xE2\x80\x8B", "\xC2", "\xA0",
                             "\x85",         "\xE2\x80",     "x",    "\x1C"};
  for (const char* w : not_white) {
    std::string s = w;
    EXPECT_EQ(whiteSpaceAt(s, 0), 0u) << "byte " << int(s[0] & 0xFF);
    EXPECT_EQ(trimWhiteSpace(s), s);
  }
}

TEST(Common, SplitWords) {
  // Multi-byte white space at the start and between words splits just as ASCII white space does,
  // and a non-white two-byte character stays one word of its own.
  auto words = splitWords("\xC2\xA0 a\tbb\xE3\x80\x80\xC3\xA9 \n");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "a");
  EXPECT_EQ(words[1], "bb");
  EXPECT_EQ(words[2], "\xC3\xA9");
  EXPECT_TRUE(splitWords(" \t ").empty());
}

TEST(Common, DecodeUtf8) {
  // No valid decode produces this value, so it shows whether a failing sequence left *code_point
  // untouched.
  constexpr uint32_t kUntouched = 0xFFFFFFFF;
  const struct {
    const char* bytes;
    size_t length;
    uint32_t code_point;
  } cases[] = {
      {"A", 1, 0x41},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xC3\xA9z", 2, 0xE9},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xE2\x80\xAE", 3, 0x202E},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEF\xBF\xBD", 3, 0xFFFD},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      // Overlong forms, surrogates, beyond U+10FFFF, stray and cut bytes.
      {"\xC0\x80", 0, kUntouched},
      {"\xC1\xBF", 0, kUntouched},
      {"\xE0\x9F\xBF", 0, kUntouched},
      {"\xED\xA0\x80", 0, kUntouched},
      {"\xF0\x8F\xBF\xBF", 0, kUntouched},
      {"\xF4\x90\x80\x80", 0, kUntouched},
      {"\xF5\x80\x80\x80", 0, kUntouched},
      {"\x80", 0, kUntouched},
      {"\xE2\x80", 0, kUntouched},
      {"\xE2(\xAE", 0, kUntouched},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    uint32_t code_point = kUntouched;
    // decodeUtf8At and validUtf8At must agree on the length in every case.
    EXPECT_EQ(decodeUtf8At(c.bytes, 0, &code_point), c.length);
    EXPECT_EQ(code_point, c.code_point);
    EXPECT_EQ(validUtf8At(c.bytes, 0), c.length);
  }
  // A sequence in the middle, and one cut by the end of the view.
  uint32_t code_point = 0;
  EXPECT_EQ(decodeUtf8At("ab\xC3\xA9", 2, &code_point), 2u);
  EXPECT_EQ(code_point, 0xE9u);
  // The view holds only one byte, which cuts the two-byte sequence, so nothing is decoded even
  // though the backing literal has the second byte.
  EXPECT_EQ(decodeUtf8At(std::string_view("\xC3\xA9", 1), 0, &code_point), 0u);
}

TEST(Common, CutCodePoints) {
  // The limit counts code points; when the text has exactly that many, it comes back whole.
  EXPECT_EQ(cutCodePoints("abcdef", 3), "abc");
  EXPECT_EQ(cutCodePoints("abc", 3), "abc");
  // Two-, three- and four-byte characters are never split.
  EXPECT_EQ(cutCodePoints("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", 3),
            "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // A limit of 1 keeps only the first two-byte character, which shows that the count is in code
  // points, not bytes.
  EXPECT_EQ(cutCodePoints("\xC3\xA9\xC3\xA9", 1), "\xC3\xA9");
}

TEST(Common, Patterns) {
  EXPECT_EQ(stripScheme("https://h/p"), "h/p");
  EXPECT_EQ(stripScheme("http://h"), "h");
  // The scheme match is case-sensitive and anchored at the start, so an upper-case scheme or a
  // leading word leaves the URL as it is.
  EXPECT_EQ(stripScheme("HTTPS://h"), "HTTPS://h");
  EXPECT_EQ(stripScheme("x https://h"), "x https://h");
  // A vertical tab is not among the removed blanks, so it survives.
  EXPECT_EQ(removeBlanks(" a\tl\nl\ro\fw\v"), "allow\v");
}

}  // namespace
}  // namespace winhook

namespace winhook {
namespace {

// Drive and UNC paths gain the prefix, with "/" turned into "\". Prefixed, device, relative,
// drive-relative, rooted and dot-element paths stay as given. Names that only begin with dots,
// such as "..b", are not dot elements.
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
  // A path past 260 characters takes the same plain prefix, so length does not change the result.
  EXPECT_EQ(extendedLengthPath(deep), "\\\\?\\" + deep);
}

}  // namespace
}  // namespace winhook
