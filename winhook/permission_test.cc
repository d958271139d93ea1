#include "permission.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace winhook {
namespace {

std::string ruleFor(const std::string& tool, const std::string& input) {
  json::Members members;
  json::parseObject(input, &members);
  return deriveRule(tool, members);
}

std::string bashInput(const std::string& command) {
  std::string text = "{\"command\":";
  json::appendString(&text, command);
  return text + "}";
}

TEST(Permission, DeriveRule) {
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
  EXPECT_EQ(ruleFor("Bash", "{}"), "");
  EXPECT_EQ(ruleFor("Bash", R"({"command":["git"]})"), "");
  EXPECT_EQ(ruleFor("bash", bashInput("git status")), "");
  EXPECT_EQ(ruleFor("Read", bashInput("git status")), "");
}

TEST(Permission, LineInFile) {
  test::ScratchDir dir;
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
  EXPECT_FALSE(lineInFile(dir / "missing", "Bash(git:*)"));
  EXPECT_FALSE(lineInFile(dir.path(), "Bash(git:*)"));  // a directory
}

TEST(Permission, AppendRuleKeepsEveryLineWhole) {
  test::ScratchDir dir;
  std::string path = dir / "allows";
  appendRule(path, "Bash(git:*)");
  EXPECT_EQ(test::slurp(path), "Bash(git:*)\n");
  appendRule(path, "Bash(npm:*)");
  EXPECT_EQ(test::slurp(path), "Bash(git:*)\nBash(npm:*)\n");
  // A list written by hand without its last line feed.
  test::spit(path, "Bash(a:*)\r\nBash(b:*)");
  appendRule(path, "Bash(c:*)");
  EXPECT_EQ(test::slurp(path), "Bash(a:*)\r\nBash(b:*)\nBash(c:*)\n");
  EXPECT_TRUE(lineInFile(path, "Bash(b:*)"));
  EXPECT_TRUE(lineInFile(path, "Bash(c:*)"));
  // A directory where the list should be: nothing happens, no crash.
  appendRule(dir.path(), "Bash(d:*)");
}

}  // namespace
}  // namespace winhook
