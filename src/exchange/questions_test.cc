// The question and plan formats: which inputs are relayed, which answer
// objects are valid, and the exact lines the host is given.
#include "exchange/questions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/host_protocol.h"
#include "support/question_inputs.h"
#include "text/json.h"

namespace winhook {
namespace {

using namespace std::string_literals;

// The host's first question, as it sends it (white space and all) and as
// the answer must echo it.
const char kDatabaseInput[] = R"({
  "questions": [
    {
      "question": "Which database should we use?",
      "header": "Database",
      "options": [
        {"label": "SQLite", "description": "embedded"},
        {"label": "Postgres", "description": "server"}
      ],
      "multiSelect": false
    }
  ]
})";

// A multi-select question of three options and a single-select one of two.
const char kTwoInput[] = R"({"questions": [
  {"question": "Which checks?", "header": "Checks", "multiSelect": true,
   "options": [{"label": "Lint", "description": "style"},
               {"label": "Types", "description": "the type checker"},
               {"label": "Tests", "description": "unit tests"}]},
  {"question": "Ship when?", "header": "Ship", "multiSelect": false,
   "options": [{"label": "Today", "description": "now"},
               {"label": "Monday", "description": "next week"}]}
]})";

// The fixed bytes of every allow line up to where updatedInput's value begins; twoLine and
// KeysKeepBytesDecodingWouldChange append the echoed input right after it, so the golden lines pin
// the exact head the hook writes.
const char kAllowHead[] =
    R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedInput":)";

// The line for kTwoInput with the given "answers" object's members.
std::string twoLine(const std::string& answers) {
  // test::kChecksAndShip is kTwoInput compacted, as SetReadForDisplay asserts against set.input;
  // its closing brace is dropped so the "answers" member can be added inside the echoed object.
  std::string compact = test::kChecksAndShip;
  compact.pop_back();
  // The five closing braces close, in turn, the answers object, updatedInput, decision,
  // hookSpecificOutput and the whole line, which ends in its single line feed.
  return kAllowHead + compact + ",\"answers\":{" + answers + "}}}}}\n";
}

// Records a failure without stopping the test when the input is refused; the set then comes back
// empty, so later expectations on it fail as well rather than passing by accident.
QuestionSet mustParse(std::string_view input) {
  QuestionSet set;
  EXPECT_TRUE(parseQuestionSet(input, &set)) << input;
  return set;
}

// A structural form of a JSON value: white space gone, strings and names
// decoded, so two texts compare equal exactly when they read the same.
std::string canonical(std::string_view raw) {
  while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\n')) raw.remove_prefix(1);
  // Recursion works on the value's first byte, so leading spaces and line feeds are skipped first;
  // member order and duplicate names are kept as they stand, so an echo that reordered members
  // would not compare equal.
  std::string out;
  json::Members members;
  std::vector<std::string_view> elements;
  if (!raw.empty() && raw[0] == '{') {
    if (!json::parseObject(raw, &members)) return "<bad object>";
    out = "{";
    for (const json::Member& m : members) {
      json::appendString(&out, m.name);
      // Each member and element is followed by a comma, the last included; both sides of a
      // comparison get the same trailing comma, so it never causes a mismatch.
      out += ":" + canonical(m.raw) + ",";
    }
    return out + "}";
  }
  if (!raw.empty() && raw[0] == '[') {
    if (!json::parseArray(raw, &elements)) return "<bad array>";
    out = "[";
    for (std::string_view e : elements) out += canonical(e) + ",";
    return out + "]";
  }
  if (!raw.empty() && raw[0] == '"') {
    json::appendString(&out, json::decodeString(raw));
    return out;
  }
  // Numbers, true, false and null are returned as their text, so 2.5e3 and 2500 would not compare
  // equal; the echo is expected to keep such tokens byte for byte.
  return std::string(raw);
}

// The raw text of a member of the object text; fails the test when absent.
std::string_view memberOf(std::string_view object, std::string_view name) {
  // On a parse failure or a missing name a failure is added but the test goes on with whatever raw
  // holds, so a later expectation reports the mismatch.
  json::Members members;
  std::string_view raw;
  if (!json::parseObject(object, &members) || !json::rawMember(members, name, &raw))
    ADD_FAILURE() << "no " << name << " in " << object;
  return raw;
}

// The updatedInput of an allow line, checked to be one line first.
std::string_view updatedInput(const std::string& line) {
  // find returns the first line feed, which equals size() - 1 only when the one feed is the last
  // byte; the feed is then dropped so the text parses as a bare object.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  std::string_view text = line;
  text.remove_suffix(1);
  // Walks the same nesting that kAllowHead writes: hookSpecificOutput, then decision, then
  // updatedInput.
  return memberOf(memberOf(memberOf(text, "hookSpecificOutput"), "decision"), "updatedInput");
}

