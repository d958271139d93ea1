// The panel stand-in as a process, answering real hooks.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "common.h"
#include "exchange.h"
#include "json.h"
#include "platform.h"
#include "test_util.h"

namespace winhook {
namespace {

// Each test gets its own scratch home, with the exchange directories already made inside it before
// any panel or hook starts.
class PanelProcess : public ::testing::Test {
 protected:
  PanelProcess() : paths_(exchangePaths(home_.path(), platform::pathSeparator())) {
    makeExchangeDirectories(paths_);
  }
  test::ScratchDir home_;
  // Members initialise in declaration order, so home_ must stay declared above paths_, whose
  // initialiser reads home_.path().
  ExchangePaths paths_;
};

TEST_F(PanelProcess, AnswersEveryRequestWhenNotInteractive) {
  // The count of two matches the two hooks started below; the test later waits for the panel to
  // end by itself and expects exit code 0.
  auto panel = test::startProcess(test::panelExecutable(), {"--answer", "deny", "--count", "2"},
                                  {{test::homeVariable(), home_.path()}}, "");
  // Requests are relayed only once the panel's heartbeat is there.
  for (int i = 0; i < 1000 && !heartbeatFresh(test::slurp(paths_.alive), now()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Both hooks are started before either is waited on, so they run at the same time and each needs
  // its own answer.
  auto first = test::startHook(home_.path(), {"permission"}, test::bashEvent("p1", "git push"));
  auto second = test::startHook(home_.path(), {"permission"}, test::bashEvent("p2", "rm -rf x"));
  EXPECT_EQ(first->wait().out, test::kDenyLine);
  EXPECT_EQ(second->wait().out, test::kDenyLine);
  test::ProcessResult r = panel->wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("answered p1 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("answered p2 "), std::string::npos) << r.out;
  // Once both are answered, neither the pending nor the decisions folder may keep a file.
  EXPECT_EQ(test::snapshot(paths_.pending), (std::map<std::string, std::string>{}));
  EXPECT_EQ(test::snapshot(paths_.decisions), (std::map<std::string, std::string>{}));
}

TEST_F(PanelProcess, RefusesUnknownWords) {
  test::ProcessResult r = test::startProcess(test::panelExecutable(), {"--answer", "yes"},
                                             {{test::homeVariable(), home_.path()}}, "")
                              ->wait();
  // An answer word the panel does not accept ends it with exit code 2.
  EXPECT_EQ(r.exit_code, 2);
}

TEST_F(PanelProcess, SettingsNameTheHookBesideIt) {
  test::ProcessResult r = test::startProcess(test::panelExecutable(), {"--settings"},
                                             {{test::homeVariable(), home_.path()}}, "")
                              ->wait();
  EXPECT_EQ(r.exit_code, 0);
  const std::string key = "\"command\": ";
  size_t at = r.out.find(key);
  ASSERT_NE(at, std::string::npos) << r.out;
  // Taking end + 1 keeps the closing quote, so the cut is a whole JSON string, for example
  // "\"C:\\\\h.exe\"", which decodeString turns back into the path.
  size_t end = r.out.find("\", \"args\"", at);
  ASSERT_NE(end, std::string::npos) << r.out;
  EXPECT_EQ(json::decodeString(r.out.substr(at + key.size(), end + 1 - at - key.size())),
            test::hookBuilds().back().path);  // the windowless build where there is one
}

TEST_F(PanelProcess, InstallPutsAWorkingHookIntoTheUserSettings) {
  // Each call runs the panel against the scratch home and waits for it to finish.
  auto panel = [&](const std::vector<std::string>& args) {
    return test::startProcess(test::panelExecutable(), args, {{test::homeVariable(), home_.path()}},
                              "")
        ->wait();
  };
  const std::string settings = test::inside(home_.path(), ".claude/settings.json");
  test::ProcessResult r = panel({"--install"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(settings), std::string::npos) << r.out;
  const std::string installed = test::slurp(settings);
  EXPECT_EQ(panel({"--install"}).exit_code, 0);
  // A second install must leave the file byte for byte as the first one wrote it.
  EXPECT_EQ(test::slurp(settings), installed);

  // The host would run PreToolUse's command with its args: do the same.
  json::Members top, hooks, group, entry;
  std::vector<std::string_view> groups, entries, args;
  std::string_view raw;
  // This walks hooks.PreToolUse, takes the last group and that group's last entry, and reads the
  // entry's args; any missing or mistyped level fails the assertion and prints the file.
  ASSERT_TRUE(json::parseObject(installed, &top) && json::rawMember(top, "hooks", &raw) &&
              json::parseObject(raw, &hooks) && json::rawMember(hooks, "PreToolUse", &raw) &&
              json::parseArray(raw, &groups) && json::parseObject(groups.back(), &group) &&
              json::rawMember(group, "hooks", &raw) && json::parseArray(raw, &entries) &&
              json::parseObject(entries.back(), &entry) && json::rawMember(entry, "args", &raw) &&
              json::parseArray(raw, &args))
      << installed;
  const std::string program = json::stringMember(entry, "command");
  EXPECT_EQ(program, test::hookBuilds().back().path);  // the windowless build where there is one
  std::vector<std::string> words;
  for (std::string_view a : args) words.push_back(json::decodeString(a));
  // The installed command and args are run on a Read event for session i; the status record that
  // appears proves the entry works.
  r = test::runHook(home_.path(), words, R"({"session_id":"i","tool_name":"Read"})", program);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(test::slurp(test::inside(paths_.dir, "status/i")), "working\n\nReading\n\n");

  r = panel({"--uninstall"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // After uninstall, the settings file holds only an empty object.
  EXPECT_EQ(test::slurp(settings), "{}\n");
  r = panel({"--dry-run"});
  // An option the panel does not know is refused with exit code 2.
  EXPECT_EQ(r.exit_code, 2);
}

TEST_F(PanelProcess, InstallRefusesSettingsItCannotRead) {
  const std::string settings = test::inside(home_.path(), ".claude/settings.json");
  // Truncated JSON that cannot be parsed.
  test::spit(settings, "{\"hooks\": [");
  test::ProcessResult r = test::startProcess(test::panelExecutable(), {"--install"},
                                             {{test::homeVariable(), home_.path()}}, "")
                              ->wait();
  // Refusal means exit code 2, the settings path named on standard error, nothing on standard
  // output, and the file left byte for byte as it was.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find(settings), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::slurp(settings), "{\"hooks\": [");
}

}  // namespace
}  // namespace winhook
