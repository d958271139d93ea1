#include "panel.h"

#include <gtest/gtest.h>

#include "json.h"
#include "platform.h"
#include "test_util.h"

namespace winhook {
namespace {

class Panel : public ::testing::Test {
 protected:
  Panel() : paths_(exchangePaths(home_.path(), platform::pathSeparator())) {
    makeExchangeDirectories(paths_);
  }
  std::string at(const std::string& relative) const {
    return test::inside(paths_.dir, relative);
  }
  int64_t mtime(const std::string& relative) const {
    int64_t t = 0;
    platform::modificationTimeNs(at(relative), &t);
    return t;
  }
  test::ScratchDir home_;
  ExchangePaths paths_;
};

TEST_F(Panel, ReadsSessionsAndLiveRequests) {
  test::spit(at("status/a"), "working\n/src\nRunning\ngit status\n");
  test::spit(at("status/b"), "idle\n/w\n");
  test::spit(at("pending/b.json"),
             pendingRecord({"/w", "7-9", "{\"command\":\"make\"}", "Bash(make:*)", "Bash", 9}));
  test::spit(at("pending/c.json"), "{\"id\":\"half");
  test::spit(at("pending/d.json"), pendingRecord({"/w", "8-9", "{}", "", "WebFetch", 9}));
  test::spit(at("pending/notes.txt"), "{\"id\":\"x\"}");
  const int64_t now_ns = mtime("pending/b.json");

  std::vector<panel::Session> s = panel::loadSessions(paths_, now_ns, false);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].name, "a");
  EXPECT_EQ(s[0].status.detail, "git status");
  EXPECT_FALSE(s[0].has_request);
  EXPECT_EQ(s[1].status.state, "idle");
  ASSERT_TRUE(s[1].has_request);
  EXPECT_EQ(s[1].request.ID, "7-9");
  EXPECT_EQ(s[1].request.RULE, "Bash(make:*)");
  EXPECT_EQ(s[1].request.INPUT, "{\"command\":\"make\"}");
  EXPECT_EQ(s[2].name, "d");
  EXPECT_FALSE(s[2].has_status);

  const std::string screen = panel::render(s, 0, "allow sent");
  for (const char* shown : {
           "  a  working  /src  Running git status\r\n",
           "  > asks: Bash  {\"command\":\"make\"}\r\n",
           "[w] always adds Bash(make:*)",
           "  d  (no status record)\r\n",
           "    asks: WebFetch",
           "[w] always: allows this once, stores no rule",
           "\r\nallow sent\r\n",
       })
    EXPECT_NE(screen.find(shown), std::string::npos) << shown << "\n" << screen;

  // A request no hook has refreshed for a while is not offered.
  s = panel::loadSessions(paths_, now_ns + kStalePendingNs + 1, false);
  EXPECT_FALSE(s[1].has_request);
}

TEST_F(Panel, QuietSessionsAreHiddenUnlessAll) {
  test::spit(at("status/old"), "idle\n/w\n");
  const int64_t later = mtime("status/old") + panel::kQuietSessionNs + 1;
  EXPECT_TRUE(panel::loadSessions(paths_, later, false).empty());
  EXPECT_EQ(panel::loadSessions(paths_, later, true).size(), 1u);
  EXPECT_EQ(panel::loadSessions(paths_, later - 2, false).size(), 1u);
}

TEST(PanelOptions, CommandLine) {
  using O = panel::Options;
  struct {
    std::vector<std::string> args;
    O::Mode mode;
    std::string word;
    long count;
    std::string problem;
  } cases[] = {
      {{}, O::kInteractive, "", 0, ""},
      {{"--all"}, O::kInteractive, "", 0, ""},
      {{"--answer", "deny"}, O::kAnswer, "deny", 0, ""},
      {{"--answer", "allow", "--count", "2"}, O::kAnswer, "allow", 2, ""},
      {{"--count", "2", "--answer", "always"}, O::kAnswer, "always", 2, ""},
      {{"-h"}, O::kHelp, "", 0, ""},
      {{"--help", "--bogus"}, O::kHelp, "", 0, ""},
      {{"--version"}, O::kVersion, "", 0, ""},
      {{"--settings"}, O::kSettings, "", 0, ""},
      {{"--bogus"}, O::kError, "", 0, "unknown option '--bogus'"},
      {{"--answer"}, O::kError, "", 0, "--answer needs a word: allow, always or deny"},
      {{"--answer", "yes"}, O::kError, "", 0,
       "--answer takes allow, always or deny, not 'yes'"},
      {{"--answer", "deny", "--count", "x"}, O::kError, "", 0,
       "--count takes a whole number of 1 or more, not 'x'"},
      {{"--answer", "deny", "--count", "0"}, O::kError, "", 0,
       "--count takes a whole number of 1 or more, not '0'"},
      {{"--answer", "deny", "--count", "-1"}, O::kError, "", 0,
       "--count takes a whole number of 1 or more, not '-1'"},
      {{"--answer", "deny", "--count", "3x"}, O::kError, "", 0,
       "--count takes a whole number of 1 or more, not '3x'"},
      {{"--answer", "deny", "--count"}, O::kError, "", 0, "--count needs a number"},
      {{"--count", "2"}, O::kError, "", 0, "--count goes with --answer"},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    O o = panel::parseOptions(c.args);
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_EQ(o.problem, c.problem);
    if (c.mode == O::kAnswer) {
      EXPECT_EQ(o.word, c.word);
      EXPECT_EQ(o.count, c.count);
    }
  }
}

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
  EXPECT_NE(block.find(R"("command": "C:\\Tools\\win hook\\winhook.exe", "args": ["permission"], "timeout": 300)"),
            std::string::npos)
      << block;
  EXPECT_NE(block.find(R"("matcher": "idle_prompt")"), std::string::npos) << block;
}

TEST(PanelText, ShortensOnCodePoints) {
  EXPECT_EQ(panel::shorten("abcdef", 4), "abcd...");
  EXPECT_EQ(panel::shorten("abcd", 4), "abcd");
  EXPECT_EQ(panel::shorten("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9...");
}

}  // namespace
}  // namespace winhook
