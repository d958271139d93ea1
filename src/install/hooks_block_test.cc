/*
 * Checks that settingsBlock's output parses as one top-level member whose object lists all seven
 * events in table order.
 */
#include "install/hooks_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/json.h"

namespace winhook {
namespace {

TEST(PanelSettings, HooksBlockIsJsonWithThePath) {
  const std::string block = panel::settingsBlock("C:\\Tools\\win hook\\winhook.exe");
  json::Members top, hooks;
  ASSERT_TRUE(json::parseObject(block, &top)) << block;
  ASSERT_EQ(top.size(), 1u);
  ASSERT_TRUE(json::parseObject(top[0].raw, &hooks));
  std::vector<std::string> events;
  for (const auto& m : hooks) events.push_back(m.name);
  EXPECT_EQ(events, (std::vector<std::string>{"PreToolUse", "PermissionRequest", "PostToolUse",
                                              "PostToolUseFailure", "UserPromptSubmit", "Stop",
                                              "Notification"}));
  // In the raw string each path backslash appears doubled, as JSON escapes it. The space stays as
  // is, and only the permission entry carries "timeout".
  EXPECT_NE(
      block.find(
          R"("command": "C:\\Tools\\win hook\\winhook.exe", "args": ["permission"], "timeout": 300)"),
      std::string::npos)
      << block;
  EXPECT_NE(block.find(R"("matcher": "idle_prompt")"), std::string::npos) << block;
}

}  // namespace
}  // namespace winhook
