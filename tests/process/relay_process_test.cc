// The relay as real processes against a scripted companion: the protocol
// end to end, natively and under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "exchange/exchange.h"
#include "platform/platform.h"
#include "support/test_util.h"

namespace winhook {
namespace {

using Files = std::map<std::string, std::string>;
using test::ProcessResult;

using test::kAllowLine;
using test::kDenyLine;

using test::bashEvent;

// Every case runs against each build of the hook: on Windows the windowless
// one must print, leave and exit exactly as the console one does.
class RelayProcess : public ::testing::TestWithParam<test::HookBuild> {
 protected:
  explicit RelayProcess(bool answers_questions = false)
      : companion_{home_.path(), answers_questions} {}
  const std::string& program() const { return GetParam().path; }
  // The event record names the session.
  std::unique_ptr<test::Child> ask(const std::string& event) {
    return test::startHook(home_.path(), {"permission"}, event, program());
  }
  Files leftovers() {
    Files f = test::snapshot(companion_.paths().dir);
    f.erase("alive");
    // The companion's heartbeat in the making: its temporary file carries
    // this process's id (a hook's would carry the hook's).
    const std::string own = ".winhook-" + std::to_string(platform::processId()) + "-";
    for (auto it = f.begin(); it != f.end();)
      it = it->first.rfind(own, 0) == 0 ? f.erase(it) : std::next(it);
    return f;
  }
  test::ScratchDir home_;
  test::Companion companion_;
};

TEST_P(RelayProcess, Decisions) {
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
    std::filesystem::remove_all(companion_.paths().session_allows);
    std::filesystem::create_directories(companion_.paths().session_allows);
    auto hook = ask(bashEvent("s", c.command));
    std::string id = companion_.awaitRequest("s");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(id.substr(0, id.find('-')), std::to_string(hook->pid()));
    companion_.answer(id, c.word);
    ProcessResult r = hook->wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    Files want;
    if (!c.allows.empty()) want["session-allows/s"] = c.allows;
    EXPECT_EQ(leftovers(), want);
  }
}

TEST_P(RelayProcess, AlwaysForAToolWithoutRule) {
  auto hook = ask(R"({"session_id":"w","tool_name":"WebFetch","tool_input":{"url":"https://h"}})");
  std::string id = companion_.awaitRequest("w");
  std::string request = test::slurp(companion_.pendingPath("w"));
  EXPECT_NE(request.find("\"rule\":\"\",\"tool\":\"WebFetch\""), std::string::npos) << request;
  companion_.answer(id, "always");
  EXPECT_EQ(hook->wait().out, kAllowLine);
  EXPECT_EQ(leftovers(), Files{});
  // And the rule of an "always" is used by the next request at once.
  auto first = ask(bashEvent("s", "make all"));
  companion_.answer(companion_.awaitRequest("s"), "always");
  EXPECT_EQ(first->wait().out, kAllowLine);
  ProcessResult again =
      test::runHook(home_.path(), {"permission"}, bashEvent("s", "make -j4"), program());
  EXPECT_EQ(again.out, kAllowLine);
}

TEST_P(RelayProcess, NewerRequestReplacesTheOlder) {
  auto older = ask(bashEvent("s", "git push"));
  std::string older_id = companion_.awaitRequest("s");
  // Same second, same session: the pid still tells the two apart.
  auto newer = ask(bashEvent("s", "npm publish"));
  std::string newer_id = companion_.awaitRequest("s", older_id);
  ASSERT_FALSE(newer_id.empty());
  ProcessResult r = older->wait();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(pendingId(test::slurp(companion_.pendingPath("s"))), newer_id);
  companion_.answer(newer_id, "deny");
  EXPECT_EQ(newer->wait().out, kDenyLine);
  EXPECT_EQ(leftovers(), Files{});
}

TEST_P(RelayProcess, OtherEventsOfTheSessionEndTheWait) {
  auto hook = ask(bashEvent("s", "git push"));
  ASSERT_FALSE(companion_.awaitRequest("s").empty());
  // The user answered in the host's own dialog; the tool ran.
  ProcessResult status =
      test::runHook(home_.path(), {"status", "working"}, "{\"session_id\":\"s\"}", program());
  EXPECT_EQ(status.exit_code, 0);
  ProcessResult r = hook->wait();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(leftovers(), (Files{{"status/s", "working\n\n"}}));
}

TEST_P(RelayProcess, HeartbeatGoingStaleEndsTheWait) {
  auto hook = ask(bashEvent("s", "git push"));
  ASSERT_FALSE(companion_.awaitRequest("s").empty());
  companion_.stopBeating();
  EXPECT_EQ(hook->wait().out, "");
  EXPECT_EQ(leftovers(), Files{});
}

// A question set and a plan, as the host sends them: relayed only to a
// companion that keeps the second heartbeat.
constexpr const char* kQuestionEvent =
    R"({"cwd":"/w","session_id":"q","tool_name":"AskUserQuestion","tool_input":)"
    R"({"questions":[{"question":"Which database should we use?","header":"Database",)"
    R"("options":[{"label":"SQLite","description":"embedded"},)"
    R"({"label":"Postgres","description":"server"}],"multiSelect":false}]}})";
constexpr const char* kPlanEvent = R"({"cwd":"/w","session_id":"q","tool_name":"ExitPlanMode",)"
                                   R"("tool_input":{"plan":"1. Add a cache.\n2. Test it."}})";

TEST_P(RelayProcess, QuestionsWithoutTheSignalAreTheHostsAlone) {
  // A companion that knows nothing of questions: the attention record, no
  // output, at once, and no file or folder more.
  for (const char* event : {kQuestionEvent, kPlanEvent}) {
    SCOPED_TRACE(event);
    ProcessResult r = ask(event)->wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(leftovers(), (Files{{"status/q", "attention\n/w\n"}}));
    EXPECT_FALSE(test::exists(companion_.paths().questions()));
    EXPECT_FALSE(test::exists(companion_.paths().answers()));
  }
}

class QuestionProcess : public RelayProcess {
 protected:
  QuestionProcess() : RelayProcess(true) {}
};

TEST_P(QuestionProcess, AnsweredFromTheCompanion) {
  struct {
    const char* event;
    const char* answer;
    std::string out;
  } cases[] = {
      {kQuestionEvent, R"({"decision":"answer","answers":[{"options":[1]}]})",
       R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedInput":{"questions":[{"question":"Which database should we use?","header":"Database","options":[{"label":"SQLite","description":"embedded"},{"label":"Postgres","description":"server"}],"multiSelect":false}],"answers":{"Which database should we use?":"Postgres"}}}}})"
       "\n"},
      {kQuestionEvent, R"({"decision":"deny"})", kDenyLine},
      {kPlanEvent, R"({"decision":"approve-accept-edits"})",
       R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedInput":{"plan":"1. Add a cache.\n2. Test it."},"updatedPermissions":[{"type":"setMode","mode":"acceptEdits","destination":"session"}]}}})"
       "\n"},
      {kPlanEvent, R"({"decision":"reject","message":"Use Redis, not an in-process cache."})",
       R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"Use Redis, not an in-process cache."}}})"
       "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    auto hook = ask(c.event);
    const std::string id = companion_.awaitQuestion("q");
    ASSERT_FALSE(id.empty());
    // The attention record was written before the request.
    EXPECT_EQ(test::slurp(test::inside(companion_.paths().dir, "status/q")), "attention\n/w\n");
    companion_.answerQuestion(id, c.answer);
    ProcessResult r = hook->wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    Files left = leftovers();
    left.erase("answers-alive");
    EXPECT_EQ(left, (Files{{"status/q", "attention\n/w\n"}}));
  }
}

