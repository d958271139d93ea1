/*
 * Tests how permission rules are derived and used. The tests check which Bash command gives which
 * Bash(word:*) rule, and how lineInFile matches whole lines across line-end styles. They also
 * check that appendRule keeps every line whole and which command lines an allow list covers. Cases
 * sit in tables run by loops, and each failure is traced with its command so it names its case.
 */
#include "permission.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace winhook {
namespace {

// The tool input is parsed as a JSON object, as the hook receives it, and the rule is derived from
// the members.
std::string ruleFor(const std::string& tool, const std::string& input) {
  json::Members members;
  json::parseObject(input, &members);
  return deriveRule(tool, members);
}

using test::bashInput;

TEST(Permission, DeriveRule) {
  // The rule word is the base name of the first word that counts, past cd, assignments and
  // directories, so C:\bin\tool.exe gives tool.exe. sudo's options are not skipped, so sudo -E
  // gives -E. Neutral words alone, such as echo, time or builtin, give no rule. In a pipe the
  // first word that counts wins, so echo a | grep b gives grep.
  const std::pair<const char*, const char*> cases[] = {
      {"git status", "Bash(git:*)"},
      {"cd /x && npm test", "Bash(npm:*)"},
      {"FOO=1 ./run.sh", "Bash(run.sh:*)"},
      {"C:\\bin\\tool.exe /x", "Bash(tool.exe:*)"},
      {"sudo -E npm i", "Bash(-E:*)"},
      {"/usr/bin/env make all", "Bash(env:*)"},
      {"/usr/bin/sudo make", "Bash(sudo:*)"},
      {"/bin/echo x", ""},
      {"./test --all", ""},
      {"7z x a.zip", "Bash(7z:*)"},
      {"sudo FOO=1 make", "Bash(FOO=1:*)"},
      {"{ make; }", ""},
      {"builtin cd x", ""},
      {"time", ""},
      {"echo hi", ""},
      {"for x in y; do make; done", ""},
      {"sudo env nice command exec builtin time", ""},
      {"echo a | grep b", "Bash(grep:*)"},
      {"[ -f x ] || make", "Bash(make:*)"},
      {"cd x\nnpm test", ""},  // one segment, and it starts with cd
      {"dir/", "Bash(dir:*)"},
      {"/", ""},
      {"", ""},
      {"a_command_name_well_beyond_twenty_code_points --x",
       "Bash(a_command_name_well_beyond_twenty_code_points:*)"},
  };
  for (const auto& [command, rule] : cases)
    EXPECT_EQ(ruleFor("Bash", bashInput(command)), rule) << command;
  // A missing command, a command that is not a string, a lowercase tool name and any tool other
  // than Bash all give no rule.
  EXPECT_EQ(ruleFor("Bash", "{}"), "");
  EXPECT_EQ(ruleFor("Bash", R"({"command":["git"]})"), "");
  EXPECT_EQ(ruleFor("bash", bashInput("git status")), "");
  EXPECT_EQ(ruleFor("Read", bashInput("git status")), "");
}

TEST(Permission, LineInFile) {
  test::ScratchDir dir;
  // CRLF and CR CR LF line ends match, but lone CRs do not split lines. Spaces and case must match
  // exactly.
  struct {
    const char* content;
    bool found;
  } cases[] = {
      {"Bash(git:*)\n", true},
      {"Bash(npm:*)\nBash(git:*)", true},       // no final line feed
      {"Bash(npm:*)\r\nBash(git:*)\r\n", true},  // CRLF line ends
      {"Bash(git:*)\r\r\n", true},
      {"Bash(npm:*)\rBash(git:*)\r", false},     // lone CRs: one line
      {" Bash(git:*)\n", false},
      {"Bash(git:*) \n", false},
      {"bash(git:*)\n", false},
      {"Bash(git:*)x\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    test::spit(dir / "allows", c.content);
    EXPECT_EQ(lineInFile(dir / "allows", "Bash(git:*)"), c.found) << c.content;
  }
  // A missing file and a directory both read as not found.
  EXPECT_FALSE(lineInFile(dir / "missing", "Bash(git:*)"));
  EXPECT_FALSE(lineInFile(dir.path(), "Bash(git:*)"));  // a directory
}

TEST(Permission, AppendRuleKeepsEveryLineWhole) {
  test::ScratchDir dir;
  std::string path = dir / "allows";
  // The first append creates the file.
  appendRule(path, "Bash(git:*)");
  EXPECT_EQ(test::slurp(path), "Bash(git:*)\n");
  appendRule(path, "Bash(npm:*)");
  EXPECT_EQ(test::slurp(path), "Bash(git:*)\nBash(npm:*)\n");
  // A list written by hand without its last line feed.
  test::spit(path, "Bash(a:*)\r\nBash(b:*)");
  appendRule(path, "Bash(c:*)");
  // The unfinished line gets an LF before the rule is added. Earlier CRLF ends stay as they were,
  // and the new line ends in LF.
  EXPECT_EQ(test::slurp(path), "Bash(a:*)\r\nBash(b:*)\nBash(c:*)\n");
  EXPECT_TRUE(lineInFile(path, "Bash(b:*)"));
  EXPECT_TRUE(lineInFile(path, "Bash(c:*)"));
  // A directory where the list should be: nothing happens, no crash.
  const auto before = test::snapshot(dir.path());
  // A directory cannot be opened for appending, so the snapshot stays the same.
  appendRule(dir.path(), "Bash(d:*)");
  EXPECT_EQ(test::snapshot(dir.path()), before);
}

}  // namespace
}  // namespace winhook

