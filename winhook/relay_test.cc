// The relay between a permission request and the companion's decision:
// driven in-process with a fake clock for the timing rules, and as real
// processes against a scripted companion for the protocol.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "exchange.h"
#include "permission.h"
#include "platform.h"
#include "test_util.h"

namespace winhook {
namespace {

using Files = std::map<std::string, std::string>;
using test::ProcessResult;

// A clock that advances only when the relay sleeps.
class FakeHost : public BridgeHost {
 public:
  // Keeps milliseconds so each sleep can move the clock by less than a second, while now() reports
  // whole seconds: from 1700000000500 it reports 1700000000 until another 500 ms have been slept.
  explicit FakeHost(int64_t start_ms) : clock_ms_(start_ms) {}
  int64_t now() override {
    // Counts every clock read and passes the count to the hook first, so a test can act at an
    // exact read, as DecisionAlreadyThereAnswersOnTheFirstPass does at the third.
    if (on_now) on_now(++nows);
    return clock_ms_ / 1000;
  }
  // Time moves only here, and the hook runs after the clock has advanced, so files a test writes
  // in it are seen on the relay's next pass. Returning false is how a test stops the relay, as
  // StopRequestEndsTheWaitAndCleansUp shows.
  bool sleepMs(int ms) override {
    ++sleeps;
    clock_ms_ += ms;
    if (on_sleep) on_sleep(sleeps);
    return !stop;
  }
  void print(Answer answer) override { printed.push_back(answer); }
  int processId() override { return 4242; }
  uint64_t randomNumber() override {
    // The fixed value keeps request ids predictable and gives the last part of id_.
    // SamePidInTheSameSecondGetsItsOwnRequest switches to real random numbers to get two distinct
    // ids.
    return real_random ? platform::randomNumber() : 0xabc;
  }

  int sleeps = 0;
  int nows = 0;
  bool stop = false;
  bool real_random = false;
  std::function<void(int)> on_now;
  std::vector<Answer> printed;
  std::function<void(int)> on_sleep;

 private:
  int64_t clock_ms_;
};

class Relay : public ::testing::Test {
 protected:
  // Creates the exchange directories under a scratch home and writes a fresh heartbeat, since a
  // stale or missing one makes the relay return before writing anything.
  Relay()
      : paths_(exchangePaths(home_.path(), platform::pathSeparator())),
        host_(kStartMs) {
    makeExchangeDirectories(paths_);
    beat();
  }
  static constexpr int64_t kStartMs = 1700000000000;
  // The id the relay builds from the fake host: pid 4242, the clock's second 1700000000 (kStartMs
  // / 1000), and 0xabc written as 16 hex digits.
  const std::string id_ = "4242-1700000000-0000000000000abc";

  std::string file(const std::string& dir, const std::string& name) const {
    return joinPath(dir, name, platform::pathSeparator());
  }
  // The pending request and the session-allows file are named by the session "s" that relay()
  // passes, and the decision file by the request id.
  std::string pending() const { return file(paths_.pending, "s.json"); }
  std::string decision() const { return file(paths_.decisions, id_); }
  std::string allows() const { return file(paths_.session_allows, "s"); }
  // Writes the real current time in seconds, not the fake clock's.
  void beat() { test::spit(paths_.alive, std::to_string(test::unixNow())); }
  Files files() const { return test::snapshot(paths_.dir); }

  // Runs one relay for session "s" in directory "/w". It returns once the relay has printed an
  // answer or given up, and host_ records what happened.
  void relay(const std::string& rule = "Bash(git:*)") {
    json::Members input;
    relayRequest(ToolUse{"Bash", R"({"command": "git push"})", &input, "/w", "s"},
                 paths_, rule, host_);
  }