TEST_P(QuestionProcess, TheSecondHeartbeatGoingStaleEndsTheWait) {
  auto hook = ask(kQuestionEvent);
  ASSERT_FALSE(companion_.awaitQuestion("q").empty());
  companion_.stopAnsweringQuestions();
  ProcessResult r = hook->wait();
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(test::exists(companion_.paths().alive));
  EXPECT_FALSE(test::exists(test::inside(companion_.paths().questions(), "q.json")));
}

INSTANTIATE_TEST_SUITE_P(Builds, QuestionProcess, ::testing::ValuesIn(test::hookBuilds()),
                         [](const auto& build) { return build.param.label; });

TEST_P(RelayProcess, StaleHeartbeatAtTheStart) {
  companion_.stopBeating();
  ProcessResult r =
      test::runHook(home_.path(), {"permission"}, bashEvent("s", "git push"), program());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(leftovers(), Files{});
}

TEST_P(RelayProcess, StopSignalsCleanUp) {
  // Every signal that would otherwise end the process leaves the pending
  // request behind unless the wait catches it.
  const auto signals = test::terminatingSignals();
  if (signals.empty()) GTEST_SKIP() << "signals are POSIX; the console events have their own test";
  for (const auto& [name, number] : signals) {
    SCOPED_TRACE(name);
    auto hook = ask(bashEvent("s", "git push"));
    ASSERT_FALSE(companion_.awaitRequest("s").empty());
    ASSERT_TRUE(hook->sendSignal(number));
    ProcessResult r = hook->wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(leftovers(), Files{});
  }
}

