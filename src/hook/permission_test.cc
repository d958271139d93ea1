/*
 * Checks which allow-list rule deriveRule gives for a tool name and its JSON input. Each case is
 * parsed the way the hook reads a tool input. The expected rule is either "Bash(name:*)" or empty
 * text.
 */
#include "hook/permission.h"

#include <gtest/gtest.h>

#include "support/test_util.h"

namespace winhook {
namespace {

// Parses the input text into members before deriving. An object with no command member, as in
// "{}", gives an empty rule.
std::string ruleFor(const std::string& tool, const std::string& input) {
  json::Members members;
  json::parseObject(input, &members);
  return deriveRule(tool, members);
}

using test::bashInput;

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
  // bashInput wraps each command as a Bash tool input. The command is printed with any failure, so
  // a broken row shows which one.
  for (const auto& [command, rule] : cases)
    EXPECT_EQ(ruleFor("Bash", bashInput(command)), rule) << command;
  EXPECT_EQ(ruleFor("Bash", "{}"), "");
  EXPECT_EQ(ruleFor("Bash", R"({"command":["git"]})"), "");
  // The tool name is matched exactly, so "bash" in lower case gets no rule.
  EXPECT_EQ(ruleFor("bash", bashInput("git status")), "");
  EXPECT_EQ(ruleFor("Read", bashInput("git status")), "");
}

}  // namespace
}  // namespace winhook
