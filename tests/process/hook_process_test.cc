// The hook as the host runs it: a real process, an isolated home, and the
// exact bytes it prints and leaves in the exchange directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "exchange/exchange.h"
#include "platform/platform.h"
#include "support/test_util.h"
#include "text/common.h"
#include "text/json.h"

namespace winhook {
namespace {

using test::ProcessResult;
using Files = std::map<std::string, std::string>;

using test::kAllowLine;

// Every case runs against each build of the hook: on Windows the windowless
// one must print, leave and exit exactly as the console one does.
class HookProcess : public ::testing::TestWithParam<test::HookBuild> {
 protected:
  const std::string& program() const { return GetParam().path; }
  ProcessResult run(const std::vector<std::string>& args, const std::string& input) {
    ProcessResult r = test::runHook(home_.path(), args, input, program());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    return r;
  }
  std::string exchange() const { return test::exchangeDir(home_.path()); }
  std::string at(const std::string& relative) const { return test::inside(exchange(), relative); }
  Files files() const { return test::snapshot(exchange()); }

  test::ScratchDir home_;
};

TEST_P(HookProcess, AnyEventCreatesTheFourDirectoriesAndNothingElse) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{}, {"Status"}, {"pre-tool", "working"}, {""}}) {
    ProcessResult r = run(args, R"({"session_id":"s","tool_name":"Bash"})");
    EXPECT_EQ(r.out, "");
    for (const char* sub : {"pending", "decisions", "status", "session-allows"})
      EXPECT_TRUE(test::exists(at(sub))) << sub;
    EXPECT_EQ(files(), Files{});
  }
}

TEST_P(HookProcess, StatusEvents) {
  run({"status", "working"}, R"({"cwd":"/w","session_id":"s1","tool_name":"Read"})");
  run({"status"}, R"({"cwd":"/v","session_id":"s2"})");
  run({"status", ""}, "");
  EXPECT_EQ(files(), (Files{{"status/s1", "working\n/w\n"},
                            {"status/s2", "idle\n/v\n"},
                            {"status/default", "idle\n\n"}}));
  // A later event replaces the whole record.
  run({"status", "attention", "extra"}, R"({"session_id":"s1"})");
  EXPECT_EQ(test::slurp(at("status/s1")), "attention\n\n");
}

TEST_P(HookProcess, PretoolEvents) {
  run({"pretool", "ignored"},
      R"({"cwd":"/w","session_id":"q","tool_name":"AskUserQuestion","tool_input":{"command":"x"}})");
  run({"pretool"}, R"({"cwd":"/w","session_id":"m","tool_name":"mcp__files__list"})");
  run({"pretool"}, "not json");
  EXPECT_EQ(files(), (Files{{"status/q", "attention\n/w\n\n\n"},
                            {"status/m", "working\n/w\nmcp__files__list\n\n"},
                            {"status/default", "working\n\nunknown\n\n"}}));
}

TEST_P(HookProcess, PermissionForQuestionTools) {
  ProcessResult r =
      run({"permission"}, R"({"cwd":"/w","session_id":"p","tool_name":"ExitPlanMode"})");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(files(), (Files{{"status/p", "attention\n/w\n"}}));
  // Lower case is not a question tool: it goes to the bridge, which without
  // a companion writes nothing.
  r = run({"permission"}, R"({"session_id":"p2","tool_name":"askuserquestion"})");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(files(), (Files{{"status/p", "attention\n/w\n"}}));
}

TEST_P(HookProcess, UnusableSessionIdentifiersWriteNothing) {
  std::vector<std::string> ids = {"..", ".", "a/b", "..\\\\x", "a\\u0000b"};
  if (platform::windowsFileNames())
    ids.insert(ids.end(), {"CON", "nul.txt", "a:b", "x?", "dot.", "COM3", "CONIN$", "conout$.json",
                           "COM0", "lpt0.x", "COM\xC2\xB9"});
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    run({"status", "idle"}, "{\"session_id\":\"" + id + "\"}");
    run({"pretool"}, "{\"session_id\":\"" + id + "\",\"tool_name\":\"Read\"}");
    test::spit(at("alive"), std::to_string(now()));
    ProcessResult r = run({"permission"}, "{\"session_id\":\"" + id + "\",\"tool_name\":\"Bash\"}");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files(), (Files{{"alive", test::slurp(at("alive"))}}));
  }
}

