/*
 * Tests for the merge of the hooks block into settings text and its removal. The tests cover which
 * entries count as running a winhook, that an install into any settings text is idempotent byte
 * for byte and leaves other entries in order, which entries a reinstall repoints rather than adds
 * beside, and the refusals with their located problem messages. The install and uninstall helpers
 * fail the test when the call refuses, and they return the edited text. groupsOf and othersOf read
 * the result back through the json helpers, so checks compare compact entry text rather than
 * layout.
 */
#include "install/hooks_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/hooks_block.h"
#include "text/json.h"

namespace winhook {
namespace {

using panel::installHooks;
using panel::runsWinhook;
using panel::SettingsChange;
using panel::uninstallHooks;

// Each case gives the expected answer with posix names and with windows_names. WinHookW.EXE counts
// only with windows_names, because letter case is ignored only then. A shell-form command is split
// at blanks, so the unquoted "C:\Program Files\..." runs C:\Program. With "args" present, the exec
// form takes the whole command string as the program, so "/x/winhook pretool" has no base name
// winhook.
TEST(Install, WhichEntriesRunAWinhook) {
  struct {
    const char* entry;
    bool posix, windows;
  } cases[] = {
      {R"({"type":"command","command":"/usr/bin/winhook","args":["pretool"]})", true, true},
      {R"({"command":"C:\\Tools\\WinHookW.EXE","args":[]})", false, true},
      {R"({"command":"C:\\Tools\\winhook.exe","args":[]})", true, true},
      {R"({"command":"/home/me/bin/winhook pretool"})", true, true},
      {R"({"command":"  \"/a b/winhook\" status idle"})", true, true},
      // A shell runs C:\Program here.
      {R"({"command":"C:\\Program Files\\winhook\\winhookw.exe"})", false, false},
      {R"({"command":"/x/winhook-panel --answer deny"})", false, false},
      {R"({"command":"/x/mywinhook"})", false, false},
      {R"({"command":"/x/lint /y/winhook"})", false, false},
      {R"({"command":"/x/winhook pretool","args":[]})", false, false},  // exec form: the whole path
      {R"({"command":["/x/winhook"]})", false, false},
      {R"({"args":["winhook"]})", false, false},
      {R"("winhook")", false, false},
  };
  // SCOPED_TRACE puts the entry text into any failure message, since the cases share one pair of
  // expectations.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(runsWinhook(c.entry, false), c.posix);
    EXPECT_EQ(runsWinhook(c.entry, true), c.windows);
  }
}

// The same value, member order included, whatever the layout.
std::string canonical(const std::string& text) { return json::compact(text); }

// Always uses posix names. A refusal fails the test with the problem text, and the output,
// possibly empty, is still returned. When no change is asked for, a local one receives the counts,
// so installHooks always has somewhere to write them.
std::string install(const std::string& text, const std::string& hook = "/new/winhook",
                    SettingsChange* change = nullptr) {
  std::string out, problem;
  SettingsChange ignored;
  EXPECT_TRUE(installHooks(text, hook, false, &out, change ? change : &ignored, &problem))
      << problem;
  return out;
}

// The uninstall counterpart of install. It also uses posix names and fails the test on refusal.
std::string uninstall(const std::string& text, SettingsChange* change = nullptr) {
  std::string out, problem;
  SettingsChange ignored;
  EXPECT_TRUE(uninstallHooks(text, false, &out, change ? change : &ignored, &problem)) << problem;
  return out;
}

// The hooks of one event, each group's entries as their compact text.
std::vector<std::vector<std::string>> groupsOf(const std::string& text, const char* event) {
  // Any missing or misshapen level (no object, no "hooks", no such event, no array) gives an empty
  // result rather than a failure, so callers can also ask about events a text lacks.
  json::Members top, hooks, group;
  std::vector<std::string_view> groups, entries;
  std::vector<std::vector<std::string>> out;
  std::string_view raw;
  if (!json::parseObject(text, &top) || !json::rawMember(top, "hooks", &raw) ||
      !json::parseObject(raw, &hooks) || !json::rawMember(hooks, event, &raw) ||
      !json::parseArray(raw, &groups))
    return out;
  // A group gets its vector even when its "hooks" cannot be read, so the outer size always equals
  // the event's group count.
  for (std::string_view g : groups) {
    out.emplace_back();
    if (json::parseObject(g, &group) && json::rawMember(group, "hooks", &raw) &&
        json::parseArray(raw, &entries))
      for (std::string_view e : entries) out.back().push_back(json::compact(e));
  }
  return out;
}

