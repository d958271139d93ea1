// Many sessions at once against one exchange directory: each sends its
// stream of events from concurrent processes while a scripted companion
// answers, and some requests are replaced by newer ones of their session.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "support/test_util.h"

namespace winhook {
namespace {

TEST(Stress, SixteenSessionsAtOnce) {
  constexpr int kSessions = 16;
  constexpr int kRounds = 6;
  test::ScratchDir home;
  test::Companion companion(home.path());
  const char* words[] = {"allow", "deny", "always"};

  std::mutex failures_lock;
  std::vector<std::string> failures;
  auto fail = [&](const std::string& what) {
    std::lock_guard<std::mutex> hold(failures_lock);
    failures.push_back(what);
  };
  auto clean = [&](const test::ProcessResult& r, const std::string& what) {
    if (r.exit_code != 0 || !r.err.empty()) fail(what + ": exit or stderr");
  };

  std::vector<std::thread> sessions;
  for (int s = 0; s < kSessions; ++s) {
    sessions.emplace_back([&, s] {
      const std::string session = "s" + std::to_string(s);
      const std::string record = "{\"session_id\":\"" + session + "\",\"cwd\":\"/w\"}";
      for (int k = 0; k < kRounds; ++k) {
        const std::string tag = session + "-" + std::to_string(k);
        clean(test::runHook(home.path(), {"pretool"}, test::bashEvent(session, "make " + tag)),
              tag + " pretool");
        // A distinct command each time, so an "always" never settles a
        // later request from the allow list.
        auto first =
            test::startHook(home.path(), {"permission"}, test::bashEvent(session, "tool" + tag));
        std::string id = companion.awaitRequest(session);
        if (id.empty()) {
          fail(tag + ": no pending request");
          first->wait();
          continue;
        }
        std::unique_ptr<test::Child> second;
        if (k % 2 == 1) {
          // A newer request of the same session replaces the first.
          second =
              test::startHook(home.path(), {"permission"}, test::bashEvent(session, "again" + tag));
          std::string newer = companion.awaitRequest(session, id);
          test::ProcessResult replaced = first->wait();
          clean(replaced, tag + " replaced");
          if (!replaced.out.empty()) fail(tag + ": replaced request answered");
          first = std::move(second);
          if (newer.empty()) {
            fail(tag + ": no newer request");
            first->wait();
            continue;
          }
          id = newer;
        }
        const std::string word = words[(s + k) % 3];
        companion.answer(id, word);
        test::ProcessResult answered = first->wait();
        clean(answered, tag + " answered");
        if (answered.out != (word == "deny" ? test::kDenyLine : test::kAllowLine))
          fail(tag + ": wrong answer [" + answered.out + "]");
        clean(test::runHook(home.path(), {"status", "idle"}, record), tag + " status");
      }
    });
  }
  for (auto& t : sessions) t.join();

  for (const auto& f : failures) ADD_FAILURE() << f;
  auto files = test::snapshot(companion.paths().dir);
  for (const auto& [name, content] : files) {
    EXPECT_NE(name.rfind("pending/", 0), 0u) << name << " left";
    EXPECT_NE(name.rfind("decisions/", 0), 0u) << name << " left";
    if (name.rfind("status/", 0) == 0) {
      EXPECT_EQ(content, "idle\n/w\n") << name;
    }
  }
}

}  // namespace
}  // namespace winhook
