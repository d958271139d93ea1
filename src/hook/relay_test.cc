// The relay between a permission request and the companion's decision:
// driven in-process with a fake clock for the timing rules, and as real
// processes against a scripted companion for the protocol.
#include "hook/relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <tuple>

#include "exchange/exchange.h"
#include "exchange/host_protocol.h"
#include "exchange/questions.h"
#include "platform/platform.h"
#include "support/test_util.h"

namespace winhook {
namespace {

using Files = std::map<std::string, std::string>;
using test::ProcessResult;

// Clocks that advance only when the relay sleeps: the wall clock, which a
// test may also set back or forward, and the one that never jumps.
class FakeWorld : public RelayWorld {
 public:
  explicit FakeWorld(int64_t start_ms) : clock_ms_(start_ms) {}
  int64_t now() override {
    if (on_now) on_now();
    return clock_ms_ / 1000;
  }
  int64_t monotonicMs() override {
    if (on_now) on_now();
    return monotonic_ms_;
  }
  bool sleepMs(int ms) override {
    ++sleeps;
    clock_ms_ += ms;
    monotonic_ms_ += ms;
    if (on_sleep) on_sleep(sleeps);
    return !stop;
  }
  /// The wall clock set back (negative) or forward, as a user or a time
  /// service may.
  void setWallClockBy(int64_t ms) { clock_ms_ += ms; }
  /// Milliseconds the relay has slept, on the clock that never jumps.
  int64_t sleptMs() const { return monotonic_ms_ - kMonotonicStartMs; }
  void print(Answer answer) override { printed.push_back(answer); }
  void printLine(std::string_view line) override { lines.emplace_back(line); }
  int processId() override { return 4242; }
  uint64_t randomNumber() override { return real_random ? platform::randomNumber() : 0xabc; }

  int sleeps = 0;
  bool stop = false;
  bool real_random = false;
  std::function<void()> on_now;  // at every look at either clock
  std::vector<Answer> printed;
  std::vector<std::string> lines;  // the built answers, questions' and plans'
  std::function<void(int)> on_sleep;

 private:
  static constexpr int64_t kMonotonicStartMs = 86'400'000;  // since boot: any value
  int64_t clock_ms_;
  int64_t monotonic_ms_ = kMonotonicStartMs;
};

class Relay : public ::testing::Test {
 protected:
  Relay()
      : paths_(exchangePaths(home_.path(), platform::pathSeparator())),
        exchange_(paths_),
        world_(kStartMs) {
    makeExchangeDirectories(paths_);
    beat();
  }
  static constexpr int64_t kStartMs = 1700000000000;
  const std::string id_ = "4242-1700000000-0000000000000abc";

  std::string file(const std::string& dir, const std::string& name) const {
    return test::inside(dir, name);
  }
  std::string pending() const { return file(paths_.pending, "s.json"); }
  std::string decision() const { return file(paths_.decisions, id_); }
  std::string allows() const { return file(paths_.session_allows, "s"); }
  // The companion beats on the relay's own clock.
  void beat() { writeHeartbeat(exchange_, world_.now()); }
  Files files() const { return test::snapshot(paths_.dir); }

  void relay(const std::string& rule = "Bash(git:*)") {
    json::Members input;
    relayRequest(ToolUse{"Bash", R"({"command": "git push"})", input, "/w", "s"}, exchange_, rule,
                 world_);
  }