// Compares whole host lines byte for byte; database_line shows that compaction drops the input's
// white space while keeping its member order ("options" before "multiSelect", as sent), and that
// "answers" goes just before the echo's closing brace, with option index 1 giving "Postgres".
TEST(Questions, GoldenLines) {
  const std::string database_line =
      R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedInput":{"questions":[{"question":"Which database should we use?","header":"Database","options":[{"label":"SQLite","description":"embedded"},{"label":"Postgres","description":"server"}],"multiSelect":false}],"answers":{"Which database should we use?":"Postgres"}}}}})"
      "\n";
  // In "picked out of order" the options [2,0] name Tests and Lint, but labels are joined in
  // option order, so the value is "Lint, Tests"; [1,2,0] gives "Lint, Types, Tests". The spaced
  // case puts "answers" before "decision" and trims " \t only lint \n" to "only lint"; a deny
  // ignores an "answers" member even of the wrong type.
  const struct {
    const char* label;
    const char* input;
    std::string answer;
    std::string want;
  } cases[] = {
      {"one question", kDatabaseInput, R"({"decision":"answer","answers":[{"options":[1]}]})",
       database_line},
      {"labels and own words", kTwoInput,
       R"({"decision":"answer","answers":[{"options":[0,1]},{"text":"Friday after the release"}]})",
       twoLine(R"("Which checks?":"Lint, Types","Ship when?":"Friday after the release")")},
      // Joined in option order, however the user picked them.
      {"picked out of order", kTwoInput,
       R"({"decision":"answer","answers":[{"options":[2,0]},{"options":[1]}]})",
       twoLine(R"("Which checks?":"Lint, Tests","Ship when?":"Monday")")},
      {"all three", kTwoInput,
       R"({"decision":"answer","answers":[{"options":[1,2,0]},{"options":[0]}]})",
       twoLine(R"("Which checks?":"Lint, Types, Tests","Ship when?":"Today")")},
      {"words trimmed, file spaced", kTwoInput,
       " {\n \"answers\" : [ {\"text\":\" \\t only lint \\n\"} , { \"options\" : [ 0 ] } ],"
       " \"decision\" : \"answer\" }\n",
       twoLine(R"("Which checks?":"only lint","Ship when?":"Today")")},
      {"unknown members ignored", kTwoInput,
       R"({"decision":"answer","v":2,"answers":[{"options":[0],"note":"x"},{"text":"soon","why":[1]}]})",
       twoLine(R"("Which checks?":"Lint","Ship when?":"soon")")},
      {"declined", kTwoInput, R"({"decision":"deny"})", std::string(kFixedDenyLine)},
      {"declined, answers aside", kDatabaseInput, R"({"decision":"deny","answers":7})",
       std::string(kFixedDenyLine)},
  };
  // Each case goes through the text overload of questionHostLine, which reads the answer object
  // against the parsed set and builds the line in one call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const QuestionSet set = mustParse(c.input);
    EXPECT_EQ(questionHostLine(set, c.answer), c.want);
  }
}

// Decoded fields serve display while raw_text and raw_label keep the JSON token with its quotes,
// which is what the host line reuses as the answer's key and value.
TEST(Questions, SetReadForDisplay) {
  const QuestionSet set = mustParse(kTwoInput);
  EXPECT_EQ(set.input, test::kChecksAndShip);
  ASSERT_EQ(set.questions.size(), 2u);
  const Question& checks = set.questions[0];
  EXPECT_EQ(checks.header, "Checks");
  EXPECT_EQ(checks.text, "Which checks?");
  EXPECT_EQ(checks.raw_text, "\"Which checks?\"");
  EXPECT_TRUE(checks.multi_select);
  ASSERT_EQ(checks.options.size(), 3u);
  EXPECT_EQ(checks.options[1].label, "Types");
  EXPECT_EQ(checks.options[1].description, "the type checker");
  EXPECT_EQ(checks.options[1].raw_label, "\"Types\"");
  EXPECT_FALSE(set.questions[1].multi_select);
  EXPECT_EQ(set.questions[1].options.size(), 2u);
}

