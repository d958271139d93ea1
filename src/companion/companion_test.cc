#include "companion/companion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/test_util.h"
#include "text/common.h"

namespace winhook {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

// A companion loop on a scratch exchange directory, driven by a clock of
// the test's own: a monotonic one in milliseconds and a wall clock in
// nanoseconds that starts on a whole second of today.
class CompanionLoopTest : public ::testing::Test {
 protected:
  CompanionLoopTest() : paths_(exchangePaths(home_.path(), platform::pathSeparator())) {
    makeExchangeDirectories(paths_);
  }
  std::string at(const std::string& relative) const { return test::inside(paths_.dir, relative); }

  // One step at start_ms_ + ms and start_ns_ + ms milliseconds.
  panel::CompanionLook step(panel::CompanionLoop& loop, int64_t ms) {
    return loop.tick(start_ms_ + ms, start_ns_ + ms * 1'000'000);
  }
  static bool has(const panel::CompanionLook& look, const std::string& name) {
    for (const panel::Session& s : look.sessions)
      if (s.name == name) return true;
    return false;
  }

  test::ScratchDir home_;
  ExchangePaths paths_;
  const int64_t start_ms_ = 1'000'000;
  const int64_t start_s_ = now();
  const int64_t start_ns_ = start_s_ * kNsPerSecond;
};

TEST(Companion, TheStatusScanWaitsLongerForManySessions) {
  EXPECT_EQ(panel::statusScanEveryMs(0), 1000);
  EXPECT_EQ(panel::statusScanEveryMs(500), 1000);
  EXPECT_EQ(panel::statusScanEveryMs(501), 1002);
  EXPECT_EQ(panel::statusScanEveryMs(3000), 6000);
}

TEST_F(CompanionLoopTest, BeatsOnceASecond) {
  panel::CompanionLoop loop(paths_, panel::QuietSessions::kShown);
  const std::string alive = at("alive");
  step(loop, 200);
  EXPECT_EQ(test::slurp(alive), std::to_string(start_s_));
  // Within the same second nothing is written, however often it steps.
  platform::removeFile(alive);
  step(loop, 500);
  step(loop, 999);
  EXPECT_FALSE(test::exists(alive));
  step(loop, 1000);
  EXPECT_EQ(test::slurp(alive), std::to_string(start_s_ + 1));
  panel::leaveHeartbeatStale(loop.exchange());
  EXPECT_FALSE(test::exists(alive));
}

// Two companions on one exchange directory (a terminal panel and a web
// panel) write the same second, the same bytes: the one that stops removes
// a heartbeat only while it is still the file it renamed in, or the other
// one's hooks would end their waits.
TEST_F(CompanionLoopTest, AStoppingCompanionRemovesOnlyItsOwnHeartbeat) {
  namespace fs = std::filesystem;
  const std::string alive = at("alive"), answers_alive = at("answers-alive");
  enum Leaver { kTerminal, kWeb };
  const struct {
    const char* label;
    bool web_beats;       // the web panel beats after the terminal, in the same second
    bool terminal_again;  // the terminal beats once more a second later
    bool rewritten;       // the same bytes written in place, at another time
    Leaver leaver;
    bool stays;
  } cases[] = {
      {"alone", false, false, false, kTerminal, false},
      {"replaced by the other's", true, false, false, kTerminal, true},
      {"the last to write", true, false, false, kWeb, false},
      {"taken back by the first", true, true, false, kWeb, true},
      {"taken back, and the first leaves", true, true, false, kTerminal, false},
      {"rewritten in place since", false, false, true, kTerminal, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    panel::CompanionLoop terminal(paths_, panel::QuietSessions::kShown);
    panel::CompanionLoop web(paths_, panel::QuietSessions::kShown);
    step(terminal, 0);
    if (c.web_beats) step(web, 100);
    if (c.terminal_again) step(terminal, 1000);
    if (c.rewritten) {
      for (const std::string& file : {alive, answers_alive}) {
        const std::string was = test::slurp(file);
        platform::writeFile(file, was);
        fs::last_write_time(test::toPath(file),
                            fs::last_write_time(test::toPath(file)) + std::chrono::seconds(1));
      }
    }
    const std::string beat = test::slurp(alive);
    ASSERT_FALSE(beat.empty());
    (c.leaver == kTerminal ? terminal : web).leave();
    for (const std::string& file : {alive, answers_alive}) {
      SCOPED_TRACE(file);
      EXPECT_EQ(test::exists(file), c.stays);
      if (c.stays) {
        EXPECT_EQ(test::slurp(file), beat);
      }
    }
    platform::removeFile(answers_alive);
    platform::removeFile(alive);
  }
}

// A heartbeat that cannot be written leaves every hook handing its
// request to the host: the panel must say so, not look merely quiet.
TEST_F(CompanionLoopTest, SaysWhenAHeartbeatCannotBeWritten) {
  namespace fs = std::filesystem;
  const struct {
    const char* label;
    const char* folder;  // made a folder in the heartbeat's place
    std::string words;
  } cases[] = {
      {"the heartbeat", "alive",
       "the heartbeat cannot be written (" + paths_.alive +
           "): hooks hand their requests to the host's own dialog"},
      {"the second heartbeat", "answers-alive",
       "the second heartbeat cannot be written (" + paths_.answersAlive() +
           "): hooks hand their questions and plans to the host's own dialog"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    panel::CompanionLoop loop(paths_, panel::QuietSessions::kShown);
    const panel::CompanionLook fine = step(loop, 0);
    EXPECT_EQ(fine.heartbeat_failure, "");
    EXPECT_FALSE(fine.heartbeat_failure_changed);
    platform::removeFile(at(c.folder));
    fs::create_directory(test::toPath(at(c.folder)));
    const panel::CompanionLook failed = step(loop, 1000);
    EXPECT_EQ(failed.heartbeat_failure, c.words);
    EXPECT_TRUE(failed.heartbeat_failure_changed);
    EXPECT_EQ(loop.heartbeatFailure(), c.words);
    EXPECT_FALSE(step(loop, 2000).heartbeat_failure_changed);
    // Put right, the next beat clears the words.
    fs::remove(test::toPath(at(c.folder)));
    const panel::CompanionLook mended = step(loop, 3000);
    EXPECT_EQ(mended.heartbeat_failure, "");
    EXPECT_TRUE(mended.heartbeat_failure_changed);
    EXPECT_EQ(test::slurp(at(c.folder)), std::to_string(start_s_ + 3));
  }
}

TEST_F(CompanionLoopTest, LooksAtTheStatusRecordsOnceASecondOrLessOften) {
  panel::CompanionLoop loop(paths_, panel::QuietSessions::kShown);
  step(loop, 0);  // the first step looks at once
  test::spit(at("status/a"), "working\n/w\n");
  EXPECT_FALSE(has(step(loop, 999), "a"));
  const panel::CompanionLook scan = step(loop, 1000);
  EXPECT_TRUE(has(scan, "a"));
  EXPECT_TRUE(scan.changed);
  // A pending request is looked for on every step.
  test::spit(at("pending/p.json"), pendingRecord({"/w", "1-1-p", "{}", "", "T", 1}));
  const panel::CompanionLook next = step(loop, 1001);
  EXPECT_TRUE(has(next, "p"));
  EXPECT_TRUE(next.changed);
  EXPECT_FALSE(step(loop, 1002).changed);

  // 600 sessions: every 2 ms a session, 1202 ms with the request's.
  for (int i = 0; i < 599; ++i) test::spit(at("status/s" + std::to_string(i)), "idle\n/w\n");
  ASSERT_EQ(step(loop, 2000).sessions.size(), 601u);
  test::spit(at("status/z"), "idle\n/w\n");
  EXPECT_FALSE(has(step(loop, 2000 + 1201), "z"));
  EXPECT_TRUE(has(step(loop, 2000 + 1202), "z"));
}

TEST_F(CompanionLoopTest, OpensTheFoldersAgainAtEachStatusScan) {
  panel::CompanionLoop loop(paths_, panel::QuietSessions::kShown);
  const panel::CompanionLook first = step(loop, 0);
  EXPECT_EQ(first.refused, "");
  EXPECT_FALSE(first.refused_changed);
  if (!test::linkFolderTo(paths_.status, home_ / "elsewhere"))
    GTEST_SKIP() << "this platform shows no folder link as a link here";
  EXPECT_EQ(step(loop, 999).refused, "");
  const panel::CompanionLook look = step(loop, 1000);
  EXPECT_TRUE(look.refused_changed);
  EXPECT_EQ(look.refused.rfind("refused: " + paths_.status + " (", 0), 0u) << look.refused;
  EXPECT_EQ(loop.refused(), look.refused);
  EXPECT_FALSE(step(loop, 2000).refused_changed);
}

TEST_F(CompanionLoopTest, SweepsOrphanedDecisionsEveryTwoSeconds) {
  panel::CompanionLoop loop(paths_, panel::QuietSessions::kShown);
  // The wall clock runs ahead of the files' times, so that each counts as
  // old enough to go.
  auto stepAhead = [&](int64_t ms) {
    return loop.tick(start_ms_ + ms, platform::unixNanoseconds() + panel::kOrphanDecisionNs);
  };
  test::spit(at("decisions/1-1-gone"), "allow");
  stepAhead(0);
  EXPECT_FALSE(test::exists(at("decisions/1-1-gone")));
  test::spit(at("decisions/2-2-gone"), "allow");
  stepAhead(1999);
  EXPECT_TRUE(test::exists(at("decisions/2-2-gone")));
  stepAhead(2000);
  EXPECT_FALSE(test::exists(at("decisions/2-2-gone")));
}

}  // namespace
}  // namespace winhook
