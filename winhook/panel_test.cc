#include "panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform.h"
#include "test_util.h"

namespace winhook {
namespace {

class Panel : public ::testing::Test {
 protected:
  Panel() : paths_(exchangePaths(home_.path(), platform::pathSeparator())) {
    makeExchangeDirectories(paths_);
  }
  std::string at(const std::string& dir, const std::string& name) const {
    return joinPath(dir, name, platform::pathSeparator());
  }
  // home_ is declared before paths_ because members are initialized in declaration order, and
  // paths_ is built from home_.path().
  test::ScratchDir home_;
  ExchangePaths paths_;
};

TEST_F(Panel, ReadsSessionsAndLiveRequests) {
  // The lines of a status record fill state, cwd, verb and detail in turn, so "git status" ends up
  // as the detail.
  test::spit(at(paths_.status, "a"), "working\n/src\nRunning\ngit status\n");
  test::spit(at(paths_.status, "b"), "idle\n/w\n");
  test::spit(at(paths_.pending, "b.json"),
             pendingRecord({"/w", "7-9", "{\"command\":\"make\"}", "Bash(make:*)", "Bash", 9}));
  // c.json holds cut-off JSON and notes.txt lacks the .json suffix; only sessions a and b come
  // back.
  test::spit(at(paths_.pending, "c.json"), "{\"id\":\"half");
  test::spit(at(paths_.pending, "notes.txt"), "{\"id\":\"x\"}");
  // The pending file's own modification time is passed as now, so b's request counts as just
  // refreshed.
  int64_t mtime = 0;
  platform::modificationTimeNs(at(paths_.pending, "b.json"), &mtime);

  std::vector<panel::Session> s = panel::loadSessions(paths_, mtime);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].name, "a");
  EXPECT_EQ(s[0].detail, "git status");
  EXPECT_FALSE(s[0].has_request);
  EXPECT_EQ(s[1].state, "idle");
  EXPECT_TRUE(s[1].has_request);
  EXPECT_EQ(s[1].request_id, "7-9");
  EXPECT_EQ(s[1].rule, "Bash(make:*)");
  EXPECT_EQ(s[1].input, "{\"command\":\"make\"}");

  std::string screen = panel::render(s, 0, "");
  EXPECT_NE(screen.find("> asks: Bash  {\"command\":\"make\"}"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[w] always adds Bash(make:*)"), std::string::npos) << screen;
  // With no rule stored, the screen must say that always allows this one use only.
  s[1].rule.clear();
  screen = panel::render(s, 0, "");
  EXPECT_NE(screen.find("[w] always: allows this once, stores no rule"), std::string::npos)
      << screen;

  // A request no hook has refreshed for a while is not offered.
  s = panel::loadSessions(paths_, mtime + panel::kStalePendingNs + 1);
  // The request lies one nanosecond past kStalePendingNs, so it is no longer live, but b is still
  // listed for its status record.
  EXPECT_FALSE(s[1].has_request);
}

TEST_F(Panel, WritesWholeDecisionsAndHeartbeat) {
  EXPECT_TRUE(panel::answer(paths_, "12-34", "always"));
  // The decision file is named by the id and holds the bare word, with no line feed.
  EXPECT_EQ(test::slurp(at(paths_.decisions, "12-34")), "always");
  // An id from a hostile pending file never leaves the decisions folder.
  EXPECT_FALSE(panel::answer(paths_, "..", "allow"));
  EXPECT_FALSE(panel::answer(paths_, "../../x", "allow"));
  // The refused ids left nothing behind: the folder holds only the one valid decision.
  EXPECT_EQ(test::snapshot(paths_.decisions),
            (std::map<std::string, std::string>{{"12-34", "always"}}));
  panel::beat(paths_, 1700000000);
  // The heartbeat is the Unix seconds as decimal text, and six seconds later heartbeatFresh still
  // accepts it.
  EXPECT_EQ(test::slurp(paths_.alive), "1700000000");
  EXPECT_TRUE(heartbeatFresh(test::slurp(paths_.alive), 1700000006));
}

TEST_F(Panel, ShortensOnCodePoints) {
  EXPECT_EQ(panel::shorten("abcdef", 4), "abcd...");
  EXPECT_EQ(panel::shorten("abcd", 4), "abcd");
  EXPECT_EQ(panel::shorten("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9...");
}

TEST_F(Panel, AnswersEveryRequestWhenNotInteractive) {
  // With --answer deny and --count 2, the panel denies each request it sees and exits after two.
  auto panel = test::startProcess(test::panelExecutable(),
                                  {"--answer", "deny", "--count", "2"},
                                  {{test::homeVariable(), home_.path()}}, "");
  // Requests are relayed only once the panel's heartbeat is there.
  for (int i = 0; i < 1000 && !heartbeatFresh(test::slurp(paths_.alive), test::unixNow()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto first = test::startHook(home_.path(), {"permission"}, test::bashEvent("p1", "git push"));
  auto second = test::startHook(home_.path(), {"permission"}, test::bashEvent("p2", "rm -rf x"));
  EXPECT_EQ(first->wait().out, test::kDenyLine);
  EXPECT_EQ(second->wait().out, test::kDenyLine);
  test::ProcessResult r = panel->wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("answered p1 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("answered p2 "), std::string::npos) << r.out;
  // Both hooks have cleaned up, so no pending or decision file is left.
  EXPECT_EQ(test::snapshot(paths_.pending), (std::map<std::string, std::string>{}));
  EXPECT_EQ(test::snapshot(paths_.decisions), (std::map<std::string, std::string>{}));
}

TEST_F(Panel, RefusesUnknownWords) {
  test::ProcessResult r = test::startProcess(test::panelExecutable(), {"--answer", "yes"},
                                             {{test::homeVariable(), home_.path()}}, "")
                              ->wait();
  // An unknown word such as yes ends the panel with status 2.
  EXPECT_EQ(r.exit_code, 2);
}

}  // namespace
}  // namespace winhook