// The echo is the input itself, and each key is the echoed question's own
// token, even where compaction rewrote it or decoding would.
TEST(Questions, EchoReadsAsTheInput) {
  // keys are the question tokens as the echo holds them, after compaction's rewriting (HTML
  // characters and raw U+2028 turned into escapes); values are the decoded first labels, since
  // every case answers option 0.
  const struct {
    const char* label;
    std::string input;
    std::vector<std::string> keys;    // raw, as the echo holds them
    std::vector<std::string> values;  // decoded
  } cases[] = {
      {"white space and other members",
       R"({ "intro" : { "a" : [ 1 , 2.5e3 , null , true ] } , "questions" : [ { "question" : "Q?" ,
          "header" : "" , "multiSelect" : false , "options" : [ { "label" : "A" , "description" : "a" , "x" : {} } ,
          { "label" : "B" , "description" : "b" } ] , "extra" : "kept" } ] , "z" : "last" })",
       {R"("Q?")"},
       {"A"}},
      {"HTML characters escaped by the echo",
       R"({"questions":[{"question":"Use <b> & \u2028?","header":"h","multiSelect":false,)"
       R"("options":[{"label":"<yes>","description":"a&b"},{"label":"no","description":"n"}]}]})",
       {R"("Use \u003cb\u003e \u0026 \u2028?")"},
       {"<yes>"}},
      {"raw U+2028 escaped by the echo",
       "{\"questions\":[{\"question\":\"line\xE2\x80\xA8sep\",\"header\":\"h\",\"multiSelect\":"
       "false,\"options\":[{\"label\":\"y\xE2\x80\xA9\",\"description\":\"a\"},"
       "{\"label\":\"n\",\"description\":\"n\"}]}]}",
       {R"("line\u2028sep")"},
       {"y\xE2\x80\xA9"}},
      {"escapes kept as sent",
       R"({"questions":[{"question":"\u0057hy \"so\"\t\/ \ud83d\ude00?","header":"h","multiSelect":false,)"
       R"("options":[{"label":"\u004fk","description":"a"},{"label":"n","description":"n"}]}]})",
       {R"("\u0057hy \"so\"\t\/ \ud83d\ude00?")"},
       {"Ok"}},
  };
  // Each input has one question, so the answer object gives one element, choosing option 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const QuestionSet set = mustParse(c.input);
    const std::string line =
        questionHostLine(set, R"({"decision":"answer","answers":[{"options":[0]}]})");
    const std::string_view echo = updatedInput(line);
    json::Members echoed;
    ASSERT_TRUE(json::parseObject(echo, &echoed));
    ASSERT_FALSE(echoed.empty());
    ASSERT_EQ(echoed.back().name, "answers");
    // Without the added member, the echo reads exactly as the input.
    std::string rest(echo.substr(0, static_cast<size_t>(echoed.back().key.data() - echo.data())));
    rest.back() = '}';
    // canonical decodes every string, so escapes added by compaction do not count; only structure,
    // order and decoded content must match.
    EXPECT_EQ(canonical(rest), canonical(c.input));
    json::Members answers;
    ASSERT_TRUE(json::parseObject(echoed.back().raw, &answers));
    ASSERT_EQ(answers.size(), c.keys.size());
    for (size_t k = 0; k < answers.size(); ++k) {
      EXPECT_EQ(answers[k].key, c.keys[k]);
      EXPECT_NE(rest.find("\"question\":" + c.keys[k]), std::string::npos);
      EXPECT_EQ(json::decodeString(answers[k].raw), c.values[k]);
    }
  }
}

TEST(Questions, KeysKeepBytesDecodingWouldChange) {
  // An invalid byte and a lone surrogate, in a question and in a label.
  const std::string input =
      "{\"questions\":[{\"question\":\"Caf\xE9 \\ud800?\",\"header\":\"h\",\"multiSelect\":true,"
      "\"options\":[{\"label\":\"a\xFF\",\"description\":\"d\"},"
      "{\"label\":\"\\udc00b\",\"description\":\"d\"}]}]}";
  const QuestionSet set = mustParse(input);
  ASSERT_EQ(set.questions.size(), 1u);
  EXPECT_EQ(set.questions[0].text, "Caf\xEF\xBF\xBD \xEF\xBF\xBD?");  // shown with U+FFFD
  const std::string line =
      questionHostLine(set, R"({"decision":"answer","answers":[{"options":[1,0]}]})");
  EXPECT_EQ(line, kAllowHead + input.substr(0, input.size() - 1) +
                      ",\"answers\":{\"Caf\xE9 \\ud800?\":\"a\xFF, \\udc00b\"}}}}}\n");
  // Still one line the hook's own reader takes whole.
  json::Members members;
  // Even with those bytes, the line holds one feed at its end and parses as a JSON object, feed
  // included.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_TRUE(json::parseObject(line, &members));
}

TEST(Questions, OwnWordsAreEscaped) {
  const struct {
    const char* label;
    std::string words;  // as the answer object's string holds them
    std::string want;   // the answer's value in the line
  } cases[] = {
      {"quotes and backslash", R"(say \"hi\" \\ there)", R"("say \"hi\" \\ there")"},
      {"control characters", R"(a\nb\u0001c\u001f\td)", R"("a\nb\u0001c\u001f\td")"},
      {"HTML characters", R"(<script>&</script>)",
       R"("\u003cscript\u003e\u0026\u003c/script\u003e")"},
      {"escaped HTML characters", R"(\u003c\u0026)", R"("\u003c\u0026")"},
      {"line separators",
       "a\xE2\x80\xA8"
       "b\\u2029c",
       R"("a\u2028b\u2029c")"},
      {"escapes decoded first", R"(\u0041\/\ud83d\ude00)", "\"A/\xF0\x9F\x98\x80\""},
      {"inner white space kept", R"(  two  \n  lines  )", R"("two  \n  lines")"},
  };
  // kDatabaseInput has one question, so each answer object has a single element holding the words.
  const QuestionSet set = mustParse(kDatabaseInput);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string line =
        questionHostLine(set, R"({"decision":"answer","answers":[{"text":")" + c.words + "\"}]}");
    const std::string_view answers = memberOf(updatedInput(line), "answers");
    // The "answers" object has the one member keyed by the question's raw token, and its value is
    // the re-encoded words.
    EXPECT_EQ(answers, "{\"Which database should we use?\":" + c.want + "}");
  }
}

