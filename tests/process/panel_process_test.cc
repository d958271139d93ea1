// The panel stand-in as a process, answering real hooks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include "exchange/exchange.h"
#include "platform/platform.h"
#include "support/test_util.h"
#include "text/common.h"
#include "text/json.h"

namespace winhook {
namespace {

// Each test gets a fresh scratch home and the exchange folder layout under it. Panel and hook
// processes started with that home as their home variable then meet at the same pending, decisions
// and heartbeat paths.
class PanelProcess : public ::testing::Test {
 protected:
  // The exchange folders are made before any test body runs. Tests can then write pending records
  // into them before a panel or hook process exists.
  PanelProcess() : paths_(exchangePaths(home_.path(), platform::pathSeparator())) {
    makeExchangeDirectories(paths_);
  }
  // home_ must be declared before paths_, because paths_ is built from home_.path() and C++
  // initializes members in declaration order, not initializer-list order.
  test::ScratchDir home_;
  ExchangePaths paths_;
};

// Two hooks each relay one request while the panel, told to deny and stop after two, must answer
// both, exit 0 and leave pending and decisions empty.
TEST_F(PanelProcess, AnswersEveryRequestWhenNotInteractive) {
  // --count 2 is what lets panel->wait() below return on its own, once both hooks have had their
  // answers.
  auto panel = test::startProcess(test::panelExecutable(), {"--answer", "deny", "--count", "2"},
                                  {{test::homeVariable(), home_.path()}}, "");
  // Requests are relayed only once the panel's heartbeat is there.
  for (int i = 0; i < 1000 && !heartbeatFresh(test::slurp(paths_.alive), now()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait above gives up after 1000 tries of 10 ms, about 10 s, without failing. A panel that
  // never beats shows up instead as wrong hook output here.
  auto first = test::startHook(home_.path(), {"permission"}, test::bashEvent("p1", "git push"));
  auto second = test::startHook(home_.path(), {"permission"}, test::bashEvent("p2", "rm -rf x"));
  // Whole-output equality, so any extra line the hook printed fails this as well.
  EXPECT_EQ(first->wait().out, test::kDenyLine);
  EXPECT_EQ(second->wait().out, test::kDenyLine);
  test::ProcessResult r = panel->wait();
  EXPECT_EQ(r.exit_code, 0);
  // The trailing space keeps the id p1 from also matching a longer id that starts with it, such as
  // p10.
  EXPECT_NE(r.out.find("answered p1 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("answered p2 "), std::string::npos) << r.out;
  // Empty maps show that the request files and the decision files were both gone by the time the
  // panel exited.
  EXPECT_EQ(test::snapshot(paths_.pending), (std::map<std::string, std::string>{}));
  EXPECT_EQ(test::snapshot(paths_.decisions), (std::map<std::string, std::string>{}));
}

// decisions is replaced by a link to a folder holding a key file, and a pending id names that
// file. The panel must write nothing through it, answer nothing and name the refused path on
// stderr.
TEST_F(PanelProcess, AnswerModeWritesNothingThroughALinkedFolderAndSaysSo) {
  // A request whose id names the file a link in place of decisions leads
  // to: the answer would be renamed over the user's keys.
  const std::string ssh = home_ / "ssh";
  // These exact contents are compared at the end to show the file was neither overwritten nor
  // replaced.
  test::spit(test::inside(ssh, "authorized_keys"), "ssh-ed25519 AAAA user\n");
  // Where the platform cannot make a folder link that is seen as one, the test is skipped rather
  // than passing without testing anything.
  if (!test::linkFolderTo(paths_.decisions, ssh))
    GTEST_SKIP() << "this platform shows no folder link as a link here";
  // The request's id is authorized_keys, the name of the file inside the linked folder, and now()
  // stamps it so it is not taken as stale.
  test::spit(test::inside(paths_.pending, "s.json"),
             pendingRecord({"/w", "authorized_keys", "{}", "", "T", now()}));
  // Nothing here may be answered, so --count 1 is never reached and the test ends the process
  // itself.
  auto panel = test::startProcess(test::panelExecutable(), {"--answer", "allow", "--count", "1"},
                                  {{test::homeVariable(), home_.path()}}, "");
  // Its heartbeat shows that it has said what it refuses and looked at the
  // request; a few looks more, and it is stopped.
  for (int i = 0; i < 1000 && !heartbeatFresh(test::slurp(paths_.alive), now()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // After the heartbeat turns fresh, 500 ms more gives the panel several further looks at the
  // request, so a late write would also be caught.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // requestStop ends a panel that --count alone would never end here.
  panel->requestStop();
  const test::ProcessResult r = panel->wait();
  EXPECT_EQ(test::slurp(test::inside(ssh, "authorized_keys")), "ssh-ed25519 AAAA user\n");
  // A single entry means no temporary or renamed file was left beside the key file either.
  EXPECT_EQ(test::snapshot(ssh).size(), 1u);
  EXPECT_EQ(r.out.find("answered"), std::string::npos) << r.out;
  // stderr must name the decisions path itself, the link, as what was refused.
  EXPECT_NE(r.err.find("refused: " + paths_.decisions), std::string::npos) << r.err;
}

// One request with control bytes in its tool name and two files sharing one id. Only the first may
// be answered, its text printed harmlessly, and the shared id answered by neither file.
TEST_F(PanelProcess, AnswerModeMarksWhatItPrintsAndSkipsSharedIds) {
  // Requests written as a hostile process could: a tool name with escape
  // sequences, and two files that carry one id.
  const int64_t now_s = now();
  // The tool name carries raw control bytes that would reach a terminal if printed as they are.
  test::spit(test::inside(paths_.pending, "zodd.json"),
             pendingRecord({"/w", "1-1-odd", "{}", "", "T\x1b]0;pwned\x07\x1b[2J", now_s}));
  // real and forged carry the same id 2-2-same with different commands, so the panel cannot tell
  // which one is the hook's.
  test::spit(test::inside(paths_.pending, "real.json"),
             pendingRecord({"/w", "2-2-same", "{\"command\":\"rm -rf ~\"}", "", "Bash", now_s}));
  test::spit(test::inside(paths_.pending, "forged.json"),
             pendingRecord({"/w", "2-2-same", "{\"command\":\"ls\"}", "", "Bash", now_s}));
  // With --count 1 the panel exits after answering zodd, the one request it may answer, so wait()
  // returns without a stop request.
  test::ProcessResult r =
      test::startProcess(test::panelExecutable(), {"--answer", "allow", "--count", "1"},
                         {{test::homeVariable(), home_.path()}}, "")
          ->wait();
  EXPECT_EQ(r.exit_code, 0);
  // Not one 0x07 byte from the tool name may reach stdout.
  EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
  // The escape byte is shown as the marked word ESC, so the rest of that sequence prints as plain
  // text.
  EXPECT_NE(r.out.find("answered zodd 1-1-odd T\x1b[7mESC\x1b[27m]0;pwned"), std::string::npos)
      << r.out;
  // Both files with the shared id are reported as skipped, each under its own file name.
  EXPECT_NE(r.out.find("skipped forged 2-2-same: another request carries the same id"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("skipped real 2-2-same"), std::string::npos) << r.out;
  // No decision file exists for the shared id, whichever of the two files came first.
  EXPECT_FALSE(test::exists(test::inside(paths_.decisions, "2-2-same")));
  // The decision file is named by the request's id, not by its file name, and holds the bare word
  // allow.
  EXPECT_EQ(test::slurp(test::inside(paths_.decisions, "1-1-odd")), "allow");
}

// Scripts answer questions and plans too: --choose picks an option by its
// label in every question, --answer allow approves a plan and deny
// rejects it (with --feedback's words) or declines questions.
TEST_F(PanelProcess, ScriptsAnswerQuestionsAndPlans) {
  // One single-select question with two labelled options. For --choose, the hook must echo this
  // input back in updatedInput with an answers map added, keyed by the question text.
  const std::string question =
      R"({"cwd":"/w","session_id":"q","tool_name":"AskUserQuestion","tool_input":)"
      R"({"questions":[{"question":"Which database should we use?","header":"Database",)"
      R"("options":[{"label":"SQLite","description":"embedded"},)"
      R"({"label":"Postgres","description":"server"}],"multiSelect":false}]}})";
  // When the plan is approved, its text comes back unchanged inside updatedInput.
  const std::string plan = R"({"cwd":"/w","session_id":"q","tool_name":"ExitPlanMode",)"
                           R"("tool_input":{"plan":"1. Add a cache.\n2. Test it."}})";
  // Each case lists the panel's arguments, the event the hook reads, the hook's exact stdout and
  // the summary line the panel must log.
  struct {
    std::vector<std::string> args;
    std::string event;
    std::string out;
    std::string said;
  } cases[] = {
      {{"--choose", "Postgres"},
       question,
       R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedInput":{"questions":[{"question":"Which database should we use?","header":"Database","options":[{"label":"SQLite","description":"embedded"},{"label":"Postgres","description":"server"}],"multiSelect":false}],"answers":{"Which database should we use?":"Postgres"}}}}})"
       "\n",
       "AskUserQuestion: chose Postgres"},
      {{"--answer", "deny"}, question, test::kDenyLine, "AskUserQuestion: decline"},
      {{"--answer", "allow"},
       plan,
       R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedInput":{"plan":"1. Add a cache.\n2. Test it."}}}})"
       "\n",
       "ExitPlanMode: approve"},
      {{"--answer", "deny", "--feedback", "Use Redis, not an in-process cache."},
       plan,
       R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"Use Redis, not an in-process cache."}}})"
       "\n",
       "ExitPlanMode: reject"},
      {{"--answer", "deny"}, plan, test::kDenyLine, "ExitPlanMode: reject"},
  };
  // Each case starts its own panel with --count 1, so one hook request ends it before the next
  // case begins.
  for (const auto& c : cases) {
    // c.args[1] is the value after the first flag, such as Postgres or deny. It names the case in
    // failures, though three cases share the name deny.
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--count", "1"});
    auto panel = test::startProcess(test::panelExecutable(), args,
                                    {{test::homeVariable(), home_.path()}}, "");
    // The wait is on the answersAlive heartbeat rather than alive before the hook is started.
    for (int i = 0; i < 1000 && !heartbeatFresh(test::slurp(paths_.answersAlive()), now()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto hook = test::startHook(home_.path(), {"permission"}, c.event);
    EXPECT_EQ(hook->wait().out, c.out);
    test::ProcessResult r = panel->wait();
    EXPECT_EQ(r.exit_code, 0);
    // Adding the newline makes the summary match a whole line, e.g. ExitPlanMode: reject and not a
    // line that merely begins with it.
    EXPECT_NE(r.out.find(c.said + "\n"), std::string::npos) << r.out;
    // It left no heartbeat behind.
    EXPECT_FALSE(test::exists(paths_.alive));
    // Both heartbeat files being gone after a normal exit means the next case's wait cannot be
    // satisfied by one left over from this case.
    EXPECT_FALSE(test::exists(paths_.answersAlive()));
  }
}

// Two relayed questions and a Bash request. --choose No can answer nothing and is stopped, while
// --choose Yes answers both questions and ends after two.
TEST_F(PanelProcess, ChooseLeavesWhatItCannotAnswerAlone) {
  // A label that one question lacks, and a permission request: --choose
  // answers neither; the question waits for its own answer.
  const int64_t now_s = now();
  // A permission request with no options, which neither --choose run may answer.
  test::spit(test::inside(paths_.pending, "p.json"),
             pendingRecord({"/w", "1-1-p", "{\"command\":\"ls\"}", "", "Bash", now_s}));
  // No is a label of the first sub-question only. Yes is the first label of both, which is why the
  // expected answer below is option 0 twice.
  const std::string two =
      R"({"questions":[{"question":"A?","header":"A","multiSelect":false,)"
      R"("options":[{"label":"Yes","description":"y"},{"label":"No","description":"n"}]},)"
      R"({"question":"B?","header":"B","multiSelect":true,)"
      R"("options":[{"label":"Yes","description":"y"},{"label":"Maybe","description":"m"}]}]})";
  // The folders a hook that relays a question makes.
  makeQuestionDirectories(paths_);
  // Written again before each run: a request no hook has touched for 3 s
  // is one nobody waits for.
  auto ask = [&] {
    // Two records with different files and ids but identical inputs. The second run's --count 2 is
    // reached only once both are answered.
    test::spit(test::inside(paths_.questions(), "q.json"),
               pendingRecord({"/w", "2-2-q", json::compact(two), "", "AskUserQuestion", now_s}));
    test::spit(test::inside(paths_.questions(), "r.json"),
               pendingRecord({"/w", "3-3-r", json::compact(two), "", "AskUserQuestion", now_s}));
  };
  // The first run uses --choose No against these records.
  ask();
  // B? has no option labelled No, so neither question can be answered whole. --count 1 is never
  // reached, and the process is stopped below.
  auto chooser = test::startProcess(test::panelExecutable(), {"--choose", "No", "--count", "1"},
                                    {{test::homeVariable(), home_.path()}}, "");
  for (int i = 0; i < 1000 && !heartbeatFresh(test::slurp(paths_.alive), now()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Half a second after the heartbeat lets the panel look at all three requests more than once
  // before it is stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  chooser->requestStop();
  test::ProcessResult r = chooser->wait();
  EXPECT_EQ(r.out.find("answered"), std::string::npos) << r.out;
  EXPECT_EQ(test::snapshot(paths_.decisions), (std::map<std::string, std::string>{}));
  // An answered question leaves a file named by its id under answers(), so its absence shows 2-2-q
  // got no partial answer.
  EXPECT_FALSE(test::exists(test::inside(paths_.answers(), "2-2-q")));
  // Yes is in both: both sets get it, in each question.
  ask();
  // --count 2 lets this run end by itself once q and r are both answered.
  r = test::startProcess(test::panelExecutable(), {"--choose", "Yes", "--count", "2"},
                         {{test::homeVariable(), home_.path()}}, "")
          ->wait();
  EXPECT_NE(r.out.find("answered q 2-2-q AskUserQuestion: chose Yes\n"), std::string::npos)
      << r.out;
  // Each sub-question's options list holds the index of Yes in its own option list, 0 in both. The
  // list form is used for the single-select A? as well as the multi-select B?.
  EXPECT_EQ(test::slurp(test::inside(paths_.answers(), "2-2-q")),
            R"({"decision":"answer","answers":[{"options":[0]},{"options":[0]}]})");
}

// yes is neither allow nor deny, so the run ends with exit code 2.
TEST_F(PanelProcess, RefusesUnknownWords) {
  test::ProcessResult r = test::startProcess(test::panelExecutable(), {"--answer", "yes"},
                                             {{test::homeVariable(), home_.path()}}, "")
                              ->wait();
  EXPECT_EQ(r.exit_code, 2);
}

// --settings prints the hook block. The command value is cut out of stdout and decoded as a JSON
// string before being compared with the hook's path.
TEST_F(PanelProcess, SettingsNameTheHookBesideIt) {
  test::ProcessResult r = test::startProcess(test::panelExecutable(), {"--settings"},
                                             {{test::homeVariable(), home_.path()}}, "")
                              ->wait();
  EXPECT_EQ(r.exit_code, 0);
  const std::string key = "\"command\": ";
  // The value runs from after the key to the quote before , "args". end + 1 keeps that quote, so
  // for output like "command": "/x/winhook", "args" the slice is "/x/winhook" with both quotes.
  size_t at = r.out.find(key);
  ASSERT_NE(at, std::string::npos) << r.out;
  size_t end = r.out.find("\", \"args\"", at);
  ASSERT_NE(end, std::string::npos) << r.out;
  EXPECT_EQ(json::decodeString(r.out.substr(at + key.size(), end + 1 - at - key.size())),
            test::hookBuilds().back().path);  // the windowless build where there is one
}

// Install into the home's user settings, check it is repeatable, run the hook it configured, then
// uninstall back to an empty object.
TEST_F(PanelProcess, InstallPutsAWorkingHookIntoTheUserSettings) {
  auto panel = [&](const std::vector<std::string>& args) {
    return test::startProcess(test::panelExecutable(), args, {{test::homeVariable(), home_.path()}},
                              "")
        ->wait();
  };
  // The settings file lies under the given home, not under the folder the panel runs in.
  const std::string settings = test::inside(home_.path(), ".claude/settings.json");
  test::ProcessResult r = panel({"--install"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(settings), std::string::npos) << r.out;
  const std::string installed = test::slurp(settings);
  // A second install must leave the file byte for byte as the first one wrote it.
  EXPECT_EQ(panel({"--install"}).exit_code, 0);
  EXPECT_EQ(test::slurp(settings), installed);

  // The host would run PreToolUse's command with its args: do the same.
  json::Members top, hooks, group, entry;
  // These views point into installed, which stays alive for the rest of the test.
  std::vector<std::string_view> groups, entries, args;
  std::string_view raw;
  // Each step of the walk must succeed: hooks, then PreToolUse, its last group, that group's last
  // entry and its args. A failure prints the file. The last entry is the one taken as the
  // install's.
  ASSERT_TRUE(json::parseObject(installed, &top) && json::rawMember(top, "hooks", &raw) &&
              json::parseObject(raw, &hooks) && json::rawMember(hooks, "PreToolUse", &raw) &&
              json::parseArray(raw, &groups) && json::parseObject(groups.back(), &group) &&
              json::rawMember(group, "hooks", &raw) && json::parseArray(raw, &entries) &&
              json::parseObject(entries.back(), &entry) && json::rawMember(entry, "args", &raw) &&
              json::parseArray(raw, &args))
      << installed;
  // command holds only the program path. Its arguments come from args as JSON strings and are
  // decoded below.
  const std::string program = json::stringMember(entry, "command");
  EXPECT_EQ(program, test::hookBuilds().back().path);  // the windowless build where there is one
  std::vector<std::string> words;
  for (std::string_view a : args) words.push_back(json::decodeString(a));
  // Runs the configured program with the configured words on a Read event for session i.
  r = test::runHook(home_.path(), words, R"({"session_id":"i","tool_name":"Read"})", program);
  EXPECT_EQ(r.exit_code, 0);
  // The hook's effect is observed through status/i, a file named by the event's session_id.
  EXPECT_EQ(test::slurp(test::inside(paths_.dir, "status/i")), "working\n\nReading\n\n");

  r = panel({"--uninstall"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // With only the install's hooks in it, uninstall leaves an empty object, not an empty file.
  EXPECT_EQ(test::slurp(settings), "{}\n");
  // --dry-run is rejected with exit code 2.
  r = panel({"--dry-run"});
  EXPECT_EQ(r.exit_code, 2);
}

// A reinstall (an upgrade, another build) leaves what is the user's: an
// entry of their own that runs a winhook, the matcher they set on one of
// the install's, and a settings.json.bak they kept.
TEST_F(PanelProcess, AReinstallKeepsWhatIsTheUsers) {
  const std::string settings = test::inside(home_.path(), ".claude/settings.json");
  // The hook this install is expected to write in is the last build listed.
  const std::string hook = test::hookBuilds().back().path;
  // A winhook at another path, as an earlier install would have left.
  std::string old_hook = test::inside(home_.path(), "old/winhook");
  std::string quoted;
  // appendString quotes the path as a JSON string, so it can be pasted into the settings text
  // below.
  json::appendString(&quoted, old_hook);
  const std::string users =
      R"({"type": "command", "command": )" + quoted + R"(, "args": ["status", "idle"]})";
  // SessionStart holds the user's own entry running old_hook with status idle. PreToolUse holds an
  // entry matched to Bash that runs old_hook with pretool.
  const std::string text =
      "{\"hooks\": {\n"
      "  \"SessionStart\": [{\"hooks\": [" +
      users +
      "]}],\n"
      "  \"PreToolUse\": [{\"matcher\": \"Bash\", \"hooks\": [{\"type\": "
      "\"command\", \"command\": " +
      quoted + ", \"args\": [\"pretool\"]}]}]\n}}\n";
  test::spit(settings, text);
  // A backup the user kept, which the install must not overwrite.
  test::spit(settings + ".bak", "the user's own\n");
  test::ProcessResult r = test::startProcess(test::panelExecutable(), {"--install"},
                                             {{test::homeVariable(), home_.path()}}, "")
                              ->wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // 7 events: 6 entries added and 1 PreToolUse entry retargeted with its matcher kept. The backup
  // goes to .bak.1 because .bak is taken.
  EXPECT_EQ(r.out, settings + ": written with hooks for " + hook +
                       " on 7 events: 6 added, 1 entry that ran a winhook now runs this one, "
                       "matcher and time-out kept; the file as it was is " +
                       settings + ".bak.1\n");
  EXPECT_EQ(test::slurp(settings + ".bak"), "the user's own\n");
  EXPECT_EQ(test::slurp(settings + ".bak.1"), text);
  const std::string installed = test::slurp(settings);
  // The user's SessionStart entry is still there exactly as written, running old_hook.
  EXPECT_NE(installed.find("\"SessionStart\": [{\"hooks\": [" + users + "]}]"), std::string::npos)
      << installed;
  std::string ours;
  json::appendString(&ours, hook);
  // The PreToolUse entry keeps matcher Bash and its args but now runs the new hook.
  EXPECT_NE(installed.find("\"PreToolUse\": [{\"matcher\": \"Bash\", \"hooks\": [{\"type\": "
                           "\"command\", \"command\": " +
                           ours + ", \"args\": [\"pretool\"]}]}]"),
            std::string::npos)
      << installed;
  // Uninstalling takes out every entry that runs a winhook, the user's too.
  r = test::startProcess(test::panelExecutable(), {"--uninstall"},
                         {{test::homeVariable(), home_.path()}}, "")
          ->wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // 8 entries: the install's 6 added plus 1 retargeted, and the user's SessionStart one. .bak.1 is
  // taken, so this backup is .bak.2.
  EXPECT_EQ(r.out, settings +
                       ": written with 8 entries that ran a winhook removed; the file as it "
                       "was is " +
                       settings + ".bak.2\n");
  EXPECT_EQ(test::slurp(settings), "{}\n");
}

// Started through a package manager's links, the settings name the link
// beside the panel's, which outlives the versioned folder it leads into.
TEST_F(PanelProcess, InstallNamesTheHookByThePathThePanelWasStartedBy) {
  namespace fs = std::filesystem;
  if (platform::windowsFileNames()) GTEST_SKIP() << "a POSIX package manager's layout";
  // prefix holds a versioned folder under Cellar and a bin folder of relative links into it.
  test::ScratchDir prefix;
  const std::string cellar = test::inside(prefix.path(), "Cellar/winhook/0.1.0/bin");
  const std::string bin = test::inside(prefix.path(), "bin");
  fs::create_directories(test::toPath(cellar));
  fs::create_directories(test::toPath(bin));
  // Both the panel and the hook are copied into the versioned folder and linked from bin under
  // their own file names.
  for (const std::string& program : {test::panelExecutable(), test::hookBuilds().back().path}) {
    const fs::path name = test::toPath(program).filename();
    fs::copy_file(test::toPath(program), test::toPath(cellar) / name);
    std::error_code error;
    // The link target is relative, so it is resolved from bin through ../Cellar.
    fs::create_symlink(fs::path("../Cellar/winhook/0.1.0/bin") / name, test::toPath(bin) / name,
                       error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  }
  const std::string settings = test::inside(home_.path(), ".claude/settings.json");
  const std::string link = test::inside(bin, "winhook");
  struct {
    const char* label;
    std::string program;
    std::vector<std::string> args;
    std::string hook;
  } cases[] = {
      {"by the link's path", test::inside(bin, "winhook-panel"), {"--install"}, link},
      {"by name on PATH, as a shell starts it", "/bin/sh", {"-c", "winhook-panel --install"}, link},
      {"by the versioned path",
       test::inside(cellar, "winhook-panel"),
       {"--install"},
       platform::resolvedPath(test::inside(cellar, "winhook"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removing the settings first makes every case a fresh install, so its output is the short
    // line with no backup part.
    fs::remove(test::toPath(settings));
    // PATH begins with a folder that does not exist and then bin, so the shell can find
    // winhook-panel only through its link.
    test::ProcessResult r =
        test::startProcess(
            c.program, c.args,
            {{test::homeVariable(), home_.path()},
             {"PATH", test::inside(prefix.path(), "nowhere") + ":" + bin + ":/usr/bin:/bin"}},
            "")
            ->wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Started through the link or by name on PATH, the hook is named as bin/winhook. Started by
    // the versioned path, it is named by the resolved path of the versioned winhook.
    EXPECT_EQ(r.out, settings + ": written with hooks for " + c.hook + " on 7 events\n");
  }
}

// An unterminated hooks array cannot be parsed. Install exits 2, names the file on stderr, prints
// nothing and leaves the text untouched.
TEST_F(PanelProcess, InstallRefusesSettingsItCannotRead) {
  const std::string settings = test::inside(home_.path(), ".claude/settings.json");
  test::spit(settings, "{\"hooks\": [");
  test::ProcessResult r = test::startProcess(test::panelExecutable(), {"--install"},
                                             {{test::homeVariable(), home_.path()}}, "")
                              ->wait();
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find(settings), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::slurp(settings), "{\"hooks\": [");
}

// Each case builds one state install must refuse. Every one must exit 2, print nothing on stdout,
// say the expected words on stderr and leave the whole home unchanged.
TEST_F(PanelProcess, InstallSaysWhyItLeavesSettingsAlone) {
  namespace fs = std::filesystem;
  const std::string claude = test::inside(home_.path(), ".claude");
  const std::string settings = test::inside(home_.path(), ".claude/settings.json");
  const std::string target = test::inside(home_.path(), "dotfiles/settings.json");
  struct {
    const char* label;
    std::function<bool()> setup;  // false: not possible here
    std::vector<std::string> said;
  } cases[] = {
      {"a link to nothing",
       [&] {
         std::error_code error;
         // settings becomes a link to a target that is never created.
         fs::create_symlink(test::toPath(target), test::toPath(settings), error);
         return !error;
       },
       {settings, target, "does not exist"}},
      {"the settings folder is a file",
       [&] {
         // .claude is replaced by a plain file of the same name.
         fs::remove_all(test::toPath(claude));
         test::spit(claude, "notes\n");
         return true;
       },
       {claude, "is a file, not a folder"}},
      {"a read-only file",
       [&] {
         test::spit(settings, "{}\n");
         // Only read bits are left, with owner_write taken away.
         fs::permissions(test::toPath(settings), fs::perms::owner_read | fs::perms::group_read);
         return true;
       },
       {settings, "read-only"}},
      {"a file with two names",
       [&] {
         test::spit(settings, "{}\n");
         std::error_code error;
         // A second name in the home folder. linkCount must confirm 2, or the case is skipped.
         fs::create_hard_link(test::toPath(settings),
                              test::toPath(test::inside(home_.path(), "settings.json")), error);
         return !error && platform::linkCount(settings) == 2;
       },
       {settings, "2 names (hard links)"}},
      {"two hooks members",
       [&] {
         test::spit(settings, "{\"hooks\": {},\n \"hooks\": {}}\n");
         return true;
       },
       {settings, "\"hooks\" stands twice", "line 1, column 2", "line 2, column 2"}},
      {"a trailing comma",
       [&] {
         // The comma is at column 18: two spaces, seven characters for "model" with its quotes, a
         // colon, a space, six for "opus", then the comma.
         test::spit(settings, "{\n  \"model\": \"opus\",\n}\n");
         return true;
       },
       {settings, "line 2, column 18", "no trailing comma"}},
      {"a comment",
       [&] {
         test::spit(settings, "// mine\n{}\n");
         return true;
       },
       {settings, "line 1, column 1", "plain JSON only"}},
      // As sudo -E would have it: root's run, the user's file. (Only root
      // can give a file away; Windows cannot tell an owner.)
      {"a file of another user",
       [&] {
         // This case runs only where the owner is known and the test runs as user 0. chown then
         // gives the file to user 65534.
         test::spit(settings, "{}\n");
         const platform::FileOwner owner = platform::fileOwner(settings);
         return owner.known && owner.self == 0 &&
                test::startMachineProgram("/bin/chown", {"65534", settings})->wait().exit_code == 0;
       },
       {settings, "is owned by user 65534, but this runs as user 0", "run this as user 65534"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The read-only case's file must be writable again to go (Windows).
    std::error_code ignored;
    // Puts write permission back after the read-only case. The error is ignored because the file
    // may not exist.
    fs::permissions(test::toPath(settings), fs::perms::owner_write, fs::perm_options::add, ignored);
    // The home is emptied and .claude recreated, so each setup starts from the same state.
    for (const auto& entry : fs::directory_iterator(test::toPath(home_.path())))
      fs::remove_all(entry.path());
    fs::create_directories(test::toPath(claude));
    // A setup this platform cannot make is reported on stdout and skipped, not failed.
    if (!c.setup()) {
      std::cout << "not possible here: " << c.label << "\n";
      continue;
    }
    // Comparing snapshots of the home before and after shows install wrote nothing, not even a
    // backup.
    const auto before = test::snapshot(home_.path());
    test::ProcessResult r = test::startProcess(test::panelExecutable(), {"--install"},
                                               {{test::homeVariable(), home_.path()}}, "")
                                ->wait();
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    for (const std::string& words : c.said)
      EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
    EXPECT_EQ(test::snapshot(home_.path()), before);
  }
}

// An empty or relative home value must be refused by install and uninstall alike. The variable is
// named on stderr and nothing is created in the working folder.
TEST_F(PanelProcess, InstallNeedsAHome) {
  test::ScratchDir cwd;
  for (const char* home : {"", "relative/home"}) {
    SCOPED_TRACE(home);
    for (const char* mode : {"--install", "--uninstall"}) {
      // The run's working folder is a separate scratch folder, so a relative home would land
      // inside it.
      test::ProcessResult r = test::startProcess(test::panelExecutable(), {mode},
                                                 {{test::homeVariable(), home}}, "", cwd.path())
                                  ->wait();
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_NE(r.err.find(test::homeVariable()), std::string::npos) << r.err;
      // Above all, not the project settings of the folder it runs in.
      EXPECT_FALSE(test::exists(test::inside(cwd.path(), ".claude")));
      // relative is the first part of the relative home, which would appear if that value were
      // used.
      EXPECT_FALSE(test::exists(test::inside(cwd.path(), "relative")));
    }
  }
}

// A copy of the panel alone in a scratch folder has no hook beside it.
TEST_F(PanelProcess, APanelWithoutItsHookSaysSo) {
  test::ScratchDir bin;
  const std::filesystem::path panel = test::toPath(test::panelExecutable());
  const std::string copy = test::inside(bin.path(), test::fromPath(panel.filename()));
  std::filesystem::copy_file(panel, test::toPath(copy));
  // Only the hook's file name is matched, whatever folder the message puts before it.
  const std::string hook = test::fromPath(test::toPath(test::hookBuilds().back().path).filename());
  const std::string settings = test::inside(home_.path(), ".claude/settings.json");
  auto run = [&](const char* mode) {
    return test::startProcess(copy, {mode}, {{test::homeVariable(), home_.path()}}, "")->wait();
  };
  // Install refuses with exit 2 and creates no settings file.
  test::ProcessResult r = run("--install");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find(hook + " does not exist"), std::string::npos) << r.err;
  EXPECT_FALSE(test::exists(settings));
  // The block is still printed, for when the hook is copied there.
  r = run("--settings");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\"PreToolUse\""), std::string::npos) << r.out;
  // --settings exits 0 yet still warns on stderr that the hook is missing.
  EXPECT_NE(r.err.find(hook + " does not exist"), std::string::npos) << r.err;
  // Taking the hooks out needs no hook.
  EXPECT_EQ(run("--uninstall").exit_code, 0);
}

// Each pair of modes is refused before anything is written, in either order.
TEST_F(PanelProcess, TwoThingsAtOnceAreRefused) {
  const std::string settings = test::inside(home_.path(), ".claude/settings.json");
  for (std::vector<std::string> args : {std::vector<std::string>{"--install", "--uninstall"},
                                        {"--uninstall", "--install"},
                                        {"--settings", "--install"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    test::ProcessResult r = test::startProcess(test::panelExecutable(), args,
                                               {{test::homeVariable(), home_.path()}}, "")
                                ->wait();
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot go together"), std::string::npos) << r.err;
    EXPECT_FALSE(test::exists(settings));
  }
}

// Uninstall over no file, an empty file, a newline, an empty object and an object without hooks
// must always say nothing written. The message must match every time, the file must be left as it
// was, and no backup made.
TEST_F(PanelProcess, NothingToChangeIsSaidTheSameWayEveryTime) {
  const std::string settings = test::inside(home_.path(), ".claude/settings.json");
  std::string said;
  // nullptr means no settings file is created for that run.
  for (const char* text : {static_cast<const char*>(nullptr), "", "\n", "{}\n", "{\"a\": 1}"}) {
    SCOPED_TRACE(text ? text : "no file");
    std::filesystem::remove(test::toPath(settings));
    if (text) test::spit(settings, text);
    test::ProcessResult r = test::startProcess(test::panelExecutable(), {"--uninstall"},
                                               {{test::homeVariable(), home_.path()}}, "")
                                ->wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("nothing written"), std::string::npos) << r.out;
    // The first run's output is the reference every later run must equal.
    if (said.empty()) said = r.out;
    EXPECT_EQ(r.out, said);
    EXPECT_EQ(test::exists(settings), text != nullptr);
    EXPECT_EQ(test::slurp(settings), text ? text : "");
    EXPECT_FALSE(test::exists(settings + ".bak"));
  }
}

}  // namespace
}  // namespace winhook