namespace winhook {
namespace {

// A line is covered only when every segment's command is in the list. Substitutions, a background
// &, sudo, eval, grouping and leading assignments make it uncovered. A redirect on a listed
// command is fine (npm run build > out.txt). A redirect on a neutral builtin like echo or cd is
// not, and neutral segments alone never count as covered.
TEST(Permission, AllowListCoversOnlyWholeLines) {
  // The list mixes LF and CRLF ends. Its -E and FOO=1 entries test that stored options and
  // assignments never serve as command names.
  const std::string list = "Bash(git:*)\nBash(npm:*)\r\nBash(grep:*)\nBash(-E:*)\nBash(FOO=1:*)\n";
  struct {
    const char* command;
    bool covered;
  } cases[] = {
      {"git status", true},
      {"cd /x && npm test", true},
      {"npm test 2>&1 | grep x", true},
      {"npm run build > out.txt", true},
      {"echo hi | grep x", true},
      {"time git status", true},
      {"[[ -f x ]] || git pull", true},
      {"npm test &>log", true},
      {"/usr/bin/git status", true},
      {"git status;", true},
      {"git log >&2 && npm test <&0", true},
      {"git status; rm -rf x", false},
      {"git status\nrm x", false},
      {"git status\rrm x", false},
      {"git status & rm x", false},
      {"git status &", false},
      {"git log $(id)", false},
      {"git log `id`", false},
      {"git diff <(cat f)", false},
      {"git diff >(cat)", false},
      {"PATH=/x git status", false},
      {"sudo git push", false},
      {"time sudo git push", false},
      {"echo x > f && git status", false},
      {"cd /x < in && npm test", false},
      {"git status | sh", false},
      {"eval git status", false},
      {"export PATH=/x; git status", false},
      {"{ git status; }", false},
      {"(git status)", false},
      {"git status |& rm x", false},
      {"source x.sh; git status", false},
      // A stored option or assignment is never a command name.
      {"env -E x", false},
      {"env FOO=1 rm -rf x", false},
      // Neutral builtins alone are no reason to skip the user.
      {"cd /x && echo hi", false},
      {"time", false},
      {"", false},
      {"rm -rf x", false},
      {"git commit -m \"a; b\"", false},  // unseen quoting fails safe
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(commandCovered(c.command, list), c.covered);
  }
  // An empty list covers nothing, and so does an entry with a trailing space, since matching is by
  // whole line.
  EXPECT_FALSE(commandCovered("git status", ""));
  EXPECT_FALSE(commandCovered("git status", "Bash(git:*) \n"));
}

}  // namespace
}  // namespace winhook