// with() places optional members before "questions", question() and option() build one element
// each, and every other case changes the base in one place, so a refusal points at that one rule.
TEST(Questions, RefusedInputs) {
  // Each case is the base with one fault; the base itself is relayed.
  const std::string q1 =
      R"({"question":"One?","header":"h","multiSelect":false,"options":[{"label":"A","description":"a"},{"label":"B","description":"b"}]})";
  const std::string q2 =
      R"({"question":"Two?","header":"h","multiSelect":true,"options":[{"label":"A","description":"a"},{"label":"B","description":"b"}]})";
  auto with = [](const std::string& questions, const std::string& more = "") {
    return "{" + more + "\"questions\":[" + questions + "]}";
  };
  auto question = [](const std::string& text, const std::string& options,
                     const std::string& multi = "false") {
    return R"({"question":)" + text + R"(,"header":"h","multiSelect":)" + multi +
           R"(,"options":[)" + options + "]}";
  };
  const std::string ab = R"({"label":"A","description":"a"},{"label":"B","description":"b"})";
  auto option = [](const std::string& label, const std::string& description = "\"d\"") {
    return R"({"label":)" + label + R"(,"description":)" + description + "}";
  };
  // A valid input of exactly n bytes: the base padded with white space.
  auto padded = [&](size_t n) {
    std::string text = with(q1);
    text.insert(1, n - text.size(), ' ');
    return text;
  };
  // Notable bounds: "answers" is refused at the top level even escaped or null but allowed inside
  // a question; questions and labels are compared decoded, so an escaped repeat is a duplicate
  // while a case difference is not; a label holding ", " is refused but a bare comma passes; 20000
  // nested arrays are refused as too deep.
  const struct {
    const char* label;
    std::string input;
    bool relayed;
  } cases[] = {
      {"base", with(q1 + "," + q2), true},
      {"four questions",
       with(q1 + "," + q2 + "," + question("\"3\"", ab) + "," + question("\"4\"", ab)), true},
      {"four options", with(question("\"Q\"", ab + "," + option("\"C\"") + "," + option("\"D\""))),
       true},
      {"answers member", with(q1, R"("answers":{"One?":"A"},)"), false},
      {"answers member escaped", with(q1, R"("answ\u0065rs":{},)"), false},
      {"answers member null", with(q1, R"("answers":null,)"), false},
      {"answers only inside a question", with(R"({"answers":1,)" + q1.substr(1)), true},
      {"no questions", with(""), false},
      {"five questions",
       with(q1 + "," + q2 + "," + question("\"3\"", ab) + "," + question("\"4\"", ab) + "," +
            question("\"5\"", ab)),
       false},
      {"one option", with(question("\"Q\"", option("\"A\""))), false},
      {"five options",
       with(question("\"Q\"",
                     ab + "," + option("\"C\"") + "," + option("\"D\"") + "," + option("\"E\""))),
       false},
      {"same question twice", with(q1 + "," + q1), false},
      {"same question once escaped", with(q1 + "," + question(R"("\u004fne?")", ab)), false},
      {"questions differing in case", with(q1 + "," + question(R"("one?")", ab)), true},
      {"label with the separator",
       with(question("\"Q\"", option("\"A, B\"") + "," + option("\"C\""))), false},
      {"label with the separator escaped",
       with(question("\"Q\"", option(R"("A\u002c B")") + "," + option("\"C\""))), false},
      {"label with a comma alone",
       with(question("\"Q\"", option("\"A,B\"") + "," + option("\"C\""))), true},
      {"label twice", with(question("\"Q\"", option("\"A\"") + "," + option("\"A\""))), false},
      {"label twice once escaped",
       with(question("\"Q\"", option("\"A\"") + "," + option(R"("\u0041")"))), false},
      {"empty label", with(question("\"Q\"", option("\"\"") + "," + option("\"C\""))), false},
      {"empty description",
       with(question("\"Q\"", option("\"A\"", "\"\"") + "," + option("\"C\""))), false},
      {"label a number", with(question("\"Q\"", option("123") + "," + option("\"C\""))), false},
      {"label an array", with(question("\"Q\"", option("[\"A\"]") + "," + option("\"C\""))), false},
      {"description a number",
       with(question("\"Q\"", option("\"A\"", "123") + "," + option("\"C\""))), false},
      {"description missing", with(question("\"Q\"", R"({"label":"A"},)" + option("\"C\""))),
       false},
      {"option no object", with(question("\"Q\"", R"("A",)" + option("\"C\""))), false},
      {"question a number", with(question("7", ab)), false},
      {"question missing", with(R"({"header":"h","multiSelect":false,"options":[)" + ab + "]}"),
       false},
      {"header missing", with(R"({"question":"Q","multiSelect":false,"options":[)" + ab + "]}"),
       false},
      {"header null",
       with(R"({"question":"Q","header":null,"multiSelect":false,"options":[)" + ab + "]}"), false},
      {"multiSelect a string", with(question("\"Q\"", ab, "\"false\"")), false},
      {"multiSelect a number", with(question("\"Q\"", ab, "0")), false},
      {"multiSelect missing", with(R"({"question":"Q","header":"h","options":[)" + ab + "]}"),
       false},
      {"options an object",
       with(R"({"question":"Q","header":"h","multiSelect":false,"options":{}})"), false},
      {"questions an object", R"({"questions":{"question":"Q"}})", false},
      {"question no object", with("\"Q\""), false},
      {"last questions member counts", "{\"questions\":[" + q1 + "],\"questions\":7}", false},
      {"input an array", "[" + q1 + "]", false},
      {"invalid JSON", with(q1).substr(1), false},
      {"trailing text", with(q1) + "x", false},
      {"raw control character", with(question("\"Q\x01\"", ab)), false},
      {"too deep", with(q1, R"("x":)" + std::string(20000, '[') + std::string(20000, ']') + ","),
       false},
      {"at the size bound", padded(kQuestionInputLimit), true},
      {"over the size bound", padded(kQuestionInputLimit + 1), false},
      // Compaction writes each "<" as six bytes.
      {"compacted over the size bound",
       with(question("\"Q\"", option("\"A\"", "\"" + std::string(11000, '<') + "\"") + "," +
                                  option("\"B\""))),
       false},
  };
  // Only the boolean result is checked; a refused input leaves set unspecified.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QuestionSet set;
    EXPECT_EQ(parseQuestionSet(c.input, &set), c.relayed);
  }
}

