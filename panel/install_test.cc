/*
 * Checks the settings edit at three levels: runsWinhook against single entries, installHooks and
 * uninstallHooks against settings texts held in memory, and installSettings against real files in
 * a scratch folder. The text checks go through the install and uninstall helpers, which fail the
 * test when an edit is refused, and read results back with groupsOf, which takes one event's
 * groups apart with the json helpers. Results are compared byte for byte where layout must
 * survive, and through json::compact where only the value matters. The file checks share the
 * InstallFile fixture, whose settings path sits in a .claude folder that does not exist at the
 * start.
 */
#include "install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json.h"
#include "settings.h"
#include "test_util.h"

namespace winhook {
namespace {

using panel::installHooks;
using panel::runsWinhook;
using panel::SettingsChange;
using panel::uninstallHooks;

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
  // SCOPED_TRACE prints the entry text with any failure, so the failing row of the table can be
  // found.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(runsWinhook(c.entry, false), c.posix);
    EXPECT_EQ(runsWinhook(c.entry, true), c.windows);
  }
}

// The same value, member order included, whatever the layout.
std::string canonical(const std::string& text) { return json::compact(text); }

// Uses POSIX names, and shows the problem text when the edit is refused; change may be left out,
// and then a local receives the counts.
std::string install(const std::string& text, const std::string& hook = "/new/winhook",
                    SettingsChange* change = nullptr) {
  std::string out, problem;
  SettingsChange ignored;
  // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's fatal assertions cannot be used in a
  // function that returns a value; after a refusal the caller goes on with whatever out holds.
  EXPECT_TRUE(installHooks(text, hook, false, &out, change ? change : &ignored, &problem))
      << problem;
  return out;
}

// Same as install, for uninstallHooks with POSIX names.
std::string uninstall(const std::string& text, SettingsChange* change = nullptr) {
  std::string out, problem;
  SettingsChange ignored;
  EXPECT_TRUE(uninstallHooks(text, false, &out, change ? change : &ignored, &problem)) << problem;
  return out;
}

// The hooks of one event, each group's entries as their compact text.
std::vector<std::vector<std::string>> groupsOf(const std::string& text, const char* event) {
  json::Members top, hooks, group;
  std::vector<std::string_view> groups, entries;
  std::vector<std::vector<std::string>> out;
  std::string_view raw;
  // Gives no groups when the text is no object, has no hooks member, or the event is missing or
  // not an array; a missing event and an emptied one look the same here.
  if (!json::parseObject(text, &top) || !json::rawMember(top, "hooks", &raw) ||
      !json::parseObject(raw, &hooks) || !json::rawMember(hooks, event, &raw) ||
      !json::parseArray(raw, &groups))
    return out;
  for (std::string_view g : groups) {
    // A row is added for every group, even one that does not parse, so row indices match group
    // positions.
    out.emplace_back();
    if (json::parseObject(g, &group) && json::rawMember(group, "hooks", &raw) &&
        json::parseArray(raw, &entries))
      for (std::string_view e : entries) out.back().push_back(json::compact(e));
  }
  return out;
}

// Settings with no hooks member and a four-space indent, for the cases where install only adds.
const char kOtherSettings[] =
    "{\n"
    "    \"model\": \"opus\",\n"
    "    \"permissions\": {\"allow\": [\"Bash(ls:*)\"]},\n"
    "    \"env\": {}\n"
    "}\n";

// Holds two entries that run a winhook: an exec-form /old/winhook beside a lint entry in the Bash
// group, and a shell-form one alone in SessionStart. The other entries run programs that are no
// winhook.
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