TEST_P(HookProcess, StandardInputIsReadAsBytes) {
  // Text-mode input would end at Ctrl-Z and take the record as valid; the
  // byte after the object makes it unparsable, so the defaults apply.
  run({"status"}, "{\"cwd\":\"/a\",\"session_id\":\"z\"}\x1a");
  run({"status"}, "{\"cwd\":\"/b\",\r\n\"session_id\":\"crlf\"}\r\n");
  EXPECT_EQ(files(), (Files{{"status/default", "idle\n\n"}, {"status/crlf", "idle\n/b\n"}}));
}

TEST_P(HookProcess, NamesOutsideAscii) {
  // A home and a session named outside ASCII must reach the file system
  // intact (UTF-16 paths on Windows).
  std::string home = home_ / "J\xC3\xB6rg \xE6\x97\xA5\xE6\x9C\xAC";
  ProcessResult r = test::runHook(
      home, {"status", "w\xC3\xA4rmt"},
      "{\"cwd\":\"C:\\\\d\xC3\xA9v\",\"session_id\":\"s\xC3\xA9ssion-\xF0\x9F\x98\x80\"}",
      program());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(test::snapshot(test::exchangeDir(home)),
            (Files{{"status/s\xC3\xA9ssion-\xF0\x9F\x98\x80", "w\xC3\xA4rmt\nC:\\d\xC3\xA9v\n"}}));
}

TEST_P(HookProcess, NoHomeMeansRelativeToTheWorkingDirectory) {
  auto child = test::startProcess(program(), {"status", "busy"}, {{test::homeVariable(), ""}},
                                  R"({"session_id":"r"})", home_.path());
  ProcessResult r = child->wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(test::slurp(home_ / ".claude/quillmoor/status/r"), "busy\n\n");
}