TEST_P(RelayProcess, ConsoleControlEventsCleanUp) {
  // Ctrl-C reaches a hook that has a console of its own, as one started
  // from a console window has; the helper gives it one and sends the event
  // from that console. (Wine raises no Ctrl-Break for a whole console, and
  // close, logoff and shutdown events not at all.)
  const std::string helper = test::consoleCtrlExecutable();
  if (helper.empty()) GTEST_SKIP() << "console control events are Windows'";
  if (GetParam().label == "windowless") GTEST_SKIP() << "the windowless build has no console";
  const std::string event = home_ / "event.json";
  test::spit(event, bashEvent("s", "git push"));
  // "c" asks the helper for Ctrl-C, the one event Wine delivers.
  ProcessResult r = test::startProcess(helper, {program(), event, companion_.pendingPath("s"), "c"},
                                       {{test::homeVariable(), home_.path()}}, "")
                        ->wait();
  EXPECT_EQ(r.exit_code, 0) << "124: the hook went on waiting; 125: not driven";
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(leftovers(), Files{});
}

TEST_P(RelayProcess, ManySessionsAtOnce) {
  constexpr int kSessions = 32;
  const char* words[] = {"allow", "deny", "always"};
  std::vector<std::unique_ptr<test::Child>> hooks;
  for (int i = 0; i < kSessions; ++i)
    hooks.push_back(ask(bashEvent("c" + std::to_string(i), "tool" + std::to_string(i))));
  for (int i = 0; i < kSessions; ++i) {
    std::string id = companion_.awaitRequest("c" + std::to_string(i));
    ASSERT_FALSE(id.empty()) << i;
    companion_.answer(id, words[i % 3]);
  }
  Files want;
  for (int i = 0; i < kSessions; ++i) {
    ProcessResult r = hooks[static_cast<size_t>(i)]->wait();
    EXPECT_EQ(r.out, i % 3 == 1 ? kDenyLine : kAllowLine) << i;
    if (i % 3 == 2)
      want["session-allows/c" + std::to_string(i)] = "Bash(tool" + std::to_string(i) + ":*)\n";
  }
  EXPECT_EQ(leftovers(), want);
}

INSTANTIATE_TEST_SUITE_P(Builds, RelayProcess, ::testing::ValuesIn(test::hookBuilds()),
                         [](const auto& build) { return build.param.label; });

}  // namespace
}  // namespace winhook
