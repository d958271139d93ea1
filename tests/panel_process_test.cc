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

class PanelProcess : public ::testing::Test {
 protected:
  PanelProcess() : paths_(exchangePaths(home_.path(), platform::pathSeparator())) {
    makeExchangeDirectories(paths_);
  }
  test::ScratchDir home_;
  ExchangePaths paths_;
};

TEST_F(PanelProcess, AnswersEveryRequestWhenNotInteractive) {
  auto panel = test::startProcess(test::panelExecutable(), {"--answer", "deny", "--count", "2"},
                                  {{test::homeVariable(), home_.path()}}, "");
  // Requests are relayed only once the panel's heartbeat is there.
  for (int i = 0; i < 1000 && !heartbeatFresh(test::slurp(paths_.alive), now()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto first = test::startHook(home_.path(), {"permission"}, test::bashEvent("p1", "git push"));
  auto second = test::startHook(home_.path(), {"permission"}, test::bashEvent("p2", "rm -rf x"));
  EXPECT_EQ(first->wait().out, test::kDenyLine);
  EXPECT_EQ(second->wait().out, test::kDenyLine);
  test::ProcessResult r = panel->wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("answered p1 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("answered p2 "), std::string::npos) << r.out;
  EXPECT_EQ(test::snapshot(paths_.pending), (std::map<std::string, std::string>{}));
  EXPECT_EQ(test::snapshot(paths_.decisions), (std::map<std::string, std::string>{}));
}

TEST_F(PanelProcess, RefusesUnknownWords) {
  test::ProcessResult r = test::startProcess(test::panelExecutable(), {"--answer", "yes"},
                                             {{test::homeVariable(), home_.path()}}, "")
                              ->wait();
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
  size_t end = r.out.find("\", \"args\"", at);
  ASSERT_NE(end, std::string::npos) << r.out;
  EXPECT_EQ(json::decodeString(r.out.substr(at + key.size(), end + 1 - at - key.size())),
            test::hookBuilds().back().path);  // the windowless build where there is one
}

}  // namespace
}  // namespace winhook
