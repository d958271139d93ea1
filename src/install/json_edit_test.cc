/*
 * Tests the JSON edits that keep every byte around them: removing chosen array elements or object
 * members through removeItems and applyEdits, and inserting after the last item through
 * insertElement and insertMember. A helper turns a bit mask into Items by finding each parsed
 * element's view inside the text, which keeps the removal cases to short table rows. Each
 * insertion case also takes the newly inserted last element out again and expects the starting
 * text back. This shows the two operations undo each other, except where an empty array held
 * blanks.
 */
#include "install/json_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/json.h"

namespace winhook {
namespace {

// The array text with the elements whose bit is set in mask taken out.
std::string withoutElements(const std::string& text, unsigned mask) {
  // parseArray yields views into text itself, not copies, which is what lets offsetIn turn each
  // view into a start offset within the same string.
  std::vector<std::string_view> elements;
  EXPECT_TRUE(json::parseArray(text, &elements)) << text;
  std::vector<panel::Item> items;
  for (size_t k = 0; k < elements.size(); ++k) {
    const size_t start = panel::offsetIn(text, elements[k]);
    // Bit k of mask marks element k: mask 5 (binary 101) takes out elements 0 and 2, so "[1, 2,
    // 3]" becomes "[2]".
    items.push_back({start, start + elements[k].size(), ((mask >> k) & 1) != 0});
  }
  std::vector<panel::Edit> edits;
  // The first '[' and the last ']' are the outer brackets in every case here, including the nested
  // "[\n    [],\n    [1]\n]".
  panel::removeItems(items, text.find('['), text.rfind(']'), &edits);
  return panel::applyEdits(text, std::move(edits));
}

TEST(JsonEdit, TakesItemsOutAsIfTheyHadNeverBeenThere) {
  struct {
    const char* label;
    const char* text;
    unsigned mask;  // bit k: element k goes
    const char* want;
  } cases[] = {
      {"none", "[1, 2, 3]", 0, "[1, 2, 3]"},
      {"the first", "[1, 2, 3]", 1, "[2, 3]"},
      {"the middle", "[1, 2, 3]", 2, "[1, 3]"},
      {"the last", "[1, 2, 3]", 4, "[1, 2]"},
      {"a leading run", "[1, 2, 3]", 3, "[3]"},
      {"two apart", "[1, 2, 3]", 5, "[2]"},
      {"all, blanks too", "[ 1,\n 2 ]", 3, "[]"},
      {"the first of lines", "[\n  1,\n  2\n]", 1, "[\n  2\n]"},
      {"the last of lines", "[\n  1,\n  2\n]", 2, "[\n  1\n]"},
      {"CRLF lines", "[\r\n  1,\r\n  2\r\n]", 2, "[\r\n  1\r\n]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(withoutElements(c.text, c.mask), c.want);
  }
  // Members go from their name's quote to their value's end.
  const std::string object = "{\"a\": 1, \"b\": [2], \"c\": 3}";
  json::Members members;
  ASSERT_TRUE(json::parseObject(object, &members));
  std::vector<panel::Item> items;
  for (const json::Member& m : members)
    items.push_back(panel::memberItem(object, m, m.name == "b"));
  EXPECT_TRUE(panel::anyRemoved(items));
  EXPECT_FALSE(panel::allRemoved(items));
  std::vector<panel::Edit> edits;
  // The object text starts with '{' and ends with '}' and has no blanks outside them, so 0 and
  // size() - 1 are its brackets.
  panel::removeItems(items, 0, object.size() - 1, &edits);
  EXPECT_EQ(panel::applyEdits(object, edits), "{\"a\": 1, \"c\": 3}");
  // allRemoved needs at least one item, so an empty list gives false even though none of its items
  // stays.
  EXPECT_FALSE(panel::allRemoved({}));
}

TEST(JsonEdit, PutsAnItemInAfterTheLastInTheTextsOwnLayout) {
  struct {
    const char* label;
    const char* text;
    const char* item;
    const char* want;
    bool back;  // taking the item out again gives the text back exactly
  } cases[] = {
      {"an inline array", "[1, 2]", "3", "[1, 2, 3]", true},
      {"one a line", "[\n    1,\n    2\n]", "3", "[\n    1,\n    2,\n    3\n]", true},
      {"one element", "[ 1 ]", "3", "[ 1, 3 ]", true},
      {"an empty array", "[]", "3", "[\n  3\n]", true},
      // The blanks inside an empty array are not kept.
      {"an empty array with blanks", "[ \n ]", "3", "[\n  3\n]", false},
      {"indented by its line", "[\n    [],\n    [1]\n]", "[]", "[\n    [],\n    [1],\n    []\n]",
       true},
      {"CRLF lines", "[\r\n  1\r\n]", "3", "[\r\n  1,\r\n  3\r\n]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = c.text;
    std::vector<std::string_view> elements;
    ASSERT_TRUE(json::parseArray(text, &elements));
    // The array is the whole text here, so text is passed both as the full text and as the array's
    // view.
    const std::string out =
        panel::insertElement(text, text, elements, c.item, panel::newlineOf(text));
    EXPECT_EQ(out, c.want);
    // Parsing out again refills elements with views into out, whose last element is the one just
    // inserted.
    ASSERT_TRUE(json::parseArray(out, &elements)) << out;
    if (c.back) {
      // Only the last element's bit is set: for "[1, 2]" becoming "[1, 2, 3]" the mask is 4, and
      // taking out the 3 must give "[1, 2]" exactly.
      EXPECT_EQ(withoutElements(out, 1u << (elements.size() - 1)), text);
    }
  }
  // Into an object inside another, indented by the line of its "{".
  const std::string text = "{\n  \"a\": {}\n}";
  json::Members top, inner;
  ASSERT_TRUE(json::parseObject(text, &top));
  // top[0].raw is the view of member a's value "{}" inside text, so inner's positions also fall
  // inside text, and the new member is indented two past that "{"'s line: four spaces.
  ASSERT_TRUE(json::parseObject(top[0].raw, &inner));
  EXPECT_EQ(panel::insertMember(text, top[0].raw, inner, "\"x\": 1", "\n"),
            "{\n  \"a\": {\n    \"x\": 1\n  }\n}");
  EXPECT_EQ(panel::insertMember(text, text, top, "\"b\": 2", "\n"),
            "{\n  \"a\": {},\n  \"b\": 2\n}");
  // With the line ends the text has.
  const std::string crlf = "{\r\n  \"a\": {}\r\n}";
  ASSERT_TRUE(json::parseObject(crlf, &top));
  ASSERT_TRUE(json::parseObject(top[0].raw, &inner));
  // newlineOf finds "\r\n" in crlf, so the inserted lines end with it too.
  EXPECT_EQ(panel::insertMember(crlf, top[0].raw, inner, "\"x\": 1", panel::newlineOf(crlf)),
            "{\r\n  \"a\": {\r\n    \"x\": 1\r\n  }\r\n}");
}

}  // namespace
}  // namespace winhook