const char kOtherSettings[] =
    "{\n"
    "    \"model\": \"opus\",\n"
    "    \"permissions\": {\"allow\": [\"Bash(ls:*)\"]},\n"
    "    \"env\": {}\n"
    "}\n";

// PreToolUse holds a user entry beside an older exec-form winhook with the block's arguments,
// which an install repoints. SessionStart holds a shell-form winhook under an event with no block
// group, so an install leaves it. Stop holds an entry that runs no winhook.
const char kOtherHooks[] =
    "{\n"
    "  \"hooks\": {\n"
    "    \"PreToolUse\": [\n"
    "      {\n"
    "        \"matcher\": \"Bash\",\n"
    "        \"hooks\": [\n"
    "          {\"type\": \"command\", \"command\": \"/usr/bin/lint\"},\n"
    "          {\"type\": \"command\", \"command\": \"/old/winhook\", \"args\": [\"pretool\"]}\n"
    "        ]\n"
    "      }\n"
    "    ],\n"
    "    \"SessionStart\": [{\"hooks\": [{\"type\": \"command\", \"command\": \"/old/winhook "
    "status idle\"}]}],\n"
    "    \"Stop\": [{\"hooks\": [{\"type\": \"command\", \"command\": \"notify-send done\"}]}]\n"
    "  },\n"
    "  \"theme\": \"dark\"\n"
    "}\n";

// The entries of one event that are not an install's, in order.
std::vector<std::string> othersOf(const std::string& text, const char* event) {
  // Filters with installsEntry under the same event name, so entries an install wrote or repointed
  // drop out wherever they stand.
  std::vector<std::string> out;
  for (const auto& group : groupsOf(text, event))
    for (const std::string& entry : group)
      if (!panel::installsEntry(entry, event, false)) out.push_back(entry);
  return out;
}