// Each answer is read against kTwoInput: a multi-select question of three options, then a
// single-select question of two.
TEST(Questions, InvalidAnswers) {
  const QuestionSet set = mustParse(kTwoInput);
  auto answers = [](const std::string& elements) {
    return R"({"decision":"answer","answers":[)" + elements + "]}";
  };
  const std::string full_words(kAnswerWordsLimit, 'x');
  // A valid answer of exactly n bytes.
  auto padded = [&](size_t n) {
    std::string text = answers(R"({"options":[0]},{"options":[1]})");
    text.insert(1, n - text.size(), ' ');
    return text;
  };
  const struct {
    const char* label;
    std::string answer;
    bool valid;
  } cases[] = {
      {"base", answers(R"({"options":[0]},{"options":[1]})"), true},
      {"one element for two questions", answers(R"({"options":[0]})"), false},
      {"three elements", answers(R"({"options":[0]},{"options":[1]},{"options":[1]})"), false},
      {"no elements", answers(""), false},
      {"answers missing", R"({"decision":"answer"})", false},
      {"answers an object", R"({"decision":"answer","answers":{"0":{"options":[0]}}})", false},
      {"index not offered", answers(R"({"options":[3]},{"options":[1]})"), false},
      {"index not offered, single", answers(R"({"options":[0]},{"options":[2]})"), false},
      {"negative index", answers(R"({"options":[-1]},{"options":[1]})"), false},
      {"negative zero", answers(R"({"options":[-0]},{"options":[1]})"), false},
      {"fractional index", answers(R"({"options":[0.5]},{"options":[1]})"), false},
      {"integral fraction", answers(R"({"options":[1.0]},{"options":[1]})"), false},
      {"exponent", answers(R"({"options":[1e0]},{"options":[1]})"), false},
      {"huge index", answers(R"({"options":[18446744073709551616]},{"options":[1]})"), false},
      {"index a string", answers(R"({"options":["0"]},{"options":[1]})"), false},
      {"index null", answers(R"({"options":[null]},{"options":[1]})"), false},
      {"index repeated", answers(R"({"options":[1,1]},{"options":[1]})"), false},
      {"two for a single-select", answers(R"({"options":[0,1]},{"options":[0,1]})"), false},
      {"none chosen", answers(R"({"options":[]},{"options":[1]})"), false},
      {"options a number", answers(R"({"options":0},{"options":[1]})"), false},
      {"options and text", answers(R"({"options":[0],"text":"x"},{"options":[1]})"), false},
      {"neither", answers(R"({},{"options":[1]})"), false},
      {"element no object", answers(R"([0],{"options":[1]})"), false},
      {"text empty", answers(R"({"text":""},{"options":[1]})"), false},
      {"text blank", answers(R"({"text":" \t\n\u00a0\u3000"},{"options":[1]})"), false},
      {"text a number", answers(R"({"text":5},{"options":[1]})"), false},
      {"text null", answers(R"({"text":null},{"options":[1]})"), false},
      {"text lone high surrogate", answers(R"({"text":"a\ud800"},{"options":[1]})"), false},
      {"text lone low surrogate", answers(R"({"text":"\udc00a"},{"options":[1]})"), false},
      {"text surrogates reversed", answers(R"({"text":"\ude00\ud83d"},{"options":[1]})"), false},
      {"text surrogate pair", answers(R"({"text":"\ud83d\ude00"},{"options":[1]})"), true},
      {"text invalid byte", answers("{\"text\":\"a\xFF\"},{\"options\":[1]}"), false},
      {"text overlong form", answers("{\"text\":\"\xC0\xAF\"},{\"options\":[1]}"), false},
      {"text an escaped backslash-u", answers(R"({"text":"\\ud800"},{"options":[1]})"), true},
      // The bound counts decoded bytes: each \" is one.
      {"escaped text at the words bound",
       [&] {
         // 4096 escaped quotes are 8192 bytes as written but 4096 decoded, exactly
         // kAnswerWordsLimit; the next case's 4097 are one over, and the bound applies to each
         // text separately.
         std::string t;
         for (size_t i = 0; i < kAnswerWordsLimit; ++i) t += "\\\"";
         return answers(R"({"text":")" + t + R"("},{"options":[1]})");
       }(),
       true},
      {"escaped text over the words bound",
       [&] {
         std::string t;
         for (size_t i = 0; i <= kAnswerWordsLimit; ++i) t += "\\\"";
         return answers(R"({"text":")" + t + R"("},{"options":[1]})");
       }(),
       false},
      {"two texts at the words bound",
       answers(R"({"text":")" + full_words + R"("},{"text":")" + full_words + "\"}"), true},
      {"file at the size bound", padded(kAnswerFileLimit), true},
      {"file over the size bound", padded(kAnswerFileLimit + 1), false},
      {"decision of a plan", R"({"decision":"approve"})", false},
      {"decision of a plan, with answers",
       R"({"decision":"approve","answers":[{"options":[0]},{"options":[1]}]})", false},
      {"decision reject", R"({"decision":"reject"})", false},
      {"decision in capitals", R"({"decision":"Deny"})", false},
      {"decision escaped", R"({"decision":"d\u0065ny"})", true},
      {"decision a word of the relay", R"({"decision":"allow"})", false},
      {"decision missing", R"({"answers":[{"options":[0]},{"options":[1]}]})", false},
      {"decision not a string", R"({"decision":["deny"]})", false},
      {"last decision counts", R"({"decision":"deny","decision":"approve"})", false},
      {"not an object", R"(["deny"])", false},
      {"invalid JSON", R"({"decision":"deny")", false},
      {"empty file", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QuestionAnswer answer;
    EXPECT_EQ(parseQuestionAnswer(c.answer, set, &answer), c.valid);
    // Both entry points must agree: the host line is empty exactly when the answer object is
    // invalid for the set.
    EXPECT_EQ(questionHostLine(set, c.answer).empty(), !c.valid);
  }
}