  test::ScratchDir home_;
  ExchangePaths paths_;
  Exchange exchange_;
  FakeWorld world_;
};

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
      {"\xEF\xBB\xBF"
       "allow",
       {}},
      {"allow\v", {}},
      {"yes", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    world_ = FakeWorld(kStartMs);
    std::string seen;
    world_.on_sleep = [&](int n) {
      if (n == 1) {
        seen = test::slurp(pending());
        test::spit(decision(), c.word);
      }
    };
    relay();
    EXPECT_EQ(
        seen,
        "{\"cwd\":\"/w\",\"id\":\"4242-1700000000-0000000000000abc\",\"input\":{\"command\":\"git "
        "push\"},"
        "\"rule\":\"Bash(git:*)\",\"tool\":\"Bash\",\"ts\":1700000000}");
    EXPECT_EQ(world_.printed, c.printed);
    EXPECT_EQ(world_.sleeps, 1);
    EXPECT_EQ(files(), (Files{{"alive", test::slurp(paths_.alive)}}));
  }
}

TEST_F(Relay, SamePidInTheSameSecondGetsItsOwnRequest) {
  // Two hooks whose pids coincide (PID namespaces sharing one home, or a
  // reused Windows pid) ask in the same second; the user allows only A.
  // B must not take A's decision while A's file is still there.
  FakeWorld b_host(kStartMs);
  b_host.real_random = true;
  world_.real_random = true;
  std::string a_id, b_id;
  json::Members input;
  world_.on_sleep = [&](int n) {
    if (n != 1) return;
    a_id = pendingId(test::slurp(file(paths_.pending, "s.json")));
    test::spit(file(paths_.decisions, a_id), "allow");
    b_host.on_sleep = [&](int m) {
      b_id = pendingId(test::slurp(file(paths_.pending, "b.json")));
      b_host.stop = m == 2;
    };
    relayRequest(ToolUse{"Bash", R"({"command":"rm -rf ~"})", input, "/w", "b"}, exchange_,
                 "Bash(rm:*)", b_host);
  };
  relay();
  EXPECT_EQ(world_.printed, std::vector<Answer>{Answer::kAllow});
  EXPECT_TRUE(b_host.printed.empty());
  EXPECT_EQ(a_id.rfind("4242-1700000000-", 0), 0u) << a_id;
  EXPECT_EQ(b_id.rfind("4242-1700000000-", 0), 0u) << b_id;
  EXPECT_NE(a_id, b_id);
  EXPECT_EQ(files(), (Files{{"alive", test::slurp(paths_.alive)}}));
}

TEST_F(Relay, DecisionAlreadyThereAnswersOnTheFirstPass) {
  // A file left from an earlier process of the same id is removed first...
  test::spit(decision(), "deny");
  // ...and one the companion writes once the request is published, before
  // the first pass, is answered without a single sleep.
  bool answered = false;
  world_.on_now = [&] {
    if (!answered && test::exists(pending()) && !test::exists(decision())) {
      test::spit(decision(), "allow");
      answered = true;
    }
  };
  relay();
  EXPECT_EQ(world_.printed, std::vector<Answer>{Answer::kAllow});
  EXPECT_EQ(world_.sleeps, 0);
  EXPECT_EQ(files(), (Files{{"alive", test::slurp(paths_.alive)}}));
}

TEST_F(Relay, AlwaysAddsTheRuleOnce) {
  for (int round = 0; round < 2; ++round) {
    world_ = FakeWorld(kStartMs);
    world_.on_sleep = [&](int) { test::spit(decision(), "always"); };
    relay();
    EXPECT_EQ(world_.printed, std::vector<Answer>{Answer::kAllow});
    EXPECT_EQ(test::slurp(allows()), "Bash(git:*)\n");
  }
  // No rule: allowed, nothing added.
  world_ = FakeWorld(kStartMs);
  world_.on_sleep = [&](int) { test::spit(decision(), "always"); };
  std::filesystem::remove(allows());
  relay("");
  EXPECT_EQ(world_.printed, std::vector<Answer>{Answer::kAllow});
  EXPECT_FALSE(test::exists(allows()));
}

TEST_F(Relay, StaleHeartbeatAtTheStartWritesNothing) {
  for (const std::string& beat : {std::to_string(world_.now() - 7), std::string("")}) {
    test::spit(paths_.alive, beat);
    relay();
    EXPECT_TRUE(world_.printed.empty());
    EXPECT_EQ(world_.sleeps, 0);
    EXPECT_EQ(files(), (Files{{"alive", beat}}));
  }
  std::filesystem::remove(paths_.alive);
  relay();
  EXPECT_EQ(files(), Files{});
}

// Ten seconds ago in whole seconds, as a file system that keeps no finer
// times has it (some C runtimes also set no finer time than that).
void setOldWholeSecondTime(const std::string& path) {
  using namespace std::chrono;
  std::filesystem::last_write_time(
      path, floor<seconds>(std::filesystem::file_time_type::clock::now()) - seconds(10));
}

void rewriteKeepingTime(const std::string& path, const std::string& content) {
  const auto time = std::filesystem::last_write_time(path);
  test::spit(path, content);
  std::filesystem::last_write_time(path, time);
}

TEST_F(Relay, EndsWithoutAnswer) {
  const std::string status = file(paths_.status, "s");
  struct {
    const char* label;
    bool status_at_start;
    std::function<void()> change;
    bool pending_left;
  } cases[] = {
      {"replaced by a newer request", true,
       [&] { test::spit(pending(), "{\"id\":\"4242-1700000009\"}"); }, true},
      {"pending removed", true, [&] { std::filesystem::remove(pending()); }, false},
      {"pending unreadable as json", true, [&] { test::spit(pending(), "{\"id\":"); }, true},
      {"heartbeat stale", true, [&] { test::spit(paths_.alive, "12"); }, false},
      {"heartbeat gone", true, [&] { std::filesystem::remove(paths_.alive); }, false},
      {"status rewritten with the same content", true, [&] { test::spit(status, "working\n/w\n"); },
       false},
      // Whole-second times (an SFTP mount): the record rewritten within the
      // second shows its old time; its size or its content tells.
      {"status rewritten, old time back, other size", true,
       [&] { rewriteKeepingTime(status, "attention\n/w\n"); }, false},
      {"status rewritten, old time back, same size", true,
       [&] { rewriteKeepingTime(status, "working\n/v\n"); }, false},
      {"status created during the wait", false, [&] { test::spit(status, "working\n/w\n"); },
       false},
      {"decision neither word", true, [&] { test::spit(decision(), "maybe"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(status);
    if (c.status_at_start) {
      test::spit(status, "working\n/w\n");
      // An older time, so that a rewrite during the wait is seen without
      // waiting for the disk's clock to move.
      setOldWholeSecondTime(status);
    }
    beat();
    world_ = FakeWorld(kStartMs);
    world_.on_sleep = [&](int n) {
      if (n == 2) c.change();
    };
    relay();
    EXPECT_TRUE(world_.printed.empty());
    EXPECT_EQ(world_.sleeps, 2);
    EXPECT_EQ(test::exists(pending()), c.pending_left);
    EXPECT_FALSE(test::exists(decision()));
    std::filesystem::remove(pending());
  }
}

TEST_F(Relay, StatusRecordThatStaysTheSameKeepsTheWait) {
  // Rewritten with the same bytes and its old time put back, or removed:
  // nothing another event would leave, so the wait goes on.
  const std::string status = file(paths_.status, "s");
  test::spit(status, "working\n/w\n");
  setOldWholeSecondTime(status);
  world_.on_sleep = [&](int n) {
    if (n == 1) rewriteKeepingTime(status, "working\n/w\n");
    if (n == 2) std::filesystem::remove(status);
    if (n == 3) test::spit(decision(), "allow");
  };
  relay();
  EXPECT_EQ(world_.sleeps, 3);
  EXPECT_EQ(world_.printed, std::vector<Answer>{Answer::kAllow});
}

TEST_F(Relay, AnswerWrittenAsTheCompanionQuitsStillCounts) {
  // The companion answers and removes its heartbeat while the relay is
  // between its look at the decision file and its look at the heartbeat
  // (the relay reads the clock for the latter).
  int calls_since_sleep = 0;
  world_.on_sleep = [&](int) { calls_since_sleep = 0; };
  world_.on_now = [&] {
    if (world_.sleeps == 1 && ++calls_since_sleep == 2) {
      test::spit(decision(), "deny");
      std::filesystem::remove(paths_.alive);
    }
  };
  relay();
  EXPECT_EQ(world_.sleeps, 1);
  EXPECT_EQ(world_.printed, std::vector<Answer>{Answer::kDeny});
  EXPECT_FALSE(test::exists(decision()));
}

TEST_F(Relay, TextChangedUnderItsIdIsNotAnswered) {
  // Whatever can write the exchange directory rewrites the request the
  // user sees with its id kept; the answer to it must not reach the host.
  struct {
    const char* label;
    std::function<std::string(const std::string&)> rewrite;
    std::vector<Answer> printed;
  } cases[] = {
      {"untouched", [](const std::string& text) { return text; }, {Answer::kAllow}},
      {"other command, same id",
       [](std::string text) {
         text.replace(text.find("git push"), 8, "git pull");
         return text;
       },
       {}},
      {"one byte more", [](const std::string& text) { return text + " "; }, {}},
      {"cut", [](const std::string& text) { return text.substr(0, text.size() - 1); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    world_ = FakeWorld(kStartMs);
    world_.on_sleep = [&](int n) {
      if (n != 1) return;
      test::spit(pending(), c.rewrite(test::slurp(pending())));
      test::spit(decision(), "always");
    };
    relay();
    EXPECT_EQ(world_.printed, c.printed);
    EXPECT_EQ(test::exists(allows()), !c.printed.empty());
    std::filesystem::remove(allows());
    std::filesystem::remove(pending());
  }
}

TEST_F(Relay, LineFeedsOnlyMeanNoDecisionYet) {
  world_.on_sleep = [&](int n) { test::spit(decision(), n < 3 ? "\n\r\n" : "allow"); };
  relay();
  EXPECT_EQ(world_.sleeps, 3);
  EXPECT_EQ(world_.printed, std::vector<Answer>{Answer::kAllow});
}

TEST_F(Relay, DecisionIsReadBeforeAnyOtherCheck) {
  world_.on_sleep = [&](int) {
    test::spit(decision(), "allow");
    test::spit(paths_.alive, "0");
    test::spit(file(paths_.status, "s"), "idle\n\n");
  };
  relay();
  EXPECT_EQ(world_.printed, std::vector<Answer>{Answer::kAllow});
}

TEST_F(Relay, TextChangedAndPutBackEndsTheWait) {
  // The panel may have read the other text meanwhile: a request changed
  // under its id at any time is not answered, even with its bytes back.
  for (bool same_size : {true, false}) {
    SCOPED_TRACE(same_size ? "same size" : "other size");
    world_ = FakeWorld(kStartMs);
    std::string original;
    world_.on_sleep = [&](int n) {
      if (n == 1) {
        original = test::slurp(pending());
        std::string other = original;
        other.replace(other.find("git push"), 8, same_size ? "git pull" : "ls");
        test::spit(pending(), other);
      } else if (n == 2) {
        test::spit(pending(), original);
        test::spit(decision(), "allow");
      }
    };
    relay();
    EXPECT_TRUE(world_.printed.empty());
    EXPECT_EQ(world_.sleeps, 1);
    std::filesystem::remove(pending());
    std::filesystem::remove(decision());
  }
}

TEST_F(Relay, DecisionForAReplacedRequestIsNotAnswered) {
  // The user's word names this id, but the file now holds another request:
  // what was on the screen may not be what this hook asked.
  world_.on_sleep = [&](int) {
    test::spit(decision(), "allow");
    test::spit(pending(), "{\"id\":\"other\"}");
  };
  relay();
  EXPECT_TRUE(world_.printed.empty());
  EXPECT_EQ(test::slurp(pending()), "{\"id\":\"other\"}");  // not ours: kept
}

TEST_F(Relay, StopRequestEndsTheWaitAndCleansUp) {
  world_.on_sleep = [&](int n) { world_.stop = n == 3; };
  relay();
  EXPECT_EQ(world_.sleeps, 3);
  EXPECT_TRUE(world_.printed.empty());
  EXPECT_EQ(files(), (Files{{"alive", test::slurp(paths_.alive)}}));
}

TEST_F(Relay, DeadlineIs280SecondsOfElapsedTimeWhateverTheWallClockDoes) {
  // Timed on the clock that never jumps: where in its second the wait
  // starts, and a wall clock set back or forward meanwhile, change
  // nothing. The host gives up after 300 s, so a wall clock set back must
  // not stretch the wait past that.
  struct {
    const char* label;
    int64_t offset_ms;  // into the wall clock's second at the start
    int64_t step_ms;    // the wall clock moved by this after 100 s
  } cases[] = {
      {"steady, at a second's start", 0, 0},  {"steady, late in its second", 999, 0},
      {"set back a minute", 500, -60'000},    {"set forward a minute", 0, 60'000},
      {"set forward a day", 999, 86'400'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    world_ = FakeWorld(kStartMs + c.offset_ms);
    world_.on_sleep = [&](int n) {
      // The companion beats on the same wall clock, so it jumps too.
      if (n == 100'000 / kRelayPollMs) world_.setWallClockBy(c.step_ms);
      if (n % 10 == 0 || n == 100'000 / kRelayPollMs) beat();  // every 3 s, and at the jump
    };
    relay();
    EXPECT_GE(world_.sleptMs(), kRelayWaitSeconds * 1000);
    EXPECT_LT(world_.sleptMs(), kRelayWaitSeconds * 1000 + kRelayPollMs);
    EXPECT_TRUE(world_.printed.empty());
    EXPECT_EQ(files(), (Files{{"alive", test::slurp(paths_.alive)}}));
  }
}

TEST_F(Relay, LastPassBeforeTheDeadlineStillAnswers) {
  // Count the passes of a wait that gets no decision, then answer in the
  // last sleep before the deadline (read: answered) and in the very last
  // sleep (the deadline comes first: not answered).
  world_.on_sleep = [&](int n) {
    if (n % 10 == 0) beat();  // every 3 s of the fake clock
  };
  relay();
  const int total = world_.sleeps;
  for (int when : {total - 1, total}) {
    world_ = FakeWorld(kStartMs);
    world_.on_sleep = [&, when](int n) {
      if (n % 10 == 0) beat();
      if (n == when) test::spit(decision(), "allow");
    };
    relay();
    EXPECT_EQ(world_.printed.size(), when < total ? 1u : 0u) << when;
    EXPECT_FALSE(test::exists(decision()));
  }
}

// Questions and plans: relayed only to a companion that keeps the second
// heartbeat, through their own folders, and answered with the line the
// hook builds from its own copy of the input.
class QuestionRelay : public Relay {
 protected:
  static constexpr const char* kQuestion =
      R"({"questions": [{"question": "Which database should we use?", "header": "Database",)"
      R"( "options": [{"label": "SQLite", "description": "embedded"},)"
      R"( {"label": "Postgres", "description": "server"}], "multiSelect": false}]})";
  static constexpr const char* kPlan = R"({"plan": "1. Add a cache.\n2. Test it."})";

  std::string question() const { return file(paths_.questions(), "s.json"); }
  std::string answer() const { return file(paths_.answers(), id_); }
  void beatBoth() {
    beat();
    writeAnswersHeartbeat(exchange_, world_.now());
  }
  void ask(const char* tool, const char* input) {
    json::Members members;
    relayQuestions(ToolUse{tool, input, members, "/w", "s"}, exchange_, world_);
  }
  // Asks, and writes text as the answer at the first sleep; gives the
  // question file as it was then.
  std::string askAndAnswer(const char* tool, const char* input, const std::string& text) {
    world_ = FakeWorld(kStartMs);
    std::string seen;
    world_.on_sleep = [&](int n) {
      if (n != 1) return;
      seen = test::exists(question()) ? test::slurp(question()) : std::string("(none)");
      test::spit(answer(), text);
    };
    ask(tool, input);
    return seen;
  }
};

TEST_F(QuestionRelay, OnlyACompanionThatAnswersThemIsAsked) {
  // alive alone, the second heartbeat stale, or it alone: the host's own
  // dialog, and not a file or folder more than before.
  const std::string stale = std::to_string(world_.now() - 7);
  const std::string fresh = std::to_string(world_.now());
  struct {
    const char* label;
    const char* alive;
    const char* answers_alive;
  } cases[] = {
      {"no second heartbeat", "fresh", nullptr},
      {"second heartbeat stale", "fresh", "stale"},
      {"second heartbeat alone", nullptr, "fresh"},
      {"first stale", "stale", "fresh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(paths_.alive);
    std::filesystem::remove(paths_.answersAlive());
    Files expected;
    for (const auto& [path, name, which] :
         {std::tuple{paths_.alive, "alive", c.alive},
          std::tuple{paths_.answersAlive(), "answers-alive", c.answers_alive}}) {
      if (!which) continue;
      const std::string text = std::string(which) == "fresh" ? fresh : stale;
      test::spit(path, text);
      expected[name] = text;
    }
    for (const char* tool : {"AskUserQuestion", "ExitPlanMode"}) {
      world_ = FakeWorld(kStartMs);
      ask(tool, std::string(tool) == "ExitPlanMode" ? kPlan : kQuestion);
      EXPECT_TRUE(world_.lines.empty());
      EXPECT_EQ(world_.sleeps, 0);
      EXPECT_FALSE(test::exists(paths_.questions()));
      EXPECT_FALSE(test::exists(paths_.answers()));
      EXPECT_EQ(files(), expected);
    }
  }
}

TEST_F(QuestionRelay, AnswersAreBuiltFromTheHooksOwnCopy) {
  beatBoth();
  const std::string deny = std::string(kFixedDenyLine);
  const std::string plan_echo = R"({"plan":"1. Add a cache.\n2. Test it."})";
  struct {
    const char* label;
    const char* tool;
    const char* input;
    std::string answer;
    std::string line;  // empty: nothing printed
  } cases[] = {
      {"an option chosen", "AskUserQuestion", kQuestion,
       R"({"decision":"answer","answers":[{"options":[1]}]})",
       R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedInput":{"questions":[{"question":"Which database should we use?","header":"Database","options":[{"label":"SQLite","description":"embedded"},{"label":"Postgres","description":"server"}],"multiSelect":false}],"answers":{"Which database should we use?":"Postgres"}}}}})"
       "\n"},
      {"the user's own words", "AskUserQuestion", kQuestion,
       " {\"decision\":\"answer\",\"answers\":[{\"text\":\" \\\"Redis\\\" </b>\"}]}\n",
       R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedInput":{"questions":[{"question":"Which database should we use?","header":"Database","options":[{"label":"SQLite","description":"embedded"},{"label":"Postgres","description":"server"}],"multiSelect":false}],"answers":{"Which database should we use?":"\"Redis\" \u003c/b\u003e"}}}}})"
       "\n"},
      {"declined", "AskUserQuestion", kQuestion, R"({"decision":"deny"})", deny},
      {"an index not offered", "AskUserQuestion", kQuestion,
       R"({"decision":"answer","answers":[{"options":[2]}]})", ""},
      {"two answers for one question", "AskUserQuestion", kQuestion,
       R"({"decision":"answer","answers":[{"options":[0]},{"options":[1]}]})", ""},
      {"a plan's word for questions", "AskUserQuestion", kQuestion, R"({"decision":"approve"})",
       ""},
      {"a permission's word", "AskUserQuestion", kQuestion, "allow", ""},
      {"plan approved", "ExitPlanMode", kPlan, R"({"decision":"approve"})",
       R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedInput":)" +
           plan_echo + "}}}\n"},
      {"plan approved, edits accepted", "ExitPlanMode", kPlan,
       R"({"decision":"approve-accept-edits"})",
       R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedInput":)" +
           plan_echo +
           R"(,"updatedPermissions":[{"type":"setMode","mode":"acceptEdits","destination":"session"}]}}})"
           "\n"},
      {"plan rejected with words", "ExitPlanMode", kPlan,
       R"({"decision":"reject","message":"Use Redis, not an in-process cache."})",
       R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"Use Redis, not an in-process cache."}}})"
       "\n"},
      {"plan rejected without words", "ExitPlanMode", kPlan, R"({"decision":"reject"})", deny},
      {"plan answered as questions", "ExitPlanMode", kPlan, R"({"decision":"deny"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    beatBoth();
    const std::string seen = askAndAnswer(c.tool, c.input, c.answer);
    // The request in its own folder, as a pending request is written.
    PendingRequest request;
    ASSERT_TRUE(parsePendingRecord(seen, &request)) << seen;
    EXPECT_EQ(request.ID, id_);
    EXPECT_EQ(request.TOOL, c.tool);
    EXPECT_EQ(request.INPUT, json::compact(c.input));
    EXPECT_EQ(request.RULE, "");
    EXPECT_EQ(world_.lines,
              c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    EXPECT_TRUE(world_.printed.empty());
    EXPECT_EQ(world_.sleeps, 1);
    // Nothing of the request is left; its folders stay.
    EXPECT_FALSE(test::exists(question()));
    EXPECT_FALSE(test::exists(answer()));
    EXPECT_FALSE(test::exists(pending()));
  }
}

TEST_F(QuestionRelay, InputsTheHookCannotAnswerAreNotRelayed) {
  beatBoth();
  const char* inputs[][2] = {
      {"AskUserQuestion",
       R"({"questions":[{"question":"Q?","header":"H","multiSelect":false,)"
       R"("options":[{"label":"A","description":"a"},{"label":"B","description":"b"}]}],)"
       R"("answ\u0065rs":{"Q?":"A"}})"},
      {"AskUserQuestion", R"({"questions":[]})"},
      {"AskUserQuestion", "null"},
      {"ExitPlanMode", R"({"plan":42})"},
      {"ExitPlanMode", "{"},
  };
  for (const auto& [tool, input] : inputs) {
    SCOPED_TRACE(input);
    world_ = FakeWorld(kStartMs);
    ask(tool, input);
    EXPECT_EQ(world_.sleeps, 0);
    EXPECT_TRUE(world_.lines.empty());
    EXPECT_FALSE(test::exists(paths_.questions()));
  }
}

TEST_F(QuestionRelay, EndsWithoutAnswer) {
  const std::string status = file(paths_.status, "s");
  struct {
    const char* label;
    std::function<void()> change;
  } cases[] = {
      {"second heartbeat stale", [&] { test::spit(paths_.answersAlive(), "12"); }},
      {"second heartbeat gone", [&] { std::filesystem::remove(paths_.answersAlive()); }},
      {"first heartbeat gone", [&] { std::filesystem::remove(paths_.alive); }},
      {"status rewritten", [&] { test::spit(status, "working\n/w\n"); }},
      {"question file changed", [&] { test::spit(question(), "{\"id\":\"x\"}"); }},
      {"an answer that does not parse", [&] { test::spit(answer(), "{\"decision\":"); }},
      {"an answer over the limit",
       [&] {
         test::spit(answer(),
                    R"({"decision":"deny","pad":")" + std::string(kAnswerFileLimit, 'x') + "\"}");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::spit(status, "attention\n/w\n");
    setOldWholeSecondTime(status);
    beatBoth();
    world_ = FakeWorld(kStartMs);
    world_.on_sleep = [&](int n) {
      if (n == 2) c.change();
      // An answer over the limit is unreadable, as an oversized decision
      // is: the wait goes on until the deadline or another end.
      if (n == 5) world_.stop = true;
    };
    ask("AskUserQuestion", kQuestion);
    EXPECT_TRUE(world_.lines.empty());
    EXPECT_LE(world_.sleeps, 5);
    EXPECT_FALSE(test::exists(answer()));
  }
}

}  // namespace
}  // namespace winhook
