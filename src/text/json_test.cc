/*
 * Tests the JSON reader and writer against literal texts. It covers which values count as strings,
 * the last-wins rule for repeated names, case-insensitive lookup, compacting, string escaping, and
 * array elements and member keys as views into the parsed text. Each test builds its own Members,
 * and the tests share nothing.
 */
#include "text/json.h"

#include <gtest/gtest.h>

namespace winhook {
namespace {

using namespace std::string_literals;

TEST(Json, ToolInputMapReadsStringsOnly) {
  json::Members m;
  // A number beyond double range still parses, because numbers are only skipped. String lookups
  // then reject every non-string value, and the repeated t takes its last value, 7.
  ASSERT_TRUE(json::parseObject(
      R"({"command":"ls","n":1e999,"o":{"command":"x"},"s":null,"t":"a","t":7})", &m));
  EXPECT_EQ(json::stringMember(m, "command"), "ls");
  EXPECT_EQ(json::stringMember(m, "n"), "");
  EXPECT_EQ(json::stringMember(m, "o"), "");
  EXPECT_EQ(json::stringMember(m, "s"), "");
  EXPECT_EQ(json::stringMember(m, "t"), "");
  EXPECT_EQ(json::stringMember(m, "missing"), "");
  // A top-level string is not an object, and the failed parse leaves the members empty.
  EXPECT_FALSE(json::parseObject("\"text\"", &m));
  EXPECT_TRUE(m.empty());
}

TEST(Json, LastMemberOfAName) {
  json::Members m;
  const std::string text = R"({"a":1,"b":"x","a":[2],"A":3,"a\u0062":4})";
  ASSERT_TRUE(json::parseObject(text, &m));
  const struct {
    const char* name;
    const char* raw;  // nullptr: no member of that name
  } cases[] = {{"a", "[2]"}, {"b", "\"x\""}, {"A", "3"},
               {"ab", "4"},  {"c", nullptr}, {"", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Member* member = json::lastMember(m, c.name);
    std::string_view raw;
    EXPECT_EQ(json::rawMember(m, c.name, &raw), c.raw != nullptr);
    if (!c.raw) {
      EXPECT_EQ(member, nullptr);
      continue;
    }
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->raw, c.raw);
    EXPECT_EQ(raw, c.raw);
    // The member itself, whose key's view points at the last such key.
    EXPECT_EQ(member->key.data(), text.data() + text.rfind(member->key));
  }
  EXPECT_EQ(json::stringMember(m, "b"), "x");
  EXPECT_EQ(json::stringMember(m, "a"), "");  // the last "a" holds no string
}

TEST(Json, AnyCaseMemberTakesLastString) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({"id":"a"})", "a"},        {R"({"ID":"a"})", "a"}, {R"({"Id":"a","iD":"b"})", "b"},
      {R"({"id":"a","ID":5})", "a"}, {R"({"id":7})", ""},    {R"({"idx":"a"})", ""},
      {R"({"\u0049d":"a"})", "a"},
  };
  for (const auto& c : cases) {
    json::Members m;
    ASSERT_TRUE(json::parseObject(c.text, &m)) << c.text;
    EXPECT_EQ(json::stringMemberAnyCase(m, "id"), c.want) << c.text;
  }
}

TEST(Json, CompactRemovesSpaceOutsideStringsAndEscapesHtml) {
  EXPECT_EQ(json::compact("{ \"a b\" : [ 1 , \"<x> & y\" ] ,\n\"c\":\t\"\\\" }\" }"),
            "{\"a b\":[1,\"\\u003cx\\u003e \\u0026 y\"],\"c\":\"\\\" }\"}");
  // Its own escapes and other bytes stay; U+2028/U+2029 are escaped.
  EXPECT_EQ(json::compact("\"\\u003c\\\\ \xE2\x80\xA8\xE2\x80\xA9 \xFF\""),
            "\"\\u003c\\\\ \\u2028\\u2029 \xFF\"");
  EXPECT_EQ(json::compact("null"), "null");
}

TEST(Json, AppendStringEscapes) {
  std::string out;
  json::appendString(&out, "q\"b\\/\b\f\n\r\t\x01\x1f\x7f<>&\0"s);
  // A slash is written unescaped and DEL stays a raw byte. The final zero byte is escaped because
  // the std::string literal keeps it.
  EXPECT_EQ(out, "\"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u003c\\u003e\\u0026\\u0000\"");
  out.clear();
  json::appendString(&out, "\xE2\x80\xA8\xE2\x80\xA9\xC3\xA9\xFF\xE2\x82");
  EXPECT_EQ(out, "\"\\u2028\\u2029\xC3\xA9\\ufffd\\ufffd\\ufffd\"");
}

TEST(Json, ArraysAndMemberKeysAsViewsIntoTheText) {
  std::vector<std::string_view> elements;
  const std::string text = " [1, {\"a\": [2]} ,\"x\"] ";
  ASSERT_TRUE(json::parseArray(text, &elements));
  EXPECT_EQ(elements, (std::vector<std::string_view>{"1", "{\"a\": [2]}", "\"x\""}));
  // Elements are views into the text: the object starts five bytes in, after the space, the
  // bracket, the 1, the comma and another space.
  EXPECT_EQ(elements[1].data(), text.data() + 5);
  EXPECT_TRUE(json::parseArray("[]", &elements));
  EXPECT_TRUE(elements.empty());
  // Each bad text fails and leaves no elements, including an object where an array is wanted.
  for (const char* bad : {"", "[", "[1,]", "[1 2]", "[1] x", "{}", "[,1]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(json::parseArray(bad, &elements));
    EXPECT_TRUE(elements.empty());
  }
  json::Members members;
  const std::string object = R"({"a\u0062" : 1})";
  ASSERT_TRUE(json::parseObject(object, &members));
  EXPECT_EQ(members[0].name, "ab");
  // The key keeps the escape as written and points into the object text just after the brace.
  EXPECT_EQ(members[0].key, R"("a\u0062")");
  EXPECT_EQ(members[0].key.data(), object.data() + 1);
}

}  // namespace
}  // namespace winhook