// What a panel or the hook reads out of an answer object.
TEST(Questions, AnswerRead) {
  // Options stay in the order given, {2, 0}, not sorted; sorting into option order happens only
  // when the host line joins labels.
  const QuestionSet set = mustParse(kTwoInput);
  QuestionAnswer answer;
  ASSERT_TRUE(parseQuestionAnswer(
      R"({"decision":"answer","answers":[{"options":[2,0]},{"text":" \u0041 b\n"}]})", set,
      &answer));
  EXPECT_FALSE(answer.declined);
  ASSERT_EQ(answer.choices.size(), 2u);
  EXPECT_FALSE(answer.choices[0].own_words);
  EXPECT_EQ(answer.choices[0].options, (std::vector<size_t>{2, 0}));  // as given
  EXPECT_TRUE(answer.choices[1].own_words);
  EXPECT_EQ(answer.choices[1].words, "A b");  // decoded, trimmed
  ASSERT_TRUE(parseQuestionAnswer(R"({"decision":"deny"})", set, &answer));
  EXPECT_TRUE(answer.declined);
  EXPECT_TRUE(answer.choices.empty());

  PlanAnswer plan;
  // A rejection's message is trimmed the same way, while an approve-accept-edits answer drops its
  // message, leaving it empty.
  ASSERT_TRUE(parsePlanAnswer(R"({"decision":"reject","message":"\t\u0041 b "})", &plan));
  EXPECT_EQ(plan.verdict, PlanVerdict::kReject);
  EXPECT_EQ(plan.message, "A b");
  ASSERT_TRUE(parsePlanAnswer(R"({"decision":"approve-accept-edits","message":"x"})", &plan));
  EXPECT_EQ(plan.verdict, PlanVerdict::kApproveAcceptEdits);
  EXPECT_EQ(plan.message, "");
}

// An answer written for one question set is read against another (the
// model asked again, with different questions).
TEST(Questions, AnswerForAChangedSet) {
  // The same object is valid for a three-option question, invalid for kDatabaseInput whose two
  // options make index 2 out of range, and invalid for kTwoInput because one element does not
  // match two questions.
  const std::string answer = R"({"decision":"answer","answers":[{"options":[2]}]})";
  QuestionAnswer read;
  EXPECT_TRUE(parseQuestionAnswer(answer, mustParse(R"({"questions":[{"question":"Q","header":"h",
                                  "multiSelect":false,"options":[{"label":"A","description":"a"},
                                  {"label":"B","description":"b"},{"label":"C","description":"c"}]}]})"),
                                  &read));
  EXPECT_FALSE(parseQuestionAnswer(answer, mustParse(kDatabaseInput), &read));
  EXPECT_FALSE(parseQuestionAnswer(answer, mustParse(kTwoInput), &read));
}