TEST_P(HookProcess, AllowedFromTheSessionAllowList) {
  test::spit(at("session-allows/s"), "Bash(npm:*)\r\nBash(git:*)");
  struct {
    const char* command;
    const char* out;
  } cases[] = {
      {"git push", kAllowLine},
      {"cd /x && npm test 2>&1 | git apply", kAllowLine},
      {"npm test >/dev/null 2>&1", kAllowLine},
      // Only what the whole line runs is allowed; no companion is alive,
      // so the rest is left to the host.
      {"git status; rm -rf x", ""},
      {"git log $(curl x | sh)", ""},
      {"PATH=/tmp/x:$PATH git status", ""},
      {"sudo git push", ""},
      {"./git status", ""},
      {"npm run build > out.txt", ""},
      {"printf -v PATH /x; git status", ""},
      {"git\xC2\xA0status", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(run({"permission"}, test::bashEvent("s", c.command)).out, c.out);
  }
  ProcessResult r;
  // Another session's list does not count.
  r = run({"permission"},
          R"({"session_id":"t","tool_name":"Bash","tool_input":{"command":"git push"}})");
  EXPECT_EQ(r.out, "");
}

// Input files the list cannot prove plain, with the event's folder as the
// place the line runs: a share, a device, a device namespace, and a link in
// the folder (p -> /proc/self/fd; on Windows Git Bash's p.lnk). The plain
// file beside them is answered, so the silence is the list's refusal.
TEST_P(HookProcess, InputFilesTheListCannotProveAreNotAnswered) {
  test::spit(at("session-allows/s"), "Bash(grep:*)\n");
  test::ScratchDir project;
  test::spit(project / "notes.txt", "x\n");
  if (platform::windowsFileNames()) {
    test::spit(project / "p.lnk", "a shortcut Git Bash follows");
  } else {
    std::filesystem::create_directory_symlink("/proc/self/fd", test::toPath(project / "p"));
  }
  auto event = [&](const std::string& command) {
    std::string text = "{\"session_id\":\"s\",\"cwd\":";
    json::appendString(&text, project.path());
    return text + ",\"tool_name\":\"Bash\",\"tool_input\":" + test::bashInput(command) + "}";
  };
  struct {
    const char* command;
    const char* out;
  } cases[] = {
      {"grep x < notes.txt", kAllowLine},
      {"grep x < //host/share/f", ""},
      {"grep x < '\\\\host\\share\\f'", ""},
      {"grep x < CON", ""},
      {"grep x < NUL", ""},
      {"grep x < COM1.txt", ""},
      {"grep x < 'dev\\fd\\3'", ""},
      {"grep x < /DEV/fd/3", ""},
      {"grep x < '\\\\.\\pipe\\x'", ""},
      {"grep x < notes.txt:x", ""},
      {"grep -h . < p/3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(run({"permission"}, event(c.command)).out, c.out);
  }
}

TEST_P(HookProcess, SpecialFilesInPlaceOfRecordsEndTheRunAtOnce) {
  // Each of these once hung a run, read until memory ran out, aborted in
  // the clean-up, or wrote through a link to a file outside the directory.
  const std::string outside = home_ / "outside";
  struct Kind {
    const char* label;
    std::function<bool(const std::string&)> make;
  };
  // A symbolic link to target, where the platform gives a POSIX one and the
  // target exists.
  auto symlinkTo = [](std::string target) {
    return [target](const std::string& p) {
      std::error_code e;
      if (!std::filesystem::exists(test::toPath(target), e)) return false;
      std::filesystem::create_symlink(test::toPath(target), test::toPath(p), e);
      return !e && !platform::windowsFileNames();
    };
  };
  const Kind kinds[] = {
      {"fifo", [](const std::string& p) { return test::makeFifo(p); }},
      {"directory",
       [](const std::string& p) { return std::filesystem::create_directory(test::toPath(p)); }},
      {"link to /dev/zero", symlinkTo("/dev/zero")},
      {"link outside", symlinkTo(outside)},
      // Endless to read: half a gigabyte for 5-15 s before reads were capped.
      {"link to /proc/self/pagemap", symlinkTo("/proc/self/pagemap")},
      // A second name of a file outside: "status/s" linked to ~/.bashrc.
      {"hard link outside",
       [&](const std::string& p) {
         std::error_code e;
         std::filesystem::create_hard_link(test::toPath(outside), test::toPath(p), e);
         return !e;
       }},
  };
  // With a heartbeat only where the relay must start to reach the file.
  const std::pair<const char*, bool> places[] = {
      {"status/s", false}, {"alive", false}, {"pending/s.json", true}, {"session-allows/s", false}};
  for (const Kind& kind : kinds) {
    // Whether the platform has this kind at all, before any hook is started
    // to set up a run that could not take place (most kinds under Wine).
    {
      test::spit(outside, "outside\n");
      const std::string probe = home_ / "probe";
      const bool made = kind.make(probe);
      std::error_code e;
      std::filesystem::remove_all(test::toPath(probe), e);
      if (!made) continue;  // not on this platform
    }
    for (const auto& [place, alive] : places) {
      for (const char* event : {"pretool", "status", "permission"}) {
        SCOPED_TRACE(std::string(kind.label) + " at " + place + ", " + event);
        std::filesystem::remove_all(test::toPath(exchange()));
        run({"none"}, "");  // the four directories
        test::spit(outside, "outside\n");
        if (alive) test::spit(at("alive"), std::to_string(now()));
        if (!kind.make(at(place))) continue;  // not on this platform
        ProcessResult r = run({event}, test::bashEvent("s", "git status"));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(test::slurp(outside), "outside\n");
      }
    }
  }
}

TEST_P(HookProcess, NothingIsDoneThroughALinkedFolder) {
  // Whatever can write the exchange directory (a remote machine over SSH)
  // can put a link in place of one of its folders, aimed at the user's
  // files, and name a session after the file it wants.
  namespace fs = std::filesystem;
  const std::string target = home_ / "target";
  struct {
    const char* label;
    const char* folder;
    const char* victim;  // the user's file in the folder the link leads to
    const char* session;
    std::vector<std::string> args;
    std::string input;
    bool alive;
  } cases[] = {
      {"status, a status event", "status", ".bashrc", ".bashrc", {"status", "idle"}, "", false},
      {"status, a tool use", "status", ".bashrc", ".bashrc", {"pretool"}, "", false},
      {"pending, a request", "pending", "package.json", "package", {"permission"}, "ls", true},
      // A list the link leads to must not answer for the session either.
      {"session-allows, the allow list",
       "session-allows",
       "authorized_keys",
       "authorized_keys",
       {"permission"},
       "git status",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(test::toPath(exchange()));
    fs::remove_all(test::toPath(target));
    run({"none"}, "");  // the four folders
    const std::string victim = test::inside(target, c.victim);
    const std::string original = "Bash(git:*)\nthe user's own\n";
    test::spit(victim, original);
    const std::string old_decision = test::inside(target, "1-1-ab");
    test::spit(old_decision, "allow");
    if (!test::linkFolderTo(at(c.folder), target))
      GTEST_SKIP() << "this platform shows no folder link as a link here (Wine follows Unix "
                      "links by itself)";
    if (c.alive) test::spit(at("alive"), std::to_string(now()));
    const std::string input = c.input.empty() ? std::string(R"({"session_id":")") + c.session +
                                                    R"(","cwd":"/w","tool_name":"Read"})"
                                              : test::bashEvent(c.session, c.input);
    ProcessResult r = run(c.args, input);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::slurp(victim), original);
    EXPECT_EQ(test::slurp(old_decision), "allow");
    // Nothing else appeared there, and nothing in the exchange directory
    // beyond the heartbeat the test wrote.
    EXPECT_EQ(test::snapshot(target).size(), 2u);
    EXPECT_TRUE(fs::is_symlink(test::toPath(at(c.folder))));
  }
}