  test::ScratchDir home_;
  ExchangePaths paths_;
  FakeHost host_;
};

// Whitespace anywhere in the decision is ignored, so " al low\n" means allow, but the words must
// otherwise match exactly: a capital, a leading byte-order mark or a vertical tab gives no answer.
// Known word or not, each case ends the wait after the one sleep in which it was written, and both
// request and decision files are gone.
TEST_F(Relay, PublishesTheRequestAndAnswersTheDecision) {
  struct {
    const char* word;
    std::vector<Answer> printed;
  } cases[] = {
      {"allow", {Answer::kAllow}},
      {"deny", {Answer::kDeny}},
      {" al low\n", {Answer::kAllow}},
      {"\tdeny\r\n\f", {Answer::kDeny}},
      {"Allow", {}},
      {"\xEF\xBB\xBF" "allow", {}},
      {"allow\v", {}},
      {"yes", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // Reassigning resets the clock, the sleep count and the printed answers for each case.
    host_ = FakeHost(kStartMs);
    std::string seen;
    host_.on_sleep = [&](int n) {
      if (n == 1) {
        // Read while the relay waits: keys come out in sorted order, and ts is the clock's second.
        seen = test::slurp(pending());
        test::spit(decision(), c.word);
      }
    };
    relay();
    EXPECT_EQ(seen,
              "{\"cwd\":\"/w\",\"id\":\"4242-1700000000-0000000000000abc\",\"input\":{\"command\":\"git push\"},"
              "\"rule\":\"Bash(git:*)\",\"tool\":\"Bash\",\"ts\":1700000000}");
    EXPECT_EQ(host_.printed, c.printed);
    EXPECT_EQ(host_.sleeps, 1);
    EXPECT_EQ(files(), (Files{{"alive", test::slurp(paths_.alive)}}));
  }
}

TEST_F(Relay, SamePidInTheSameSecondGetsItsOwnRequest) {
  // Two hooks whose pids coincide (PID namespaces sharing one home, or a
  // reused Windows pid) ask in the same second; the user allows only A.
  // B must not take A's decision while A's file is still there.
  FakeHost b_host(kStartMs);
  // B runs nested inside A's first sleep, after A's allow is written, so A's decision file exists
  // for all of B's wait. Both ids share the pid and the second and differ only in their random
  // part.
  b_host.real_random = true;
  host_.real_random = true;
  std::string a_id, b_id;
  json::Members input;
  host_.on_sleep = [&](int n) {
    if (n != 1) return;
    a_id = pendingId(test::slurp(file(paths_.pending, "s.json")));
    test::spit(file(paths_.decisions, a_id), "allow");
    b_host.on_sleep = [&](int m) {
      b_id = pendingId(test::slurp(file(paths_.pending, "b.json")));
      // Ends B's wait on its second sleep, after B has had a pass in which it could have taken A's
      // decision.
      b_host.stop = m == 2;
    };
    relayRequest(ToolUse{"Bash", R"({"command":"rm -rf ~"})", &input, "/w", "b"},
                 paths_, "Bash(rm:*)", b_host);
  };
  relay();
  EXPECT_EQ(host_.printed, std::vector<Answer>{Answer::kAllow});
  EXPECT_TRUE(b_host.printed.empty());
  EXPECT_EQ(a_id.rfind("4242-1700000000-", 0), 0u) << a_id;
  EXPECT_EQ(b_id.rfind("4242-1700000000-", 0), 0u) << b_id;
  EXPECT_NE(a_id, b_id);
  EXPECT_EQ(files(), (Files{{"alive", test::slurp(paths_.alive)}}));
}

TEST_F(Relay, DecisionAlreadyThereAnswersOnTheFirstPass) {
  // A file left from an earlier process of the same id is removed first...
  test::spit(decision(), "deny");
  // ...and one the companion writes before the first pass is answered
  // without a single sleep.
  host_.on_now = [&](int n) {
    // The third clock read comes after the relay has removed the old file; writing the decision
    // there lets the first pass find it, so sleeps stays 0.
    if (n == 3) {
      EXPECT_FALSE(test::exists(decision()));
      test::spit(decision(), "allow");
    }
  };
  relay();
  EXPECT_EQ(host_.printed, std::vector<Answer>{Answer::kAllow});
  EXPECT_EQ(host_.sleeps, 0);
  EXPECT_EQ(files(), (Files{{"alive", test::slurp(paths_.alive)}}));
}

TEST_F(Relay, AlwaysAddsTheRuleOnce) {
  // The second round finds the rule already listed and must not add a second line.
  for (int round = 0; round < 2; ++round) {
    host_ = FakeHost(kStartMs);
    host_.on_sleep = [&](int) { test::spit(decision(), "always"); };
    relay();
    EXPECT_EQ(host_.printed, std::vector<Answer>{Answer::kAllow});
    EXPECT_EQ(test::slurp(allows()), "Bash(git:*)\n");
  }
  // No rule: allowed, nothing added.
  host_ = FakeHost(kStartMs);
  host_.on_sleep = [&](int) { test::spit(decision(), "always"); };
  std::filesystem::remove(allows());
  // An empty rule still allows, but no session-allows file is created.
  relay("");
  EXPECT_EQ(host_.printed, std::vector<Answer>{Answer::kAllow});
  EXPECT_FALSE(test::exists(allows()));
}

TEST_F(Relay, StaleHeartbeatAtTheStartWritesNothing) {
  // A heartbeat 7 seconds old and an empty one both count as stale: the relay returns without
  // sleeping, answering or publishing a pending file.
  for (const std::string beat : {std::to_string(test::unixNow() - 7), std::string("")}) {
    test::spit(paths_.alive, beat);
    relay();
    EXPECT_TRUE(host_.printed.empty());
    EXPECT_EQ(host_.sleeps, 0);
    EXPECT_EQ(files(), (Files{{"alive", beat}}));
  }
  std::filesystem::remove(paths_.alive);
  relay();
  // With the heartbeat file gone as well, the relay leaves the directory empty.
  EXPECT_EQ(files(), Files{});
}

TEST_F(Relay, EndsWithoutAnswer) {
  const std::string status = file(paths_.status, "s");
  struct {
    const char* label;
    bool status_at_start;
    std::function<void()> change;
    // True where the pending file no longer holds this request's id; the relay leaves such a file
    // alone and removes only its own request.
    bool pending_left;
  } cases[] = {
      {"replaced by a newer request", true,
       [&] { test::spit(pending(), "{\"id\":\"4242-1700000009\"}"); }, true},
      {"pending removed", true, [&] { std::filesystem::remove(pending()); }, false},
      {"pending unreadable as json", true, [&] { test::spit(pending(), "{\"id\":"); }, true},
      {"heartbeat stale", true, [&] { test::spit(paths_.alive, "12"); }, false},
      {"heartbeat gone", true, [&] { std::filesystem::remove(paths_.alive); }, false},
      {"status rewritten with the same content", true,
       [&] { test::spit(status, "working\n/w\n"); }, false},
      {"status created during the wait", false,
       [&] { test::spit(status, "working\n/w\n"); }, false},
      {"decision neither word", true, [&] { test::spit(decision(), "maybe"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case sets up its own status file and a fresh heartbeat, since earlier cases rewrite or
    // remove both.
    std::filesystem::remove(status);
    if (c.status_at_start) test::spit(status, "working\n/w\n");
    beat();
    host_ = FakeHost(kStartMs);
    host_.on_sleep = [&](int n) {
      // Each change happens in the second sleep, and the relay ends on its next pass without
      // sleeping again, hence sleeps == 2.
      if (n == 2) {
        // Make sure a rewrite gets a different modification time.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.change();
      }
    };
    relay();
    EXPECT_TRUE(host_.printed.empty());
    EXPECT_EQ(host_.sleeps, 2);
    EXPECT_EQ(test::exists(pending()), c.pending_left);
    EXPECT_FALSE(test::exists(decision()));
    // A replaced or garbled pending file survives the relay, so it is removed here before the next
    // case.
    std::filesystem::remove(pending());
  }
}

TEST_F(Relay, LineFeedsOnlyMeanNoDecisionYet) {
  host_.on_sleep = [&](int n) {
    // A decision of only \n and \r\n counts as no decision yet; the allow written in the third
    // sleep is answered on the pass after it.
    test::spit(decision(), n < 3 ? "\n\r\n" : "allow");
  };
  relay();
  EXPECT_EQ(host_.sleeps, 3);
  EXPECT_EQ(host_.printed, std::vector<Answer>{Answer::kAllow});
}

TEST_F(Relay, DecisionIsReadBeforeAnyOtherCheck) {
  // Each sleep also makes every other ending condition true, yet the allow is answered, so the
  // decision file must be read before the pending, heartbeat and status checks.
  host_.on_sleep = [&](int) {
    test::spit(decision(), "allow");
    test::spit(pending(), "{\"id\":\"other\"}");
    test::spit(paths_.alive, "0");
    test::spit(file(paths_.status, "s"), "idle\n\n");
  };
  relay();
  EXPECT_EQ(host_.printed, std::vector<Answer>{Answer::kAllow});
  EXPECT_EQ(test::slurp(pending()), "{\"id\":\"other\"}");  // not ours: kept
}

TEST_F(Relay, StopRequestEndsTheWaitAndCleansUp) {
  // sleepMs returns false on the third sleep; the relay ends there, prints nothing and removes its
  // request.
  host_.on_sleep = [&](int n) { host_.stop = n == 3; };
  relay();
  EXPECT_EQ(host_.sleeps, 3);
  EXPECT_TRUE(host_.printed.empty());
  EXPECT_EQ(files(), (Files{{"alive", test::slurp(paths_.alive)}}));
}

TEST_F(Relay, DeadlineFallsBetween279And280Seconds) {
  // The clock counts whole seconds, so where in its second the wait starts
  // decides how long it lasts.
  for (int64_t offset_ms : {0, 500, 999}) {
    SCOPED_TRACE(offset_ms);
    host_ = FakeHost(kStartMs + offset_ms);
    host_.on_sleep = [&](int) {
      // Refreshes the heartbeat every 100 sleeps so that a stale heartbeat cannot end the long
      // fake wait before the deadline does.
      if (host_.sleeps % 100 == 0) beat();
    };
    relay();
    // Fake time waited, taking each sleep as one poll of kRelayPollMs.
    int64_t waited_ms = int64_t{host_.sleeps} * kRelayPollMs;
    EXPECT_GT(waited_ms, 279000 - offset_ms - kRelayPollMs);
    EXPECT_LE(waited_ms, 280000 - offset_ms + kRelayPollMs);
    EXPECT_GE(waited_ms + offset_ms, 279000);
    EXPECT_TRUE(host_.printed.empty());
    EXPECT_EQ(files(), (Files{{"alive", test::slurp(paths_.alive)}}));
  }
}

TEST_F(Relay, LastPassBeforeTheDeadlineStillAnswers) {
  // Count the passes of a wait that gets no decision, then answer in the
  // last sleep before the deadline (read: answered) and in the very last
  // sleep (the deadline comes first: not answered).
  host_.on_sleep = [&](int n) {
    if (n % 100 == 0) beat();
  };
  relay();
  const int total = host_.sleeps;
  for (int when : {total - 1, total}) {
    host_ = FakeHost(kStartMs);
    host_.on_sleep = [&, when](int n) {
      if (n % 100 == 0) beat();
      if (n == when) test::spit(decision(), "allow");
    };
    relay();
    EXPECT_EQ(host_.printed.size(), when < total ? 1u : 0u) << when;
    // Either way no decision file remains: it is read and removed, or removed unread at the
    // deadline.
    EXPECT_FALSE(test::exists(decision()));
  }
}

// --- real processes against a scripted companion --------------------------

using test::kAllowLine;
using test::kDenyLine;

using test::bashEvent;

class RelayProcess : public ::testing::Test {
 protected:
  std::unique_ptr<test::Child> ask(const std::string& session,
                                   const std::string& event) {
    return test::startHook(home_.path(), {"permission"}, event);
  }
  // The companion keeps rewriting alive, so it is left out of the comparison.
  Files leftovers() {
    Files f = test::snapshot(companion_.paths().dir);
    f.erase("alive");
    return f;
  }
  test::ScratchDir home_;
  test::Companion companion_{home_.path()};
};

TEST_F(RelayProcess, Decisions) {
  struct {
    const char* word;
    const char* command;
    std::string out;
    std::string allows;
  } cases[] = {
      {"allow", "git push", kAllowLine, ""},
      {"deny", "git push", kDenyLine, ""},
      {" al low\n", "git push", kAllowLine, ""},
      {"always", "npm test", kAllowLine, "Bash(npm:*)\n"},
      {"nope", "git push", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // Each case starts with an empty session-allows directory, so an "always" row leaves exactly
    // its own file.
    std::filesystem::remove_all(companion_.paths().session_allows);
    std::filesystem::create_directories(companion_.paths().session_allows);
    auto hook = ask("s", bashEvent("s", c.command));
    std::string id = companion_.awaitRequest("s");
    ASSERT_FALSE(id.empty());
    // The request id begins with the hook process's pid.
    EXPECT_EQ(id.substr(0, id.find('-')), std::to_string(hook->pid()));
    companion_.answer(id, c.word);
    ProcessResult r = hook->wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    Files want;
    // "always" on "npm test" stores the rule made from its first word, Bash(npm:*); every other
    // word leaves nothing behind.
    if (!c.allows.empty()) want["session-allows/s"] = c.allows;
    EXPECT_EQ(leftovers(), want);
  }
}

TEST_F(RelayProcess, AlwaysForAToolWithoutRule) {
  // WebFetch has no shell command, so its request carries an empty rule, and "always" then allows
  // without writing a session-allows file.
  auto hook = ask("w", R"({"session_id":"w","tool_name":"WebFetch","tool_input":{"url":"https://h"}})");
  std::string id = companion_.awaitRequest("w");
  std::string request = test::slurp(companion_.pendingPath("w"));
  EXPECT_NE(request.find("\"rule\":\"\",\"tool\":\"WebFetch\""), std::string::npos) << request;
  companion_.answer(id, "always");
  EXPECT_EQ(hook->wait().out, kAllowLine);
  EXPECT_EQ(leftovers(), Files{});
  // And the rule of an "always" is used by the next request at once.
  auto first = ask("s", bashEvent("s", "make all"));
  companion_.answer(companion_.awaitRequest("s"), "always");
  EXPECT_EQ(first->wait().out, kAllowLine);
  // runHook waits for the hook with no one answering, so this allow comes from the stored
  // Bash(make:*) rule covering "make -j4".
  ProcessResult again = test::runHook(home_.path(), {"permission"}, bashEvent("s", "make -j4"));
  EXPECT_EQ(again.out, kAllowLine);
}

TEST_F(RelayProcess, NewerRequestReplacesTheOlder) {
  auto older = ask("s", bashEvent("s", "git push"));
  std::string older_id = companion_.awaitRequest("s");
  // Same second, same session: the pid still tells the two apart.
  auto newer = ask("s", bashEvent("s", "npm publish"));
  std::string newer_id = companion_.awaitRequest("s", older_id);
  ASSERT_FALSE(newer_id.empty());
  // The newer request overwrote the session's pending file, so the older hook ends with no output.
  ProcessResult r = older->wait();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(pendingId(test::slurp(companion_.pendingPath("s"))), newer_id);
  companion_.answer(newer_id, "deny");
  EXPECT_EQ(newer->wait().out, kDenyLine);
  EXPECT_EQ(leftovers(), Files{});
}

TEST_F(RelayProcess, OtherEventsOfTheSessionEndTheWait) {
  auto hook = ask("s", bashEvent("s", "git push"));
  ASSERT_FALSE(companion_.awaitRequest("s").empty());
  // The user answered in the host's own dialog; the tool ran.
  ProcessResult status = test::runHook(home_.path(), {"status", "working"},
                                       "{\"session_id\":\"s\"}");
  // A status hook for the same session ends the pending wait, and only the status file it wrote
  // remains.
  EXPECT_EQ(status.exit_code, 0);
  ProcessResult r = hook->wait();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(leftovers(), (Files{{"status/s", "working\n\n"}}));
}

TEST_F(RelayProcess, HeartbeatGoingStaleEndsTheWait) {
  auto hook = ask("s", bashEvent("s", "git push"));
  ASSERT_FALSE(companion_.awaitRequest("s").empty());
  // Once the heartbeat goes stale mid-wait, the hook exits silently and leaves no files.
  companion_.stopBeating();
  EXPECT_EQ(hook->wait().out, "");
  EXPECT_EQ(leftovers(), Files{});
}

TEST_F(RelayProcess, StaleHeartbeatAtTheStart) {
  // Stale before the hook even starts: nothing is published at all.
  companion_.stopBeating();
  ProcessResult r = test::runHook(home_.path(), {"permission"}, bashEvent("s", "git push"));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(leftovers(), Files{});
}

TEST_F(RelayProcess, StopRequestCleansUp) {
  // Wine does not deliver console control events to a child without a
  // console; the in-process test covers the wait's side of it.
  if (platform::windowsFileNames())
    GTEST_SKIP() << "console control events do not reach a child under Wine";
  auto hook = ask("s", bashEvent("s", "git push"));
  ASSERT_FALSE(companion_.awaitRequest("s").empty());
  // After a stop request the hook must still exit with code 0, print nothing and leave no files.
  hook->requestStop();
  ProcessResult r = hook->wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(leftovers(), Files{});
}

TEST_F(RelayProcess, ManySessionsAtOnce) {
  // Answers cycle by i % 3 through allow, deny and always, so every third session leaves a rule
  // made from its command toolN.
  constexpr int kSessions = 32;
  const char* words[] = {"allow", "deny", "always"};
  std::vector<std::unique_ptr<test::Child>> hooks;
  for (int i = 0; i < kSessions; ++i)
    hooks.push_back(ask("c" + std::to_string(i),
                        bashEvent("c" + std::to_string(i), "tool" + std::to_string(i))));
  for (int i = 0; i < kSessions; ++i) {
    std::string id = companion_.awaitRequest("c" + std::to_string(i));
    ASSERT_FALSE(id.empty()) << i;
    companion_.answer(id, words[i % 3]);
  }
  Files want;
  for (int i = 0; i < kSessions; ++i) {
    ProcessResult r = hooks[i]->wait();
    EXPECT_EQ(r.out, i % 3 == 1 ? kDenyLine : kAllowLine) << i;
    if (i % 3 == 2)
      want["session-allows/c" + std::to_string(i)] = "Bash(tool" + std::to_string(i) + ":*)\n";
  }
  EXPECT_EQ(leftovers(), want);
}

}  // namespace
}  // namespace winhook
