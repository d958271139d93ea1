/*
 * Tests parseEventRecord on record texts the host could send, and on malformed ones. A text that
 * is not exactly one JSON object gives every default. Within a valid object, cwd takes any string
 * and reads empty otherwise, while tool_name and session_id keep their defaults unless given a
 * non-empty string. tool_input is kept as raw text. Other cases pin down UTF-8 repair, escape
 * handling, number syntax and the nesting limit.
 */
#include "hook/hook.h"

#include <gtest/gtest.h>

namespace winhook {
namespace {

using namespace std::string_literals;

// Each case holds the raw record text and the four member values expected after parsing.
struct RecordCase {
  const char* label;
  std::string text;
  std::string cwd, tool, input, session;
};

// The event record as the host could send it, and what each member reads as.
TEST(EventRecord, MembersAndDefaults) {
  // These are the defaults EventRecord starts with, which parsing keeps for absent, empty or
  // mistyped members.
  const std::string D = "default", U = "unknown", E = "{}";
  // A leading byte-order mark, a vertical tab, trailing text or a second object rejects the whole
  // record. In a duplicate member the last one counts even when it has the wrong type. Invalid
  // UTF-8 and lone surrogates become replacement characters, while a raw control byte rejects the
  // record.
  const RecordCase cases[] = {
      {"empty input", "", "", U, E, D},
      {"white space only", " \n", "", U, E, D},
      {"full record",
       R"({"cwd":"/w","tool_name":"Bash","tool_input":{"command":"ls"},"session_id":"s1"})", "/w",
       "Bash", R"({"command":"ls"})", "s1"},
      {"json white space around", "\r\n\t {\"cwd\":\"/a\"} \n", "/a", U, E, D},
      {"byte-order mark first", "\xEF\xBB\xBF{\"cwd\":\"/a\"}", "", U, E, D},
      {"second object after", R"({"cwd":"/a"}{"cwd":"/b"})", "", U, E, D},
      {"trailing text", R"({"cwd":"/a"} x)", "", U, E, D},
      {"not an object", R"(["cwd","/a"])", "", U, E, D},
      {"truncated", R"({"cwd":"/a")", "", U, E, D},
      {"vertical tab is no json space", "\v{\"cwd\":\"/a\"}", "", U, E, D},
      {"duplicate: last counts", R"({"cwd":"/a","cwd":"/b"})", "/b", U, E, D},
      {"duplicate of wrong type: last counts", R"({"cwd":"/a","cwd":5})", "", U, E, D},
      {"names are case-sensitive", R"({"CWD":"/a","Session_id":"x"})", "", U, E, D},
      {"escaped name", R"({"c\u0077d":"/a"})", "/a", U, E, D},
      {"session null", R"({"session_id":null})", "", U, E, D},
      {"session number", R"({"session_id":42})", "", U, E, D},
      {"session empty", R"({"session_id":""})", "", U, E, D},
      {"tool empty", R"({"tool_name":""})", "", U, E, D},
      {"tool not a string", R"({"tool_name":["Bash"]})", "", U, E, D},
      {"tool input string", R"({"tool_input":"ls -l"})", "", U, R"("ls -l")", D},
      {"tool input array", R"({"tool_input":[1, 2]})", "", U, "[1, 2]", D},
      {"tool input null", R"({"tool_input":null})", "", U, "null", D},
      {"tool input keeps white space", "{\"tool_input\":{ \"a\" :\t[ 1 ,2 ] }\n}", "", U,
       "{ \"a\" :\t[ 1 ,2 ] }", D},
      {"huge number kept raw", R"({"tool_input":{"n":1e999,"command":"ls"},"cwd":"/x"})", "/x", U,
       R"({"n":1e999,"command":"ls"})", D},
      {"escapes resolved", R"({"cwd":"C:\\a\tb\/c\"d"})", "C:\\a\tb/c\"d", U, E, D},
      {"invalid utf-8 byte",
       "{\"cwd\":\"a\xFF"
       "b\"}",
       "a\xEF\xBF\xBD"
       "b",
       U, E, D},
      {"truncated utf-8 sequence", "{\"cwd\":\"\xE2\x82\"}", "\xEF\xBF\xBD\xEF\xBF\xBD", U, E, D},
      {"overlong utf-8", "{\"cwd\":\"\xC0\xAF\"}", "\xEF\xBF\xBD\xEF\xBF\xBD", U, E, D},
      {"encoded surrogate", "{\"cwd\":\"\xED\xA0\x80\"}", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", U,
       E, D},
      {"valid utf-8 kept", "{\"cwd\":\"\xC3\xA9\xF0\x9F\x98\x80\"}", "\xC3\xA9\xF0\x9F\x98\x80", U,
       E, D},
      {"lone high surrogate", R"({"cwd":"a\ud800b"})",
       "a\xEF\xBF\xBD"
       "b",
       U, E, D},
      {"lone low surrogate", R"({"cwd":"\udc00"})", "\xEF\xBF\xBD", U, E, D},
      {"high then escaped non-low", R"({"cwd":"\ud800\u0041"})",
       "\xEF\xBF\xBD"
       "A",
       U, E, D},
      {"two highs", R"({"cwd":"\ud800\ud83d\ude00"})", "\xEF\xBF\xBD\xF0\x9F\x98\x80", U, E, D},
      {"surrogate pair", R"({"cwd":"\ud83d\ude00"})", "\xF0\x9F\x98\x80", U, E, D},
      {"escaped nul", R"({"cwd":"a\u0000b"})", "a\0b"s, U, E, D},
      {"raw control byte", "{\"cwd\":\"a\x01\"}", "", U, E, D},
      {"raw nul byte", "{\"cwd\":\"a\0\"}"s, "", U, E, D},
      {"bad escape", R"({"cwd":"\x"})", "", U, E, D},
      {"short unicode escape", R"({"cwd":"\u12"})", "", U, E, D},
      {"leading zero number", R"({"n":01})", "", U, E, D},
      {"number forms", R"({"a":-0.5e+3,"b":0,"c":1E2,"cwd":"/n"})", "/n", U, E, D},
      {"bare minus", R"({"n":-})", "", U, E, D},
      {"trailing comma", R"({"cwd":"/a",})", "", U, E, D},
      {"literal misspelt", R"({"n":nul,"cwd":"/a"})", "", U, E, D},
      {"single quotes", "{'cwd':'/a'}", "", U, E, D},
  };
  // SCOPED_TRACE adds the case label to each failed expectation.
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.label);
    EventRecord r = parseEventRecord(c.text);
    EXPECT_EQ(r.cwd, c.cwd);
    EXPECT_EQ(r.tool_name, c.tool);
    EXPECT_EQ(r.tool_input_text, c.input);
    EXPECT_EQ(r.session_id, c.session);
  }
}