// questionAnswerText is the companion's writer: the cases check the exact object text, and that
// every choice list it refuses is refused by questionHostLine too.
TEST(Questions, CompanionTexts) {
  const QuestionSet set = mustParse(kTwoInput);
  auto words = [](std::string text) {
    QuestionChoice choice;
    choice.own_words = true;
    choice.words = std::move(text);
    return choice;
  };
  auto options = [](std::vector<size_t> indexes) {
    QuestionChoice choice;
    choice.options = std::move(indexes);
    return choice;
  };
  const struct {
    const char* label;
    std::vector<QuestionChoice> choices;
    std::string want;  // empty: no text can be sent
  } cases[] = {
      {"options and words",
       {options({2, 0}), words("Friday \"late\" <ok>")},
       R"({"decision":"answer","answers":[{"options":[2,0]},{"text":"Friday \"late\" \u003cok\u003e"}]})"},
      {"options only",
       {options({1}), options({0})},
       R"({"decision":"answer","answers":[{"options":[1]},{"options":[0]}]})"},
      {"one choice short", {options({1})}, ""},
      {"index not offered", {options({3}), options({0})}, ""},
      {"index twice", {options({1, 1}), options({0})}, ""},
      {"two for a single-select", {options({1}), options({0, 1})}, ""},
      {"none chosen", {options({}), options({0})}, ""},
      {"blank words", {words(" \n "), options({0})}, ""},
      {"words too long", {words(std::string(kAnswerWordsLimit + 1, 'x')), options({0})}, ""},
      {"words invalid UTF-8", {words("a\xFF"), options({0})}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = questionAnswerText(set, c.choices);
    EXPECT_EQ(text, c.want);
    if (text.empty()) {  // and the hook would not answer for them either
      // An empty text means the struct overload of questionHostLine must also give no line, so a
      // panel cannot send what the hook would not relay.
      EXPECT_EQ(questionHostLine(set, QuestionAnswer{false, c.choices}), "");
      continue;
    }
    // The hook reads back what was meant, and answers as for the object.
    QuestionAnswer read;
    ASSERT_TRUE(parseQuestionAnswer(text, set, &read));
    ASSERT_EQ(read.choices.size(), c.choices.size());
    for (size_t k = 0; k < read.choices.size(); ++k) {
      EXPECT_EQ(read.choices[k].own_words, c.choices[k].own_words);
      EXPECT_EQ(read.choices[k].options, c.choices[k].options);
      EXPECT_EQ(read.choices[k].words, c.choices[k].words);
    }
    EXPECT_EQ(questionHostLine(set, QuestionAnswer{false, c.choices}), questionHostLine(set, text));
  }
  // Choices that fit, whose words are each within their bound, but whose
  // object would be over the file's once escaped: the panel must learn it.
  const std::vector<QuestionChoice> large = {words(std::string(kAnswerWordsLimit, '<')),
                                             words(std::string(kAnswerWordsLimit, '<'))};
  EXPECT_EQ(questionAnswerText(set, large), "");
  EXPECT_FALSE(questionHostLine(set, QuestionAnswer{false, large}).empty());

  // The decline object is the bare deny decision, and reading it back yields kFixedDenyLine.
  EXPECT_EQ(declineText(), R"({"decision":"deny"})");
  EXPECT_EQ(questionHostLine(set, declineText()), kFixedDenyLine);
}

// Spaced, with a trailing line feed and a \n escape inside the plan, so compaction and decoding
// both show in the results below.
const char kPlanInput[] = "{ \"plan\" : \"1. Add a cache.\\n2. Test it.\" }\n";

TEST(Plans, GoldenLines) {
  const std::string approve =
      R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedInput":{"plan":"1. Add a cache.\n2. Test it."}}}})"
      "\n";
  const std::string accept_edits =
      R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedInput":{"plan":"1. Add a cache.\n2. Test it."},"updatedPermissions":[{"type":"setMode","mode":"acceptEdits","destination":"session"}]}}})"
      "\n";
  const std::string redis =
      R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"Use Redis, not an in-process cache."}}})"
      "\n";
  const struct {
    const char* label;
    std::string answer;
    std::string want;
  } cases[] = {
      {"approve", R"({"decision":"approve"})", approve},
      {"approve, message aside", R"({"decision":"approve","message":7})", approve},
      {"accept edits", R"({"decision":"approve-accept-edits"})", accept_edits},
      {"reject with words",
       R"({"decision":"reject","message":"Use Redis, not an in-process cache."})", redis},
      {"words trimmed",
       "{\"decision\":\"reject\",\"message\":\"\\n Use Redis, not an in-process cache. \\t\"}",
       redis},
      {"words escaped", R"({"decision":"reject","message":"\"No\" \\ <b>\u0001\nok"})",
       R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"\"No\" \\ \u003cb\u003e\u0001\nok"}}})"
       "\n"},
      {"reject", R"({"decision":"reject"})", std::string(kFixedDenyLine)},
      {"reject with empty words", R"({"decision":"reject","message":""})",
       std::string(kFixedDenyLine)},
      {"reject with blank words", R"({"decision":"reject","message":" \n\u2003"})",
       std::string(kFixedDenyLine)},
  };
  Plan plan;
  ASSERT_TRUE(parsePlan(kPlanInput, &plan));
  EXPECT_EQ(plan.text, "1. Add a cache.\n2. Test it.");
  // The compacted input drops the spaces and the trailing line feed but keeps the \n escape inside
  // the string.
  EXPECT_EQ(plan.input, R"({"plan":"1. Add a cache.\n2. Test it."})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(planHostLine(plan, c.answer), c.want);
  }
}

TEST(Plans, EchoKeepsOtherMembers) {
  const std::string input = R"({ "plan" : "<b>x</b>", "extra" : [ 1, { "a" : "\u0041" } ] })";
  Plan plan;
  ASSERT_TRUE(parsePlan(input, &plan));
  EXPECT_EQ(plan.text, "<b>x</b>");
  const std::string line = planHostLine(plan, R"({"decision":"approve"})");
  EXPECT_EQ(updatedInput(line),
            R"({"plan":"\u003cb\u003ex\u003c/b\u003e","extra":[1,{"a":"\u0041"}]})");
  EXPECT_EQ(canonical(updatedInput(line)), canonical(input));
}