// Covers empty objects, other settings, CRLF text, and earlier installs. Each install must be
// idempotent, put one install entry running the new path under every block event, keep every other
// entry and the line-end style, and come out again with uninstall.
TEST(Install, MergesIntoEverySettingsFileAndTwiceIsOnce) {
  // The same settings with every LF turned into CRLF, to check the line-end style an install
  // writes into.
  std::string crlf;
  for (char c : std::string(kOtherSettings)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // The counts follow from the seven groups the block adds to a text holding none. kOtherHooks
  // adds six, because its PreToolUse entry is repointed instead. A block for /old/winhook repoints
  // all seven, and the block for this path changes nothing.
  struct {
    const char* label;
    std::string text;
    int added, repointed;
  } cases[] = {
      {"empty object", "{}", 7, 0},
      {"empty object with blanks", " { \n } ", 7, 0},
      {"other settings", kOtherSettings, 7, 0},
      {"CRLF line ends", crlf, 7, 0},
      {"other hooks, an older winhook in their group, a shell-form one of the user's", kOtherHooks,
       6, 1},
      {"the whole block for an older path", panel::settingsBlock("/old/winhook"), 0, 7},
      {"the whole block for this path", panel::settingsBlock("/new/winhook"), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SettingsChange change;
    const std::string once = install(c.text, "/new/winhook", &change);
    EXPECT_EQ(change.added, c.added);
    EXPECT_EQ(change.repointed, c.repointed);
    EXPECT_EQ(change.removed, 0);
    // A second install must find nothing to do and return the text unchanged to the byte.
    EXPECT_EQ(install(once), once);  // byte for byte
    json::Members members;
    ASSERT_TRUE(json::parseObject(once, &members)) << once;
    // Walks every event hookEvents lists: at least one install entry, each with the new command,
    // and the other entries equal in order to those in the input.
    for (const panel::HookEvent& event : panel::hookEvents()) {
      SCOPED_TRACE(event.name);
      // Each event holds an install's entry, and each of those runs this
      // hook; every other entry stands as it stood.
      int ours = 0;
      for (const auto& group : groupsOf(once, event.name))
        for (const std::string& entry : group)
          if (panel::installsEntry(entry, event.name, false)) {
            ++ours;
            EXPECT_NE(entry.find(R"("command":"/new/winhook")"), std::string::npos) << entry;
          }
      EXPECT_GE(ours, 1) << once;
      EXPECT_EQ(othersOf(once, event.name), othersOf(c.text, event.name));
    }
    // The output has LF line ends without CR exactly when the input had no CRLF. So a CRLF file
    // stays CRLF, and an LF or single-line file gets no CR.
    EXPECT_EQ(once.find("\n") != std::string::npos && once.find("\r\n") == std::string::npos,
              c.text.find("\r\n") == std::string::npos);
    // Out again: what was there before, less every winhook entry.
    const std::string out = uninstall(once);
    EXPECT_EQ(canonical(out), canonical(uninstall(c.text)));
    if (c.text.find("winhook") == std::string::npos) {
      EXPECT_EQ(canonical(out), canonical(c.text));
    }
  }
}

TEST(Install, KeepsEveryoneElsesHooksWhereTheyStand) {
  // kOtherHooks, installed with the default /new/winhook.
  const std::string once = install(kOtherHooks);
  // The older winhook's entry in the user's group runs this one, in that
  // group, under its matcher.
  EXPECT_EQ(groupsOf(once, "PreToolUse"),
            (std::vector<std::vector<std::string>>{
                {R"({"type":"command","command":"/usr/bin/lint"})",
                 R"({"type":"command","command":"/new/winhook","args":["pretool"]})"}}));
  // Only the first Stop group is checked, because the install appends the block's Stop group after
  // it.
  EXPECT_EQ(groupsOf(once, "Stop")[0],
            std::vector<std::string>{R"({"type":"command","command":"notify-send done"})"});
  // An event no install writes keeps the winhook the user put there.
  EXPECT_EQ(groupsOf(once, "SessionStart"),
            (std::vector<std::vector<std::string>>{
                {R"({"type":"command","command":"/old/winhook status idle"})"}}));
  // The untouched member keeps its original spacing, so the text was edited in place rather than
  // rewritten.
  EXPECT_NE(once.find("\"theme\": \"dark\""), std::string::npos);
  // Only the old path's bytes changed before the first group put in.
  const std::string before = kOtherHooks;
  // The old path is 12 bytes, like the new one. So the 40 bytes from its start must be the new
  // path followed by the 28 bytes that followed the old one, with only the command string
  // replaced.
  const size_t at = before.find("/old/winhook");
  EXPECT_EQ(once.substr(0, at), before.substr(0, at));
  EXPECT_EQ(once.substr(at, 40), "/new/winhook" + before.substr(at + 12, 28));
  // An uninstall removes the repointed entry, the added groups, and also the user's shell-form
  // winhook under SessionStart. That leaves SessionStart empty, so the event itself goes.
  const std::string out = uninstall(once);
  EXPECT_EQ(canonical(out),
            canonical(R"({"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command",)"
                      R"("command":"/usr/bin/lint"}]}],"Stop":[{"hooks":[{"type":"command",)"
                      R"("command":"notify-send done"}]}]},"theme":"dark"})"));
  // Compared byte for byte: with nothing to remove the text is returned as it was. After install
  // and uninstall, the emptied hooks member is removed too, leaving exactly "{}".
  EXPECT_EQ(uninstall("{}"), "{}");
  EXPECT_EQ(uninstall(install("{}")), "{}");
}

// A reinstall changes only what an install wrote: an entry under one of the
// block's events with exactly its arguments, whatever winhook it runs; it
// points that one at the new hook where it stands and adds no other.
TEST(Install, AReinstallKeepsTheUsersEntriesMatchersAndTimeouts) {
  // Builds an entry's compact text. An empty args string leaves out "args", giving the shell form.
  // more is spliced in before the closing brace, for members such as a timeout.
  auto entry = [](const char* command, const char* args, const char* more = "") {
    return std::string(R"({"type":"command","command":")") + command + "\"" +
           (*args ? std::string(R"(,"args":)") + args : std::string()) + more + "}";
  };
  // The compact group the block puts under event for /new/winhook. It is empty for an event the
  // block does not have.
  auto ours = [](const char* event) {
    for (const panel::HookEvent& e : panel::hookEvents())
      if (std::string(e.name) == event) return json::compact(panel::hookGroup(e, "/new/winhook"));
    return std::string();
  };
  const std::string lint = entry("/usr/bin/lint", "");
  // In each case, 7 added with 0 repointed means no install entry was found and a block group was
  // appended. 6 added with one or none repointed means one event's install entry was found where
  // it stands, and that event got no new group.
  struct {
    const char* label;
    std::string hooks;  // the settings' hooks object, compact
    const char* event;  // the event to look at
    std::string after;  // its groups after the install, compact
    int added, repointed;
  } cases[] = {
      {"a winhook of the user's under an event no install writes",
       R"({"SessionStart":[{"hooks":[)" + entry("/old/winhook", R"(["status","idle"])") + "]}]}",
       "SessionStart", R"([{"hooks":[)" + entry("/old/winhook", R"(["status","idle"])") + "]}]", 7,
       0},
      {"a winhook of the user's with other arguments under one of ours",
       R"({"Stop":[{"hooks":[)" + entry("/old/winhook", R"(["status","attention"])") + "]}]}",
       "Stop",
       R"([{"hooks":[)" + entry("/old/winhook", R"(["status","attention"])") + "]}," +
           ours("Stop") + "]",
       7, 0},
      {"one argument more",
       R"({"PostToolUse":[{"matcher":"*","hooks":[)" +
           entry("/old/winhook", R"(["status","working","x"])") + "]}]}",
       "PostToolUse",
       R"([{"matcher":"*","hooks":[)" + entry("/old/winhook", R"(["status","working","x"])") +
           "]}," + ours("PostToolUse") + "]",
       7, 0},
      {"an argument that is no string",
       R"({"PreToolUse":[{"hooks":[)" + entry("/old/winhook", R"(["pretool",1])") + "]}]}",
       "PreToolUse",
       R"([{"hooks":[)" + entry("/old/winhook", R"(["pretool",1])") + "]}," + ours("PreToolUse") +
           "]",
       7, 0},
      {"another program with the block's arguments",
       R"({"PreToolUse":[{"hooks":[)" + entry("/usr/bin/audit", R"(["pretool"])") + "]}]}",
       "PreToolUse",
       R"([{"hooks":[)" + entry("/usr/bin/audit", R"(["pretool"])") + "]}," + ours("PreToolUse") +
           "]",
       7, 0},
      {"a matcher the user changed",
       R"({"PreToolUse":[{"matcher":"Bash","hooks":[)" + entry("/old/winhook", R"(["pretool"])") +
           "]}]}",
       "PreToolUse",
       R"([{"matcher":"Bash","hooks":[)" + entry("/new/winhook", R"(["pretool"])") + "]}]", 6, 1},
      {"a time-out the user changed",
       R"({"PermissionRequest":[{"matcher":"*","hooks":[)" +
           entry("/old/winhook", R"(["permission"])", R"(,"timeout":600)") + "]}]}",
       "PermissionRequest",
       R"([{"matcher":"*","hooks":[)" +
           entry("/new/winhook", R"(["permission"])", R"(,"timeout":600)") + "]}]",
       6, 1},
      {"this path already, a time-out changed",
       R"({"PermissionRequest":[{"hooks":[)" +
           entry("/new/winhook", R"(["permission"])", R"(,"timeout":30)") + "]}]}",
       "PermissionRequest",
       R"([{"hooks":[)" + entry("/new/winhook", R"(["permission"])", R"(,"timeout":30)") + "]}]", 6,
       0},
      {"in a group of the user's, among other entries",
       R"({"PreToolUse":[{"matcher":"Bash","hooks":[)" + lint + "," +
           entry("/old/winhook", R"(["pretool"])") + "," + lint + "]}]}",
       "PreToolUse",
       R"([{"matcher":"Bash","hooks":[)" + lint + "," + entry("/new/winhook", R"(["pretool"])") +
           "," + lint + "]}]",
       6, 1},
      {"under two matchers",
       R"({"PreToolUse":[{"matcher":"Bash","hooks":[)" + entry("/old/winhook", R"(["pretool"])") +
           R"(]},{"matcher":"Edit","hooks":[)" + entry("/new/winhook", R"(["pretool"])") + "]}]}",
       "PreToolUse",
       R"([{"matcher":"Bash","hooks":[)" + entry("/new/winhook", R"(["pretool"])") +
           R"(]},{"matcher":"Edit","hooks":[)" + entry("/new/winhook", R"(["pretool"])") + "]}]",
       6, 1},
      // The host would run a shell line of just these words as the exec
      // form runs them: left beside the block's entry, the hook would run
      // twice, and a permission be asked twice.
      {"the shell form with the block's words",
       R"({"Stop":[{"hooks":[)" + entry("'/old/winhook'  status idle", "", R"(,"timeout":5)") +
           "]}]}",
       "Stop",
       R"([{"hooks":[)" + entry("/new/winhook", R"(["status","idle"])", R"(,"timeout":5)") + "]}]",
       6, 1},
      {"the shell form with more words",
       R"({"Stop":[{"hooks":[)" + entry("/old/winhook status idle; say done", "") + "]}]}", "Stop",
       R"([{"hooks":[)" + entry("/old/winhook status idle; say done", "") + "]}," + ours("Stop") +
           "]",
       7, 0},
      {"the shell form with an empty word more",
       R"({"Stop":[{"hooks":[)" + entry("/old/winhook status idle ''", "") + "]}]}", "Stop",
       R"([{"hooks":[)" + entry("/old/winhook status idle ''", "") + "]}," + ours("Stop") + "]", 7,
       0},
  };
  // The "two matchers" case counts one repointed entry, because only the Bash one changes. The
  // Edit one already runs /new/winhook, is left as it is, and is not counted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SettingsChange change;
    // Wraps the case's hooks object in a settings object. The blank after the colon is kept by the
    // edit, so the event is read back through the json helpers and compared in compact form.
    const std::string once = install("{\"hooks\": " + c.hooks + "}", "/new/winhook", &change);
    json::Members top, events;
    std::string_view raw;
    ASSERT_TRUE(json::parseObject(once, &top) && json::rawMember(top, "hooks", &raw) &&
                json::parseObject(raw, &events) && json::rawMember(events, c.event, &raw))
        << once;
    EXPECT_EQ(json::compact(raw), c.after);
    EXPECT_EQ(change.added, c.added);
    EXPECT_EQ(change.repointed, c.repointed);
    // Every case must also be stable under a second install.
    EXPECT_EQ(install(once), once);
  }
}

// Refusals cover empty text, an array, a trailing comma, hooks that are no object, an event that
// is no array, and a comment. Each must come with a non-empty problem.
TEST(Install, RefusesWhatIsNoSettingsObject) {
  for (const char* text :
       {"", "[]", "{\"a\": 1,}", "{\"hooks\": []}", "{\"hooks\": {\"Stop\": {}}}", "// x\n{}"}) {
    SCOPED_TRACE(text);
    std::string out = "unchanged", problem;
    SettingsChange change;
    EXPECT_FALSE(installHooks(text, "/w", false, &out, &change, &problem));
    EXPECT_FALSE(problem.empty());
  }
  std::string out, problem;
  SettingsChange change;
  // uninstallHooks refuses the same shapes, here hooks as a number.
  EXPECT_FALSE(uninstallHooks("{\"hooks\": 3}", false, &out, &change, &problem));
}

TEST(Install, SaysWhereAndWhyTheTextIsNoJson) {
  // Only the start of each problem is compared, so the messages may go on. Columns count
  // characters, not bytes: in "  \"été\": x" the x is at column 10, though é takes two bytes. A
  // CRLF ends one line. The NUL cases give an explicit length so that the embedded zero byte stays
  // in the string.
  struct {
    const char* label;
    std::string text;
    std::string problem;
  } cases[] = {
      {"trailing comma in an object", "{\n  \"a\": 1,\n}\n",
       "it is not JSON: line 2, column 9: a comma before \"}\" (JSON allows no trailing comma)"},
      {"trailing comma in an array", "{\"a\": [1, 2,\n]}",
       "it is not JSON: line 1, column 12: a comma before \"]\" (JSON allows no trailing comma)"},
      {"line comment", "{\n  // the model\n  \"model\": \"opus\"\n}\n",
       "it is not JSON: line 2, column 3: a comment; the host reads plain JSON only, which has no "
       "comments"},
      {"block comment after the object", "{}\n/* end */\n",
       "it is not JSON: line 2, column 1: a comment; the host reads plain JSON only, which has no "
       "comments"},
      {"cut inside an array", "{\n  \"a\": [1,\n    2",
       "it is not JSON: line 3, column 6: the file ends before the \"[\" at line 2, column 8 is "
       "closed: it is cut short"},
      {"cut after a member", "{\"a\": 1",
       "it is not JSON: line 1, column 8: the file ends before the \"{\" at line 1, column 1 is "
       "closed: it is cut short"},
      {"cut inside a string", "{\"model\": \"op",
       "it is not JSON: line 1, column 11: the file ends inside the string that starts here: it is "
       "cut short"},
      {"NUL byte between values", std::string("{\"a\": 1,\0 \"b\": 2}", 18),
       "it is not JSON: line 1, column 9: a NUL byte, which JSON allows nowhere in its text"},
      {"NUL byte in a string", std::string("{\"a\": \"x\0\"}", 11),
       "it is not JSON: line 1, column 9: a NUL byte inside a string (JSON writes it \\u0000)"},
      {"an array", "[{\"hooks\": {}}]",
       "it is not JSON: line 1, column 1: the settings are an array; the host reads an object, in "
       "{ }"},
      {"a missing comma", "{\n  \"a\": 1\n  \"b\": 2\n}",
       "it is not JSON: line 3, column 3: a string where \",\" or \"}\" belongs: a comma is "
       "missing before it"},
      {"single quotes", "{'a': 1}",
       "it is not JSON: line 1, column 2: a single quote (JSON member names take double quotes)"},
      {"a word JSON does not have", "{\"a\": True}",
       "it is not JSON: line 1, column 7: the word \"True\", which is no JSON value"},
      {"a bad escape", "{\"a\": \"C:\\Tools\"}",
       "it is not JSON: line 1, column 10: the escape \\T, which JSON does not have"},
      {"a line break in a string", "{\"a\": \"x\ny\"}",
       "it is not JSON: line 1, column 9: a line break inside a string"},
      {"no colon", "{\"a\" 1}",
       "it is not JSON: line 1, column 6: \"1\" where \":\" belongs, after the member name"},
      {"the wrong bracket", "{\"a\": [1}",
       "it is not JSON: line 1, column 9: \"}\" where \"]\" closes the \"[\" at line 1, column 7"},
      {"text after the object", "{}\n}",
       "it is not JSON: line 2, column 1: \"}\" after the settings object has ended"},
      {"columns count characters, CRLF lines count once", "{\r\n  \"\xC3\xA9t\xC3\xA9\": x}",
       "it is not JSON: line 2, column 10: the word \"x\", which is no JSON value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // out starts as "unchanged" so the test can show that a refused call leaves it untouched.
    std::string out = "unchanged", problem;
    SettingsChange change;
    EXPECT_FALSE(installHooks(c.text, "/w", false, &out, &change, &problem));
    EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem);
    EXPECT_EQ(out, "unchanged");
    problem.clear();
    // uninstallHooks must reach the same verdict and message on the same text.
    EXPECT_FALSE(uninstallHooks(c.text, false, &out, &change, &problem));
    EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem);
  }
}