TEST(Install, MergesIntoEverySettingsFileAndTwiceIsOnce) {
  std::string crlf;
  // Builds a CRLF copy by putting a carriage return before every line feed.
  for (char c : std::string(kOtherSettings)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  struct {
    const char* label;
    std::string text;
    int removed;
  } cases[] = {
      {"empty object", "{}", 0},
      {"empty object with blanks", " { \n } ", 0},
      {"other settings", kOtherSettings, 0},
      {"CRLF line ends", crlf, 0},
      {"other hooks, an older winhook in their group, a shell-form one", kOtherHooks, 2},
      {"the whole block for an older path", panel::settingsBlock("/old/winhook"), 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SettingsChange change;
    // The expected removed counts come from the cases table: the old block's seven entries, or two
    // for kOtherHooks. Every case adds seven entries.
    const std::string once = install(c.text, "/new/winhook", &change);
    EXPECT_EQ(change.removed, c.removed);
    EXPECT_EQ(change.added, 7);
    // Installing into its own output must give the same bytes, so a second run finds nothing to
    // change.
    EXPECT_EQ(install(once), once);  // byte for byte
    json::Members members;
    ASSERT_TRUE(json::parseObject(once, &members)) << once;
    // Each event's last group is the block's, and no other entry runs a
    // winhook.
    for (const panel::HookEvent& event : panel::hookEvents()) {
      SCOPED_TRACE(event.name);
      auto groups = groupsOf(once, event.name);
      ASSERT_FALSE(groups.empty()) << once;
      // The last group must equal the first group the block holds for that event, with the new
      // path in it.
      EXPECT_EQ(groups.back(), groupsOf(panel::settingsBlock("/new/winhook"), event.name)[0]);
      // Stops before the last group, the block's own; the check above makes sure groups is not
      // empty.
      for (size_t g = 0; g + 1 < groups.size(); ++g)
        for (const std::string& entry : groups[g]) EXPECT_FALSE(runsWinhook(entry, false));
    }
    // The output has LF-only line ends exactly when the input has no CRLF, so installHooks itself
    // keeps the line-end style.
    EXPECT_EQ(once.find("\n") != std::string::npos && once.find("\r\n") == std::string::npos,
              c.text.find("\r\n") == std::string::npos);
    // Out again: what was there before, less the older winhook entries.
    const std::string out = uninstall(once);
    // Uninstalling after an install must equal uninstalling the original, so the install left
    // nothing behind but its own entries.
    EXPECT_EQ(canonical(out), canonical(uninstall(c.text)));
    if (c.removed == 0) {
      EXPECT_EQ(canonical(out), canonical(c.text));
    }
  }
}

TEST(Install, KeepsEveryoneElsesHooksWhereTheyStand) {
  const std::string once = install(kOtherHooks);
  // The lint entry stays as the first group's only entry, and its winhook neighbour is gone.
  EXPECT_EQ(groupsOf(once, "PreToolUse")[0],
            std::vector<std::string>{R"({"type":"command","command":"/usr/bin/lint"})"});
  EXPECT_EQ(groupsOf(once, "Stop")[0],
            std::vector<std::string>{R"({"type":"command","command":"notify-send done"})"});
  // An event that held nothing but an older winhook is gone.
  EXPECT_TRUE(groupsOf(once, "SessionStart").empty());
  EXPECT_NE(once.find("\"theme\": \"dark\""), std::string::npos);
  // The untouched part is untouched byte for byte.
  EXPECT_EQ(once.substr(0, 130), std::string(kOtherHooks).substr(0, 130));
  const std::string out = uninstall(once);
  EXPECT_EQ(canonical(out),
            canonical(R"({"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command",)"
                      R"("command":"/usr/bin/lint"}]}],"Stop":[{"hooks":[{"type":"command",)"
                      R"("command":"notify-send done"}]}]},"theme":"dark"})"));
  // Uninstall on an object without hooks returns the text unchanged.
  EXPECT_EQ(uninstall("{}"), "{}");
  // The hooks member that install created is dropped again once uninstall leaves it empty.
  EXPECT_EQ(uninstall(install("{}")), "{}");
}

TEST(Install, RefusesWhatIsNoSettingsObject) {
  // Refused inputs: empty text, an array, a trailing comma, hooks as an array, an event as an
  // object, and a leading comment.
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
  // uninstallHooks refuses a hooks member that is a number, as installHooks would.
  EXPECT_FALSE(uninstallHooks("{\"hooks\": 3}", false, &out, &change, &problem));
}

class InstallFile : public ::testing::Test {
 protected:
  int run(panel::SettingsAction action, panel::Writing writing = panel::Writing::kWrite) {
    return panel::installSettings(action, path_, "/new/winhook", false, writing);
  }
  test::ScratchDir dir_;
  // dir_ is declared first, so it is built before path_ and bak_ join paths onto it.
  const std::string path_ = dir_ / ".claude/settings.json";
  const std::string bak_ = path_ + ".bak";
};

TEST_F(InstallFile, CreatesWritesOnlyChangesAndKeepsTheOldFile) {
  using panel::SettingsAction;
  // A dry run on a missing file writes nothing.
  EXPECT_EQ(run(SettingsAction::kInstall, panel::Writing::kDryRun), 0);
  EXPECT_FALSE(test::exists(path_));
  // Uninstall on a missing file reads it as "{}", finds nothing to take out, and so creates no
  // file.
  EXPECT_EQ(run(SettingsAction::kUninstall), 0);
  EXPECT_FALSE(test::exists(path_));
  EXPECT_EQ(run(SettingsAction::kInstall), 0);
  const std::string created = test::slurp(path_);
  // The file written gets a final line feed after the installHooks result.
  EXPECT_EQ(created, install("{}") + "\n");
  EXPECT_FALSE(test::exists(bak_));  // nothing was there to keep
  EXPECT_EQ(run(SettingsAction::kInstall), 0);
  EXPECT_EQ(test::slurp(path_), created);
  EXPECT_FALSE(test::exists(bak_));  // a run that changed nothing wrote nothing
  EXPECT_EQ(run(SettingsAction::kUninstall), 0);
  EXPECT_EQ(test::slurp(path_), "{}\n");
  EXPECT_EQ(test::slurp(bak_), created);
}

// The text starts with a UTF-8 byte-order mark and uses CRLF line ends.
TEST_F(InstallFile, KeepsTheByteOrderMarkAndTheLineEnds) {
  const std::string text = "\xEF\xBB\xBF{\r\n  \"model\": \"opus\"\r\n}\r\n";
  test::spit(path_, text);
  EXPECT_EQ(panel::installSettings(panel::SettingsAction::kInstall, path_, "/new/winhook", false,
                                   panel::Writing::kWrite),
            0);
  const std::string after = test::slurp(path_);
  EXPECT_EQ(after.substr(0, 3), "\xEF\xBB\xBF");
  for (size_t i = after.find('\n'); i != std::string::npos; i = after.find('\n', i + 1))
    EXPECT_EQ(after[i - 1], '\r') << i;
  EXPECT_EQ(test::slurp(bak_), text);
  // Uninstall does not use the hook path, so it is empty here; the original bytes must come back
  // exactly.
  EXPECT_EQ(panel::installSettings(panel::SettingsAction::kUninstall, path_, "", false,
                                   panel::Writing::kWrite),
            0);
  EXPECT_EQ(test::slurp(path_), text);
}

TEST_F(InstallFile, LeavesWhatItCannotReadOrWriteAlone) {
  // Cut-off JSON gives exit status 2, and neither the file nor a backup is touched.
  test::spit(path_, "{\"model\": ");
  EXPECT_EQ(run(panel::SettingsAction::kInstall), 2);
  EXPECT_EQ(test::slurp(path_), "{\"model\": ");
  EXPECT_FALSE(test::exists(bak_));
  // The old file cannot be kept: nothing is written.
  test::spit(path_, "{}");
  // A folder where the backup would go means the old file cannot be kept, so the run must fail
  // before writing.
  std::filesystem::create_directories(test::toPath(bak_));
  EXPECT_EQ(run(panel::SettingsAction::kInstall), 2);
  EXPECT_EQ(test::slurp(path_), "{}");
  EXPECT_EQ(test::snapshot(dir_ / ".claude").size(), 1u);
}

TEST_F(InstallFile, EditsALinkedSettingsFileWhereItLies) {
  const std::string target = dir_ / "dotfiles/settings.json";
  test::spit(target, "{\"model\": \"opus\"}\n");
  std::filesystem::create_directories(test::toPath(dir_ / ".claude"));
  std::error_code error;
  std::filesystem::create_symlink(test::toPath(target), test::toPath(path_), error);
  // Creating a symbolic link can be refused by the platform; the test is skipped then.
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  EXPECT_EQ(run(panel::SettingsAction::kInstall), 0);
  // The link stays a link after each run; the target is edited and its backup lies beside the
  // target.
  EXPECT_TRUE(std::filesystem::is_symlink(test::toPath(path_)));
  EXPECT_NE(test::slurp(target).find("/new/winhook"), std::string::npos);
  EXPECT_EQ(test::slurp(target + ".bak"), "{\"model\": \"opus\"}\n");
  EXPECT_EQ(run(panel::SettingsAction::kUninstall), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(test::toPath(path_)));
  EXPECT_EQ(test::slurp(target), "{\"model\": \"opus\"}\n");
}

}  // namespace
}  // namespace winhook