TEST(Plans, RefusedInputsAndAnswers) {
  auto padded = [](size_t n) {
    std::string text = R"({"plan":"p"})";
    text.insert(1, n - text.size(), ' ');
    return text;
  };
  const struct {
    const char* label;
    std::string input;
    bool relayed;
  } inputs[] = {
      {"base", R"({"plan":""})", true},
      {"escaped name", R"({"pl\u0061n":"p"})", true},
      {"plan missing", R"({"steps":"p"})", false},
      {"plan a number", R"({"plan":1})", false},
      {"plan an array", R"({"plan":["p"]})", false},
      {"last plan counts", R"({"plan":"p","plan":null})", false},
      {"not an object", R"("p")", false},
      {"invalid JSON", R"({"plan":"p",})", false},
      {"at the size bound", padded(kPlanInputLimit), true},
      {"over the size bound", padded(kPlanInputLimit + 1), false},
      {"compacted over the size bound",
       "{\"plan\":\"" + std::string(kPlanInputLimit / 5, '&') + "\"}", false},
  };
  for (const auto& c : inputs) {
    SCOPED_TRACE(c.label);
    Plan plan;
    EXPECT_EQ(parsePlan(c.input, &plan), c.relayed);
  }

  // Pads a valid rejection to exactly n bytes, the same way as padded above.
  auto reject_padded = [](size_t n) {
    std::string text = R"({"decision":"reject","message":"no"})";
    text.insert(1, n - text.size(), ' ');
    return text;
  };
  // A plan answer refuses the question decisions "answer" and "deny", the host's word "allow", an
  // underscore spelling and capitals; a message must be a string of valid UTF-8 with no unpaired
  // surrogate and at most kAnswerWordsLimit bytes.
  const struct {
    const char* label;
    std::string answer;
    bool valid;
  } answers[] = {
      {"base", R"({"decision":"approve","x":{}})", true},
      {"decision of questions", R"({"decision":"answer","answers":[]})", false},
      {"decline of questions", R"({"decision":"deny"})", false},
      {"decision of the relay", R"({"decision":"allow"})", false},
      {"decision misspelt", R"({"decision":"approve_accept_edits"})", false},
      {"decision in capitals", R"({"decision":"Approve"})", false},
      {"decision missing", R"({"message":"no"})", false},
      {"decision a boolean", R"({"decision":true})", false},
      {"message a number", R"({"decision":"reject","message":5})", false},
      {"message null", R"({"decision":"reject","message":null})", false},
      {"message lone surrogate", R"({"decision":"reject","message":"no \ud800"})", false},
      {"message invalid byte", "{\"decision\":\"reject\",\"message\":\"no \xFE\"}", false},
      {"message at the words bound",
       R"({"decision":"reject","message":")" + std::string(kAnswerWordsLimit, 'w') + "\"}", true},
      {"message over the words bound",
       R"({"decision":"reject","message":")" + std::string(kAnswerWordsLimit + 1, 'w') + "\"}",
       false},
      {"file at the size bound", reject_padded(kAnswerFileLimit), true},
      {"file over the size bound", reject_padded(kAnswerFileLimit + 1), false},
      {"not an object", R"("approve")", false},
      {"invalid JSON", R"({"decision":"approve")", false},
  };
  Plan plan;
  ASSERT_TRUE(parsePlan(kPlanInput, &plan));
  // As with questions, parsePlanAnswer and the text overload of planHostLine must agree on every
  // case.
  for (const auto& c : answers) {
    SCOPED_TRACE(c.label);
    PlanAnswer answer;
    EXPECT_EQ(parsePlanAnswer(c.answer, &answer), c.valid);
    EXPECT_EQ(planHostLine(plan, c.answer).empty(), !c.valid);
  }
}

// planAnswerText drops the message except for kReject and omits a blank one; a truncated UTF-8
// sequence such as "no\xC3" is refused.
TEST(Plans, CompanionTexts) {
  const struct {
    const char* label;
    PlanVerdict verdict;
    std::string message;
    std::string want;
  } cases[] = {
      {"approve", PlanVerdict::kApprove, "", R"({"decision":"approve"})"},
      {"approve, words aside", PlanVerdict::kApprove, "x", R"({"decision":"approve"})"},
      {"accept edits", PlanVerdict::kApproveAcceptEdits, "",
       R"({"decision":"approve-accept-edits"})"},
      {"reject", PlanVerdict::kReject, "", R"({"decision":"reject"})"},
      {"reject, blank words", PlanVerdict::kReject, " \t\n", R"({"decision":"reject"})"},
      {"reject with words", PlanVerdict::kReject, "Use \"Redis\"\n<now>",
       R"({"decision":"reject","message":"Use \"Redis\"\n\u003cnow\u003e"})"},
      {"words too long", PlanVerdict::kReject, std::string(kAnswerWordsLimit + 1, 'w'), ""},
      {"words invalid UTF-8", PlanVerdict::kReject, "no\xC3", ""},
      // Within the words' bound, over the file's once escaped.
      {"file too large", PlanVerdict::kReject, std::string(kAnswerWordsLimit, '\x01'), ""},
  };
  Plan plan;
  ASSERT_TRUE(parsePlan(kPlanInput, &plan));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = planAnswerText(c.verdict, c.message);
    EXPECT_EQ(text, c.want);
    if (text.empty()) continue;
    PlanAnswer read;
    ASSERT_TRUE(parsePlanAnswer(text, &read));
    EXPECT_EQ(read.verdict, c.verdict);
    // The line from the read-back answer must equal the line from the verdict and message given;
    // for kApprove with "x" both ignore the message, since only kReject carries words.
    EXPECT_EQ(planHostLine(plan, read), planHostLine(plan, PlanAnswer{c.verdict, c.message}));
  }
}

}  // namespace
}  // namespace winhook
