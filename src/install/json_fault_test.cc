/*
 * Checks the fault locator against the reader. Line and column counting comes first. Then comes a
 * table of texts where parseObject's verdict must match whether jsonFault is empty, and each fault
 * must begin with the expected text. Only that leading part of each message is compared, so the
 * position and the start of the reason are fixed while the rest of the wording may change.
 */
#include "install/json_fault.h"

#include <gtest/gtest.h>

#include <string>

#include "text/json.h"

namespace winhook {
namespace {

TEST(JsonFault, CountsLinesAndCharacters) {
  struct {
    const char* text;
    size_t at;
    const char* want;
  } cases[] = {
      {"{}", 0, "line 1, column 1"},
      {"ab\ncd", 4, "line 2, column 2"},
      {"a\r\nb", 3, "line 2, column 1"},  // CR is a character, LF ends the line
      {"\xC3\xA9\xE2\x82\xAC"
       "x",
       5, "line 1, column 3"},         // two characters of five bytes
      {"ab", 99, "line 1, column 3"},  // past the end: the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(panel::lineAndColumn(c.text, c.at), c.want);
  }
}

// Each text, and whether the reader takes it: the locator must agree, and
// name the first fault where the text has one.
TEST(JsonFault, FindsAFaultExactlyWhereTheReaderRefuses) {
  // The object is one level, so kMaxDepth - 1 brackets reach the limit exactly. too_deep adds one
  // more, and the 6 bytes of "{\"a\": " plus the brackets before it put the refused one at column
  // 10006.
  const std::string deepest = "{\"a\": " + std::string(json::kMaxDepth - 1, '[') +
                              std::string(json::kMaxDepth - 1, ']') + "}";
  const std::string too_deep =
      "{\"a\": " + std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']') + "}";
  struct {
    const char* label;
    std::string text;
    std::string fault;  // empty: JSON
  } cases[] = {
      {"an empty object", "{}", ""},
      {"every kind of value", " {\"a\": [1, -0.5e+3, 0, true, false, null, \"\\u00e9\\n\", {}]} \n",
       ""},
      {"raw bytes in a string", "{\"\xFF\x7F\": 1}", ""},
      {"as deep as the reader goes", deepest, ""},
      {"deeper", too_deep, "line 1, column 10006: nested more than 10000 levels deep"},
      {"nothing", " \n", "line 2, column 1: the file holds no value"},
      {"a leading zero", "{\"a\": 01}", "line 1, column 7: a number JSON cannot read"},
      {"a minus alone", "{\"a\": -}", "line 1, column 7: a number JSON cannot read"},
      {"no fraction digits", "{\"a\": 1.}", "line 1, column 7: a number JSON cannot read"},
      {"no exponent digits", "{\"a\": 1e+}", "line 1, column 7: a number JSON cannot read"},
      {"a word run on", "{\"a\": truer}", "line 1, column 7: the word \"truer\""},
      {"a short \\u", "{\"a\": \"\\u123x\"}",
       "line 1, column 8: \\u needs four hexadecimal digits"},
      {"a tab in a string", "{\"a\": \"\t\"}", "line 1, column 8: a control character"},
      {"cut after a backslash", "{\"a\": \"\\",
       "line 1, column 7: the file ends inside the string"},
      {"a slash alone", "{\"a\": /}", "line 1, column 7: \"/\" where a value belongs"},
      {"an empty member", "{\"a\": }", "line 1, column 7: \"}\" where a value belongs"},
      {"a byte shown by value", "{\"a\": \x01}", "line 1, column 7: the byte 0x01 where a value"},
      {"a top value no object", "\"a\"", "line 1, column 1: a string where the settings object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    json::Members members;
    // The reader must accept exactly the texts whose expected fault is empty.
    EXPECT_EQ(json::parseObject(c.text, &members), c.fault.empty());
    const std::string fault = panel::jsonFault(c.text);
    // Only the expected part is compared, e.g. "the word \"truer\"" leaves the rest of that
    // message out.
    EXPECT_EQ(fault.substr(0, c.fault.size()), c.fault);
    // An empty expected fault would match any message on the line above, so emptiness is checked
    // on its own.
    EXPECT_EQ(fault.empty(), c.fault.empty()) << fault;
  }
}

}  // namespace
}  // namespace winhook
