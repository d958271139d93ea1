/*
 * Tests replaceSettingsFile in a scratch folder, judging each result by test::snapshot of the
 * whole folder, so a temporary left behind would show as an extra entry. The cases cover a new
 * file in a missing folder, a mode passed on over an existing file, a stale temporary of this
 * process's id, a rename that fails because a folder stands at the path, and a symbolic link at
 * the path that must be replaced, not followed.
 */
#include "install/settings_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "support/test_util.h"

namespace winhook {
namespace {

namespace fs = std::filesystem;

TEST(SettingsWriter, WritesTheFileWholeAndLeavesNoTemporary) {
  // Owner read and write are the only bits a file written without a mode may carry; adding
  // group_read below gives a mode that differs from that one.
  const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
  struct {
    const char* label;
    const char* before;  // null: no file
    bool leftover;       // a temporary of this process's id left by an earlier run
    bool keep_mode;
  } cases[] = {
      {"a new file in a missing folder", nullptr, false, false},
      {"over a file, its mode kept", "{\"model\": \"opus\"}\n", false, true},
      {"over a temporary left behind", "{}", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::ScratchDir dir;
    const std::string folder = dir / "host", path = dir / "host/settings.json";
    // Left empty unless a file existed and keep_mode is set, so the writer falls back to its
    // user-only mode.
    std::optional<fs::perms> mode;
    if (c.before) {
      test::spit(path, c.before);
      // Not what a new file gets, so that a mode not passed on shows.
      fs::permissions(test::toPath(path), owner | fs::perms::group_read);
      // Read back after the chmod, so the mode carries group_read and the check further down shows
      // it was applied, not defaulted.
      if (c.keep_mode) mode = fs::status(test::toPath(path)).permissions();
    }
    // Named as the writer names its temporary, path plus ".winhook-" plus this process's id, so
    // the writer must remove it before writing.
    if (c.leftover)
      test::spit(path + ".winhook-" + std::to_string(platform::processId()), "half a reco");
    const std::string bytes = "{\n  \"hooks\": {}\n}\n";
    ASSERT_TRUE(panel::replaceSettingsFile(path, bytes, mode));
    // Exactly one entry proves that neither the new temporary nor the leftover remained beside the
    // file.
    EXPECT_EQ(test::snapshot(folder),
              (std::map<std::string, std::string>{{"settings.json", bytes}}));
    const fs::perms now = fs::status(test::toPath(path)).permissions();
    // Without a mode, masking out the owner's read and write must leave no bits at all.
    if (mode) {
      EXPECT_EQ(now, *mode);
    } else if (!platform::windowsFileNames()) {
      // The user's alone (Windows has no such bits).
      EXPECT_EQ(now & ~owner, fs::perms::none);
    }
  }
}

TEST(SettingsWriter, LeavesEverythingAsItWasWhenTheRenameFails) {
  test::ScratchDir dir;
  const std::string folder = dir / "host", path = dir / "host/settings.json";
  // A folder where the file should be: the rename cannot replace it.
  test::spit(path + "/inside", "x");
  // With settings.json a folder, the rename fails; the snapshot then shows only the folder's
  // inside file, so the temporary was removed too.
  EXPECT_FALSE(panel::replaceSettingsFile(path, "{}\n", std::nullopt));
  EXPECT_EQ(test::snapshot(folder),
            (std::map<std::string, std::string>{{"settings.json/inside", "x"}}));
}

TEST(SettingsWriter, ReplacesALinkAtThePathNotItsTarget) {
  test::ScratchDir dir;
  const std::string target = dir / "dotfiles/settings.json", path = dir / "host/settings.json";
  test::spit(target, "{}\n");
  fs::create_directories(test::toPath(dir / "host"));
  std::error_code error;
  fs::create_symlink(test::toPath(target), test::toPath(path), error);
  // The error is looked at only once, after the attempt, so the test skips where links cannot be
  // made.
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  ASSERT_TRUE(panel::replaceSettingsFile(path, "{\"a\": 1}\n", std::nullopt));
  // The path is now a plain file and the link's target still holds its old bytes.
  EXPECT_FALSE(fs::is_symlink(test::toPath(path)));
  EXPECT_EQ(test::slurp(path), "{\"a\": 1}\n");
  EXPECT_EQ(test::slurp(target), "{}\n");
}

}  // namespace
}  // namespace winhook
