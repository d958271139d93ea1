/*
 * Tests of installSettings on real files in a scratch folder, each run aimed at
 * dir_/.claude/settings.json with the hook path "/new/winhook". Each test builds a file (or a
 * link, hard link, folder or ownership) in place, runs an install or uninstall, and checks the
 * exit status (0 or 2), the bytes left in the file, which .bak.N copies exist, and, through
 * test::snapshot, that nothing else was left behind. Expected results come from installHooks on
 * the same text or from a second, undisturbed run, so the tests do not depend on the exact layout
 * the merge writes.
 */
#include "install/install.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "install/hooks_merge.h"
#include "support/test_util.h"

namespace winhook {
namespace {

// The settings text an install makes of text.
std::string install(const std::string& text) {
  // Calls installHooks directly with the same hook path and windows_names that run uses, so its
  // output is what installSettings should write, less the final newline the file gets. A failed
  // merge is reported with problem, and out is returned anyway.
  std::string out, problem;
  panel::SettingsChange change;
  EXPECT_TRUE(panel::installHooks(text, "/new/winhook", false, &out, &change, &problem)) << problem;
  return out;
}

class InstallFile : public ::testing::Test {
 protected:
  // Every run uses the hook path the install helper uses; a test that passes another path calls
  // installSettings itself.
  int run(panel::SettingsAction action, panel::Writing writing = panel::Writing::kWrite) {
    return panel::installSettings(action, path_, "/new/winhook", false, writing);
  }
  test::ScratchDir dir_;
  // dir_ must stay declared above path_: members are initialised in declaration order, and path_
  // is built from dir_.
  const std::string path_ = dir_ / ".claude/settings.json";
  // The copy numbering starts at one more than any existing .bak.N, so in a fresh folder the first
  // copy kept is .bak.1.
  const std::string bak_ = path_ + ".bak.1";  // the first copy a run keeps
};

// One file through its whole life. A dry run or an uninstall on a missing file makes nothing, an
// install makes it, a second install changes nothing, and only the uninstall, the first real
// rewrite, keeps a copy.
TEST_F(InstallFile, CreatesWritesOnlyChangesAndKeepsTheOldFile) {
  using panel::SettingsAction;
  EXPECT_EQ(run(SettingsAction::kInstall, panel::Writing::kDryRun), 0);
  EXPECT_FALSE(test::exists(path_));
  EXPECT_EQ(run(SettingsAction::kUninstall), 0);
  EXPECT_FALSE(test::exists(path_));
  EXPECT_EQ(run(SettingsAction::kInstall), 0);
  const std::string created = test::slurp(path_);
  // The written file ends with one newline more than installHooks gives.
  EXPECT_EQ(created, install("{}") + "\n");
  EXPECT_FALSE(test::exists(bak_));  // nothing was there to keep
  EXPECT_EQ(run(SettingsAction::kInstall), 0);
  EXPECT_EQ(test::slurp(path_), created);
  EXPECT_FALSE(test::exists(bak_));  // a run that changed nothing wrote nothing
  EXPECT_EQ(run(SettingsAction::kUninstall), 0);
  // The uninstall leaves an empty object, and its copy is the installed text, numbered 1 because
  // the second install kept none.
  EXPECT_EQ(test::slurp(path_), "{}\n");
  EXPECT_EQ(test::slurp(bak_), created);
}

TEST_F(InstallFile, KeepsTheByteOrderMarkAndTheLineEnds) {
  // A byte-order mark and CRLF line ends, which the install must carry over and the uninstall must
  // restore byte for byte.
  const std::string text = "\xEF\xBB\xBF{\r\n  \"model\": \"opus\"\r\n}\r\n";
  test::spit(path_, text);
  EXPECT_EQ(panel::installSettings(panel::SettingsAction::kInstall, path_, "/new/winhook", false,
                                   panel::Writing::kWrite),
            0);
  const std::string after = test::slurp(path_);
  EXPECT_EQ(after.substr(0, 3), "\xEF\xBB\xBF");
  // after starts with the three mark bytes, so no '\n' can sit at index 0 and after[i - 1] is
  // always in range.
  for (size_t i = after.find('\n'); i != std::string::npos; i = after.find('\n', i + 1))
    EXPECT_EQ(after[i - 1], '\r') << i;
  EXPECT_EQ(test::slurp(bak_), text);
  // The uninstall is given an empty hook path and must still give back the original bytes exactly.
  EXPECT_EQ(panel::installSettings(panel::SettingsAction::kUninstall, path_, "", false,
                                   panel::Writing::kWrite),
            0);
  EXPECT_EQ(test::slurp(path_), text);
}

TEST_F(InstallFile, LeavesWhatItCannotReadOrWriteAlone) {
  // JSON cut off after a member name, which cannot be parsed: status 2, the text untouched and no
  // copy kept.
  test::spit(path_, "{\"model\": ");
  EXPECT_EQ(run(panel::SettingsAction::kInstall), 2);
  EXPECT_EQ(test::slurp(path_), "{\"model\": ");
  EXPECT_FALSE(test::exists(bak_));
  // The old file cannot be kept: nothing is written.
  test::spit(path_, "{}");
  // A folder stands where the copy .bak.1 would go. The run must give up before writing, and the
  // snapshot shows that only the settings file is there.
  std::filesystem::create_directories(test::toPath(bak_));
  EXPECT_EQ(run(panel::SettingsAction::kInstall), 2);
  EXPECT_EQ(test::slurp(path_), "{}");
  EXPECT_EQ(test::snapshot(dir_ / ".claude").size(), 1u);
}

// The settings path is a symbolic link into another folder. The edit lands in the target, the copy
// is kept beside the target, and the link is still a link afterwards.
TEST_F(InstallFile, EditsALinkedSettingsFileWhereItLies) {
  const std::string target = dir_ / "dotfiles/settings.json";
  test::spit(target, "{\"model\": \"opus\"}\n");
  std::filesystem::create_directories(test::toPath(dir_ / ".claude"));
  std::error_code error;
  std::filesystem::create_symlink(test::toPath(target), test::toPath(path_), error);
  // Skips where the system or its rights do not allow symbolic links.
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  EXPECT_EQ(run(panel::SettingsAction::kInstall), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(test::toPath(path_)));
  EXPECT_NE(test::slurp(target).find("/new/winhook"), std::string::npos);
  EXPECT_EQ(test::slurp(target + ".bak.1"), "{\"model\": \"opus\"}\n");
  EXPECT_EQ(run(panel::SettingsAction::kUninstall), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(test::toPath(path_)));
  EXPECT_EQ(test::slurp(target), "{\"model\": \"opus\"}\n");
}

// Each case is a file that needs no change. Neither a real run nor a dry run may touch it or keep
// a copy.
TEST_F(InstallFile, ARunWithNothingToChangeWritesNothing) {
  using panel::SettingsAction;
  struct {
    const char* label;
    const char* text;  // null: no file
    SettingsAction action;
  } cases[] = {
      {"uninstall, no file", nullptr, SettingsAction::kUninstall},
      {"uninstall, an empty file", "", SettingsAction::kUninstall},
      {"uninstall, blanks only", " \n\n", SettingsAction::kUninstall},
      {"uninstall, an empty object", "{ }", SettingsAction::kUninstall},
      {"uninstall, other hooks only",
       "{\"hooks\": {\"Stop\": [{\"hooks\": [{\"command\": \"notify-send\"}]}], \"Idle\": []}}",
       SettingsAction::kUninstall},
      {"install, already installed", nullptr, SettingsAction::kInstall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from no .claude folder at all.
    std::filesystem::remove_all(test::toPath(dir_ / ".claude"));
    std::string text = c.text ? c.text : "";
    // The installed case first installs onto no file, takes the result as its text, and drops any
    // copy, so that the checks below see only what the second run does.
    if (c.action == SettingsAction::kInstall) {
      ASSERT_EQ(run(SettingsAction::kInstall), 0);
      text = test::slurp(path_);
      std::filesystem::remove(test::toPath(bak_));
    } else if (c.text) {
      test::spit(path_, c.text);
    }
    // Both modes must leave the same state. A missing file stays missing, and an empty or blank
    // file is not rewritten as "{}".
    for (panel::Writing writing : {panel::Writing::kWrite, panel::Writing::kDryRun}) {
      EXPECT_EQ(run(c.action, writing), 0);
      EXPECT_EQ(test::exists(path_), c.text != nullptr || c.action == SettingsAction::kInstall);
      EXPECT_EQ(test::slurp(path_), text);
      EXPECT_FALSE(test::exists(bak_));
    }
  }
}

// A dangling link, first as the settings file and then as its folder. Both actions must refuse
// with 2 and must not create the target or its parent folders.
TEST_F(InstallFile, RefusesALinkToNothing) {
  std::filesystem::create_directories(test::toPath(dir_ / "home"));
  struct {
    const char* label;
    std::string link, target;
  } cases[] = {
      {"the settings file", path_, dir_ / "dotfiles/settings.json"},
      {"its folder", dir_ / ".claude", dir_ / "dotfiles/claude"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(test::toPath(dir_ / ".claude"));
    std::filesystem::create_directories(test::toPath(dir_ / ".claude"));
    // In the folder case the freshly made .claude is removed so that the link can take its name.
    if (c.link != path_) std::filesystem::remove(test::toPath(c.link));
    std::error_code error;
    std::filesystem::create_symlink(test::toPath(c.target), test::toPath(c.link), error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    for (panel::SettingsAction action :
         {panel::SettingsAction::kInstall, panel::SettingsAction::kUninstall}) {
      EXPECT_EQ(run(action), 2);
      EXPECT_TRUE(std::filesystem::is_symlink(test::toPath(c.link)));
      EXPECT_FALSE(test::exists(c.target));
      EXPECT_FALSE(test::exists(dir_ / "dotfiles"));
    }
    std::filesystem::remove(test::toPath(c.link));
  }
}

// A file with no write bit is refused only when it would have to change. A file that is rewritten
// keeps its exact mode even though a temporary file replaces it.
TEST_F(InstallFile, LeavesAReadOnlyFileAloneAndKeepsTheModeOfOneItRewrites) {
  namespace fs = std::filesystem;
  const fs::path file = test::toPath(path_);
  const std::string text = "{\"model\": \"opus\"}\n";
  test::spit(path_, text);
  // Mode r--r--r--.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::perms read_only = fs::status(file).permissions();
  // Even where the tests run as root, who could write it.
  EXPECT_EQ(run(panel::SettingsAction::kInstall), 2);
  // A dry run is refused as well, so the check comes before anything is shown.
  EXPECT_EQ(run(panel::SettingsAction::kInstall, panel::Writing::kDryRun), 2);
  EXPECT_EQ(test::slurp(path_), text);
  EXPECT_FALSE(test::exists(bak_));
  EXPECT_EQ(fs::status(file).permissions(), read_only);
  // With nothing to change there is nothing to refuse.
  EXPECT_EQ(run(panel::SettingsAction::kUninstall), 0);

  // Mode rw-r-----, which must survive both the install and the uninstall rewrites.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::perms mode = fs::status(file).permissions();
  EXPECT_EQ(run(panel::SettingsAction::kInstall), 0);
  EXPECT_NE(test::slurp(path_), text);
  EXPECT_EQ(fs::status(file).permissions(), mode);
  EXPECT_EQ(run(panel::SettingsAction::kUninstall), 0);
  EXPECT_EQ(test::slurp(path_), text);
  EXPECT_EQ(fs::status(file).permissions(), mode);
}

// A file with a second hard link is refused, because replacing it by rename would split the two
// names. Once the other name is gone, the same install succeeds.
TEST_F(InstallFile, RefusesAFileWithASecondName) {
  namespace fs = std::filesystem;
  const std::string other = dir_ / "other-settings.json";
  test::spit(path_, "{}\n");
  std::error_code error;
  fs::create_hard_link(test::toPath(path_), test::toPath(other), error);
  if (error) GTEST_SKIP() << "no hard links here: " << error.message();
  ASSERT_EQ(platform::linkCount(path_), 2u);
  EXPECT_EQ(run(panel::SettingsAction::kInstall), 2);
  EXPECT_EQ(test::slurp(path_), "{}\n");
  EXPECT_EQ(test::slurp(other), "{}\n");
  EXPECT_EQ(platform::linkCount(path_), 2u);
  EXPECT_FALSE(test::exists(bak_));
  fs::remove(test::toPath(other));
  EXPECT_EQ(run(panel::SettingsAction::kInstall), 0);
}

TEST_F(InstallFile, KeepsEveryOldCopyAndMakesANewOne) {
  using panel::SettingsAction;
  const std::string claude = dir_ / ".claude";
  test::spit(path_ + ".bak", "the user's own\n");
  test::spit(path_ + ".bak.7", "an earlier run's\n");
  test::spit(path_ + ".bak.x", "not a number\n");
  test::spit(path_, "{}\n");
  ASSERT_EQ(run(SettingsAction::kInstall), 0);
  const std::string installed = test::slurp(path_);
  ASSERT_EQ(run(SettingsAction::kUninstall), 0);
  EXPECT_EQ(test::snapshot(claude), (std::map<std::string, std::string>{
                                        {"settings.json", "{}\n"},
                                        {"settings.json.bak", "the user's own\n"},
                                        {"settings.json.bak.7", "an earlier run's\n"},
                                        {"settings.json.bak.8", "{}\n"},
                                        {"settings.json.bak.9", installed},
                                        {"settings.json.bak.x", "not a number\n"},
                                    }));
  // A run that fails after keeping its copy (here its temporary file cannot
  // be made; a full disk fails the same way) takes that copy away again.
  const auto before = test::snapshot(claude);
  // A folder is put at the name the temporary file would take, which includes this process's id,
  // so that writing it fails after the copy .bak.10 was made. The unchanged snapshot proves that
  // the copy was removed again.
  std::filesystem::create_directories(
      test::toPath(path_ + ".winhook-" + std::to_string(platform::processId())));
  EXPECT_EQ(run(SettingsAction::kInstall), 2);
  EXPECT_EQ(test::snapshot(claude), before);
}

// The host saving the file mid-run is simulated through before_compare, which replays one entry of
// saves (or removes the file) each time it is called.
TEST_F(InstallFile, ASaveWhileItRunsIsMergedOrNothingIsWritten) {
  using panel::SettingsAction;
  const std::string mine = "{\"model\": \"opus\"}\n", saved = "{\"model\": \"sonnet\"}\n";
  const std::string installed = install("{\"model\": \"opus\"}") + "\n";
  const std::string installed_saved = install("{\"model\": \"sonnet\"}") + "\n";
  struct {
    const char* label;
    const char* before;              // null: no file
    // One entry is used per call and later calls do nothing. With two saves, the first check and
    // the retry's check both see a change, so the run gives up.
    std::vector<const char*> saves;  // the host's, one before each second read; null: removed
    SettingsAction action;
    int status;
    // Names the text an undisturbed run would start from, which is also the copy kept. With "a
    // save before the second read" the copy .bak.1 is the sonnet text, not the opus text first
    // read.
    const char* from;  // what the file as written is made of, and the copy kept; null: no file
  } cases[] = {
      {"no save", mine.c_str(), {}, SettingsAction::kInstall, 0, mine.c_str()},
      {"a save before the second read",
       mine.c_str(),
       {saved.c_str()},
       SettingsAction::kInstall,
       0,
       saved.c_str()},
      {"a save before each second read",
       mine.c_str(),
       {saved.c_str(), "{\"model\": \"haiku\"}\n"},
       SettingsAction::kInstall,
       2,
       nullptr},
      {"the file made by the save",
       nullptr,
       {saved.c_str()},
       SettingsAction::kInstall,
       0,
       saved.c_str()},
      {"the file removed", mine.c_str(), {nullptr}, SettingsAction::kInstall, 0, nullptr},
      {"a save during an uninstall",
       installed.c_str(),
       {installed_saved.c_str()},
       SettingsAction::kUninstall,
       0,
       installed_saved.c_str()},
  };
  // A second scratch folder for the reference run, so that the expected file comes from
  // installSettings itself on the final text.
  test::ScratchDir quiet;
  const std::string quiet_path = quiet / "settings.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(test::toPath(dir_ / ".claude"));
    if (c.before) test::spit(path_, c.before);
    size_t calls = 0;
    const int status =
        panel::installSettings(c.action, path_, "/new/winhook", false, panel::Writing::kWrite, [&] {
          if (calls < c.saves.size()) {
            if (c.saves[calls]) {
              test::spit(path_, c.saves[calls]);
            } else {
              std::filesystem::remove(test::toPath(path_));
            }
          }
          ++calls;
        });
    EXPECT_EQ(status, c.status);
    std::map<std::string, std::string> want;
    if (c.status != 0) {
      // Refused: the last save stands, and nothing of the run is left.
      EXPECT_EQ(calls, 2u);
      want = {{"settings.json", c.saves.back()}};
    } else {
      // Success after k saves takes k + 1 calls. With no save there is one call; with one save
      // there are two, the first seeing the change and the retry's seeing none.
      EXPECT_EQ(calls, c.saves.size() + 1);
      // The file as a run on the saved text alone makes it.
      std::filesystem::remove(test::toPath(quiet_path));
      if (c.from) test::spit(quiet_path, c.from);
      ASSERT_EQ(panel::installSettings(c.action, quiet_path, "/new/winhook", false,
                                       panel::Writing::kWrite),
                0);
      want = {{"settings.json", test::slurp(quiet_path)}};
      // The removed-file case expects no copy, as an install onto a missing file keeps none.
      if (c.from) want["settings.json.bak.1"] = c.from;
    }
    EXPECT_EQ(test::snapshot(dir_ / ".claude"), want);
  }
}

// Ownership checks. On a system where fileOwner cannot tell the owner, nothing is refused.
// Elsewhere the test runs only as root, which alone can hand paths to uid 65534.
TEST_F(InstallFile, RefusesAFileOfAnotherUser) {
  using panel::SettingsAction;
  test::spit(path_, "{}\n");
  const platform::FileOwner mine = platform::fileOwner(path_);
  if (!mine.known) {
    // Windows cannot tell, and refuses nothing for it.
    EXPECT_EQ(run(SettingsAction::kInstall), 0);
    return;
  }
  EXPECT_EQ(mine.owner, mine.self);
  if (mine.self != 0) GTEST_SKIP() << "only root can give a file to another user";
  // What sudo -E would edit: the user's file, with root's user id.
  auto give = [](const std::string& path, const std::string& user) {
    // Hands path to user by running chown, and reports whether it exited with 0.
    return test::startMachineProgram("/bin/chown", {user, path})->wait().exit_code == 0;
  };
  const std::string claude = dir_ / ".claude";
  struct {
    const char* label;
    const char* text;  // null: no settings file
    bool folder;       // false: no .claude either
    std::string theirs;
    SettingsAction action;
  } cases[] = {
      {"the settings file", "{}\n", true, path_, SettingsAction::kInstall},
      {"the settings file, uninstalled", nullptr, true, path_, SettingsAction::kUninstall},
      {"the folder of a missing file", nullptr, true, claude, SettingsAction::kInstall},
      {"the home of a missing folder", nullptr, false, dir_.path(), SettingsAction::kInstall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The previous case may have given the scratch root to 65534, so each case first gives it back
    // to root before building its files.
    ASSERT_TRUE(give(dir_.path(), "0"));
    std::filesystem::remove_all(test::toPath(claude));
    if (c.folder) std::filesystem::create_directories(test::toPath(claude));
    if (c.text) test::spit(path_, c.text);
    // The uninstall case starts from an installed file, so that the uninstall has something to
    // change and the ownership refusal is reached.
    if (c.action == SettingsAction::kUninstall) test::spit(path_, install("{}"));
    // Only the path named by theirs changes owner: the file, the folder of a missing file, or the
    // home of a missing folder.
    ASSERT_TRUE(give(c.theirs, "65534"));
    const auto before = test::snapshot(dir_.path());
    for (panel::Writing writing : {panel::Writing::kWrite, panel::Writing::kDryRun}) {
      EXPECT_EQ(run(c.action, writing), 2);
      EXPECT_EQ(test::snapshot(dir_.path()), before);
      EXPECT_EQ(test::exists(claude), c.folder);
      // The refusal leaves the ownership it found, and the snapshot shows nothing created or
      // rewritten.
      EXPECT_EQ(platform::fileOwner(c.theirs).owner, 65534u);
    }
  }
  ASSERT_TRUE(give(dir_.path(), "0"));
}

// A .claude that is a file, or a settings path that is a folder. Both actions must return 2 and
// leave each in place with no copy kept.
TEST_F(InstallFile, RefusesASettingsFolderThatIsNone) {
  struct {
    const char* label;
    std::string file, folder;  // a file made at file, a folder at folder
  } cases[] = {
      {"the folder is a file", dir_ / ".claude", ""},
      {"the settings file is a folder", "", path_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(test::toPath(dir_ / ".claude"));
    if (!c.file.empty()) test::spit(c.file, "x");
    if (!c.folder.empty()) std::filesystem::create_directories(test::toPath(c.folder));
    for (panel::SettingsAction action :
         {panel::SettingsAction::kInstall, panel::SettingsAction::kUninstall}) {
      EXPECT_EQ(run(action), 2);
      if (!c.file.empty()) {
        EXPECT_EQ(test::slurp(c.file), "x");
      }
      if (!c.folder.empty()) {
        EXPECT_TRUE(std::filesystem::is_directory(test::toPath(c.folder)));
      }
      EXPECT_FALSE(test::exists(bak_));
    }
  }
}

}  // namespace
}  // namespace winhook