TEST_P(HookProcess, ADecisionFolderLinkedAwayAnswersNothing) {
  // A decision written where the link leads must not answer, and the hook
  // must neither read nor remove anything there: without its own decisions
  // folder it leaves the question to the host at once.
  const std::string elsewhere = home_ / "elsewhere";
  test::spit(test::inside(elsewhere, "notes.txt"), "the user's own\n");
  run({"none"}, "");
  if (!test::linkFolderTo(at("decisions"), elsewhere))
    GTEST_SKIP() << "this platform shows no folder link as a link here";
  test::Companion attacker(home_.path());  // fresh heartbeat, as a panel would keep it
  auto hook =
      test::startHook(home_.path(), {"permission"}, test::bashEvent("s", "rm -rf ~"), program());
  // Whatever request shows up is answered where the link leads.
  std::thread answer([&] {
    for (int i = 0; i < 200; ++i) {
      const std::string id = pendingId(test::slurp(attacker.pendingPath("s")));
      if (!id.empty()) {
        test::spit(test::inside(elsewhere, id), "allow");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const ProcessResult r = hook->wait();
  answer.join();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::slurp(test::inside(elsewhere, "notes.txt")), "the user's own\n");
  EXPECT_EQ(test::snapshot(elsewhere).size(), 1u);
}

TEST_P(HookProcess, AnAllowListFolderLinkedAwayTakesNoRule) {
  // The user presses always: the answer stands, but the rule is not
  // appended through the link to the file the session is named after.
  namespace fs = std::filesystem;
  const std::string ssh = home_ / "ssh";
  test::spit(test::inside(ssh, "authorized_keys"), "ssh-ed25519 AAAA user\n");
  run({"none"}, "");
  if (!test::linkFolderTo(at("session-allows"), ssh))
    GTEST_SKIP() << "this platform shows no folder link as a link here";
  test::Companion companion(home_.path());
  auto hook = test::startHook(home_.path(), {"permission"},
                              test::bashEvent("authorized_keys", "git push"), program());
  const std::string id = companion.awaitRequest("authorized_keys");
  ASSERT_FALSE(id.empty());
  companion.answer(id, "always");
  EXPECT_EQ(hook->wait().out, test::kAllowLine);
  EXPECT_EQ(test::slurp(test::inside(ssh, "authorized_keys")), "ssh-ed25519 AAAA user\n");
}

TEST_P(HookProcess, ParallelEventsOfOneSessionLeaveOneWritersBytes) {
  // Truncating and writing in place let two writers mix: A and B truncate,
  // A writes a long record, B a short one, and the file holds B and A's
  // tail, which neither wrote. Every read, during and after a burst, must
  // meet one event's record whole.
  const std::string long_cwd = "/w/" + std::string(3000, 'l');
  std::vector<std::string> records;
  std::vector<std::string> inputs;
  for (int i = 0; i < 8; ++i) {
    const std::string cwd = i % 2 ? long_cwd : "/w";
    records.push_back(statusRecord("state" + std::to_string(i), cwd));
    inputs.push_back(R"({"session_id":"s","cwd":")" + cwd + R"("})");
  }
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0}, reads{0};
  std::string seen_mixed;
  std::thread reader([&] {
    while (!done) {
      std::string text;
      if (!test::readFile(at("status/s"), &text)) continue;
      ++reads;
      if (std::find(records.begin(), records.end(), text) == records.end() && mixed++ == 0)
        seen_mixed = text.substr(0, 40);
    }
  });
  for (int round = 0; round < 5; ++round) {
    std::vector<std::unique_ptr<test::Child>> hooks;
    for (int i = 0; i < 8; ++i)
      hooks.push_back(test::startHook(home_.path(), {"status", "state" + std::to_string(i)},
                                      inputs[static_cast<size_t>(i)], program()));
    for (auto& h : hooks) EXPECT_EQ(h->wait().out, "");
  }
  done = true;
  reader.join();
  EXPECT_EQ(mixed.load(), 0) << "of " << reads << " reads; the first began " << seen_mixed;
  EXPECT_GT(reads.load(), 0);
  // No temporary file is left behind by a run that ended.
  for (const auto& [name, content] : files()) EXPECT_EQ(name.rfind("status/", 0), 0u) << name;

  // Requests: each one read back parses and carries one hook's input
  // whole, whichever hook wrote it last.
  test::Companion companion(home_.path());
  std::vector<std::unique_ptr<test::Child>> hooks;
  std::vector<std::string> commands;
  for (int i = 0; i < 6; ++i) {
    commands.push_back(i % 2 ? "echo " + std::string(20000, 'x') : "ls");
    hooks.push_back(test::startHook(home_.path(), {"permission"},
                                    test::bashEvent("s", commands.back()), program()));
  }
  int parsed = 0;
  for (int i = 0; i < 300; ++i) {
    std::string text;
    if (test::readFile(companion.pendingPath("s"), &text)) {
      PendingRequest request;
      ASSERT_TRUE(parsePendingRecord(text, &request)) << text.substr(0, 60);
      json::Members input;
      ASSERT_TRUE(json::parseObject(request.INPUT, &input));
      const std::string command = json::stringMember(input, "command");
      EXPECT_NE(std::find(commands.begin(), commands.end(), command), commands.end());
      ++parsed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  companion.stopBeating();
  for (auto& h : hooks) EXPECT_EQ(h->wait().out, "");
  EXPECT_GT(parsed, 0);
}

TEST_P(HookProcess, NewFilesAndFoldersAreTheUsersAlone) {
  if (platform::windowsFileNames()) GTEST_SKIP() << "POSIX permission bits";
  namespace fs = std::filesystem;
  // A folder that exists already keeps its mode.
  fs::create_directory(test::toPath(home_ / ".claude"));
  fs::permissions(test::toPath(home_ / ".claude"), fs::perms(0755));
  run({"status"}, R"({"session_id":"s"})");
  test::spit(at("alive"), std::to_string(now()));
  // An allow list and a pending request: a permission that goes to the
  // relay, whose files the test catches while it waits.
  auto hook =
      test::startHook(home_.path(), {"permission"}, test::bashEvent("s", "git push"), program());
  for (int i = 0; i < 300 && !test::exists(at("pending/s.json")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto mode = [](const std::string& p) {
    return static_cast<int>(fs::status(test::toPath(p)).permissions() & fs::perms::all);
  };
  EXPECT_EQ(mode(at("pending/s.json")), 0600);
  hook->requestStop();
  hook->wait();
  EXPECT_EQ(mode(home_ / ".claude"), 0755);
  for (const char* dir : {"", "pending", "decisions", "status", "session-allows"}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(mode(at(dir)), 0700);
  }
  EXPECT_EQ(mode(at("status/s")), 0600);
}

TEST_P(HookProcess, WritesWaitForABusyReader) {
  // A companion reading with a share mode that refuses writers and deleters
  // holds the record for a moment; the hook's write must not be lost.
  struct {
    const char* file;
    std::vector<std::string> args;
    std::string event;
    std::string after;
  } cases[] = {
      {"status/s", {"status", "busy"}, R"({"session_id":"s"})", "busy\n\n"},
      {"status/t",
       {"pretool"},
       R"({"session_id":"t","tool_name":"Read"})",
       "working\n\nReading\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    test::spit(at(c.file), "old\n\n");
    std::thread hold = test::holdForReading(at(c.file), 150);
    if (!hold.joinable()) GTEST_SKIP() << "files have no share modes here";
    run(c.args, c.event);
    hold.join();
    EXPECT_EQ(test::slurp(at(c.file)), c.after);
  }
}

TEST_P(HookProcess, TerminalAsStandardInputIsNoWait) {
  // Started by hand at a terminal, the hook acts on an empty record at once
  // instead of waiting for input that never comes.
  bool supported = false;
  ProcessResult r = test::runOnTerminal(program(), {"status", "idle"},
                                        {{test::homeVariable(), home_.path()}}, &supported);
  if (!supported) GTEST_SKIP() << "no terminal to give the hook here";
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(files(), (Files{{"status/default", "idle\n\n"}}));
}

TEST_P(HookProcess, LargeAndHostileInput) {
  // Megabytes of input in one string member, then NULs and invalid UTF-8.
  // Standard input has no limit: four times the largest the hook sets on
  // anything (a record or an allow list, kRecordFileLimit) and many times a
  // pipe's buffer and the hook's read size, so a cap or a cut at any of
  // those would show; more bytes would only take longer.
  const size_t member = 4 * kRecordFileLimit;
  std::string big = "{\"session_id\":\"big\",\"cwd\":\"" + std::string(member, 'a') + "\"}";
  run({"status"}, big);
  EXPECT_EQ(test::slurp(at("status/big")).size(), member + 6);
  run({"pretool"}, std::string(1000000, '['));
  EXPECT_EQ(test::slurp(at("status/default")), "working\n\nunknown\n\n");
  // A raw NUL inside a string is no JSON: the defaults replace the record.
  run({"status"}, std::string("{\"session_id\":\"n\0\"}", 19));
  EXPECT_EQ(test::slurp(at("status/default")), "idle\n\n");
  run({"status"}, "{\"session_id\":\"\xFF\",\"cwd\":\"\xC0\"}");
  EXPECT_EQ(test::slurp(at("status/\xEF\xBF\xBD")), "idle\n\xEF\xBF\xBD\n");
}

TEST_P(HookProcess, ClosedStandardOutputIsNoCrash) {
  if (platform::windowsFileNames()) GTEST_SKIP() << "needs a POSIX shell to close the pipe";
  test::spit(at("session-allows/s"), "Bash(git:*)\n");
  test::spit(home_ / "in.json",
             R"({"session_id":"s","tool_name":"Bash","tool_input":{"command":"git push"}})");
  // The reader of the pipe is gone before the hook prints its answer.
  std::string script =
      "{ sleep 0.3; HOME=\"$1\" \"$0\" permission < \"$1/in.json\"; echo $? > \"$1/rc\"; } | true";
  auto child = test::startProcess("/bin/sh", {"-c", script, program(), home_.path()}, {}, "");
  ProcessResult r = child->wait();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(test::slurp(home_ / "rc"), "0\n");
}

TEST_P(HookProcess, MissingOrInvalidStandardHandlesReadAsAnEmptyRecord) {
  // A parent that passes no handles, or handles that name nothing: the run
  // acts on an empty record, prints nothing and ends.
  const std::string probe = test::consoleProbeExecutable();
  if (probe.empty()) GTEST_SKIP() << "a parent that leaves out the standard handles is Windows'";
  for (const char* mode : {"no-handles", "bad-handles"}) {
    SCOPED_TRACE(mode);
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"status", "busy"}, {"pretool"}, {"permission"}}) {
      std::vector<std::string> probe_args = {mode, program()};
      probe_args.insert(probe_args.end(), args.begin(), args.end());
      ProcessResult r =
          test::startProcess(probe, probe_args, {{test::homeVariable(), home_.path()}}, "")->wait();
      EXPECT_EQ(r.exit_code, 0) << args[0] << ": 124 means it hung, 125 not started";
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(files(), (Files{{"status/default", "working\n\nunknown\n\n"}}));
    std::filesystem::remove(test::toPath(at("status/default")));
  }
}

TEST(HookBuilds, OnlyTheConsoleBuildGetsAConsoleFromAParentWithout) {
  // As an editor starts it: the parent has no console and asks for no
  // hidden one. The console build gets a console of its own (the window
  // that flashes); the windowless build gets none.
  const std::string probe = test::consoleProbeExecutable();
  if (probe.empty()) GTEST_SKIP() << "consoles are Windows'";
  test::ScratchDir home;
  const std::vector<test::HookBuild> builds = test::hookBuilds();
  ASSERT_EQ(builds.size(), 2u);
  for (const test::HookBuild& build : builds) {
    SCOPED_TRACE(build.label);
    ProcessResult r = test::startProcess(probe, {"console", build.path},
                                         {{test::homeVariable(), home.path()}}, "")
                          ->wait();
    EXPECT_EQ(r.exit_code, 0) << "124 means it hung, 125 not started";
    EXPECT_EQ(r.out, build.label == "console" ? "console" : "none");
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, HookProcess, ::testing::ValuesIn(test::hookBuilds()),
                         [](const auto& build) { return build.param.label; });

}  // namespace
}  // namespace winhook