// A duplicate is refused only in a member the edit reads or writes. The message names the path
// down to the group or entry number and both places of the member. A duplicated matcher, timeout,
// or other setting is accepted.
TEST(Install, RefusesAMemberNamedTwiceWhereTheEditDependsOnIt) {
  const std::string ours = R"({"type": "command", "command": "/old/winhook", "args": ["pretool"]})";
  const std::string lint = R"({"type": "command", "command": "/usr/bin/lint"})";
  struct {
    const char* label;
    std::string text;
    std::string problem;  // empty: accepted
  } cases[] = {
      // Uninstalling would take the last out and put the first in force.
      {"two hooks members",
       "{\"hooks\": {\"Stop\": [{\"hooks\": [" + lint +
           "]}]},\n \"hooks\": {\"Stop\": [{\"hooks\": [" + ours + "]}]}}",
       "\"hooks\" stands twice in the settings object, at line 1, column 2 and at line 2, column "
       "2"},
      {"an event twice", "{\"hooks\": {\"Stop\": [], \"Stop\": [{\"hooks\": [" + ours + "]}]}}",
       "\"Stop\" stands twice in \"hooks\", at line 1, column 12 and at line 1, column 24"},
      {"a group's hooks twice",
       "{\"hooks\": {\"Stop\": [{\"hooks\": []}, {\"hooks\": [" + lint + "],\n\"hooks\": [" + ours +
           "]}]}}",
       "\"hooks\" stands twice in \"hooks\" > \"Stop\" > group 2, at line 1, column 37 and at "
       "line 2, column 1"},
      {"an entry's command twice",
       "{\"hooks\": {\"Stop\": [{\"hooks\": [{\"command\": \"/usr/bin/lint\", \"args\": [], "
       "\"command\": \"/old/winhook\"}]}]}}",
       "\"command\" stands twice in \"hooks\" > \"Stop\" > group 1 > entry 1"},
      {"an entry's args twice",
       "{\"hooks\": {\"Stop\": [{\"hooks\": [" + lint +
           ", {\"command\": \"/old/winhook\", "
           "\"args\": [], \"args\": []}]}]}}",
       "\"args\" stands twice in \"hooks\" > \"Stop\" > group 1 > entry 2"},
      // Nothing the edit reads or writes hangs on these.
      {"another setting twice", "{\"model\": \"a\", \"model\": \"b\"}", ""},
      {"a group's matcher twice",
       "{\"hooks\": {\"Stop\": [{\"matcher\": \"a\", \"matcher\": \"b\", \"hooks\": [" + ours +
           "]}]}}",
       ""},
      {"an entry's timeout twice",
       "{\"hooks\": {\"Stop\": [{\"hooks\": [{\"command\": \"/usr/bin/lint\", \"timeout\": 1, "
       "\"timeout\": 2}]}]}}",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string out = "unchanged", problem;
    SettingsChange change;
    // A case with an empty problem must succeed, and every other case must fail. The prefix check
    // then passes trivially for the accepted cases.
    EXPECT_EQ(installHooks(c.text, "/w", false, &out, &change, &problem), c.problem.empty());
    EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << problem;
    problem.clear();
    out = "unchanged";
    EXPECT_EQ(uninstallHooks(c.text, false, &out, &change, &problem), c.problem.empty());
    EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << problem;
    // On refusal the output stays as it was, and the message must also say that the host reads
    // only the last of the duplicates.
    if (!c.problem.empty()) {
      EXPECT_EQ(out, "unchanged");
      EXPECT_NE(problem.find("the host reads only the last"), std::string::npos) << problem;
    }
  }
}

}  // namespace
}  // namespace winhook