// depth must be at least 1, since depth - 1 is an unsigned count.
std::string nested(size_t depth) {
  // An object holding depth-1 levels of arrays: depth containers in all.
  return "{\"cwd\":\"/d\",\"x\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(EventRecord, NestingLimit) {
  // Exactly kMaxDepth containers still parse. One more rejects the whole record, so even the
  // shallow cwd member reads empty.
  EXPECT_EQ(parseEventRecord(nested(json::kMaxDepth)).cwd, "/d");
  EXPECT_EQ(parseEventRecord(nested(json::kMaxDepth + 1)).cwd, "");
  // Deep nesting of objects counts the same way.
  std::string objects = "{\"cwd\":\"/d\",\"x\":";
  // The outer object plus kMaxDepth - 1 nested objects make kMaxDepth in all, closed by the
  // matching braces on the next line.
  for (size_t i = 1; i < json::kMaxDepth; ++i) objects += "{\"k\":";
  objects += "1" + std::string(json::kMaxDepth - 1, '}') + "}";
  EXPECT_EQ(parseEventRecord(objects).cwd, "/d");
}

// Far beyond kMaxDepth, both unclosed brackets and balanced brackets inside an object give the
// default record.
TEST(EventRecord, MillionOpenBracketsGiveDefaults) {
  EventRecord r = parseEventRecord(std::string(1000000, '['));
  EXPECT_EQ(r.tool_name, "unknown");
  r = parseEventRecord("{\"a\":" + std::string(1000000, '[') + std::string(1000000, ']') + "}");
  EXPECT_EQ(r.tool_name, "unknown");
}

}  // namespace
}  // namespace winhook
