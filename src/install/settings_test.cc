#include "install/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/test_util.h"

namespace winhook {
namespace {

namespace fs = std::filesystem;

// A package manager's layout: the programs in a versioned folder, and links
// to them in a folder on PATH, which the next upgrade points elsewhere.
TEST(HookBeside, NamesTheHookByThePathThePanelWasStartedBy) {
  if (platform::windowsFileNames()) GTEST_SKIP() << "the table's paths are POSIX paths";
  test::ScratchDir dir;
  const std::string s = dir.path();
  const std::string cellar = s + "/Cellar/winhook/0.1.0/bin";
  const std::string next = s + "/Cellar/winhook/0.2.0/bin";
  for (const std::string& folder : {cellar, next}) {
    test::spit(folder + "/winhook", "hook");
    test::spit(folder + "/winhook-panel", "panel");
  }
  test::spit(s + "/plain/winhook-panel", "not a program");
  std::error_code error;
  auto link = [&](const std::string& target, const std::string& at) {
    fs::create_directories(test::toPath(at).parent_path());
    fs::create_symlink(test::toPath(target), test::toPath(at), error);
  };
  link("../Cellar/winhook/0.1.0/bin/winhook-panel", s + "/bin/winhook-panel");
  link("../Cellar/winhook/0.1.0/bin/winhook", s + "/bin/winhook");
  // A folder whose hook is another version's.
  link(cellar + "/winhook-panel", s + "/mixed/winhook-panel");
  link(next + "/winhook", s + "/mixed/winhook");
  // A folder with the panel alone.
  link(cellar + "/winhook-panel", s + "/lonely/winhook-panel");
  link(cellar + "/winhook-panel", s + "/plain/winhook");
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  for (const std::string& p : {cellar, next})
    for (const char* name : {"/winhook", "/winhook-panel"})
      fs::permissions(test::toPath(p + name), fs::perms::owner_all);
  const std::string executable = platform::resolvedPath(cellar + "/winhook-panel");
  const std::string versioned = platform::resolvedPath(cellar) + "/winhook";
  struct {
    const char* label;
    std::string invoked, path_variable, cwd;
    std::string hook;
  } cases[] = {
      {"by the link's full path", s + "/bin/winhook-panel", "", "/", s + "/bin/winhook"},
      {"by name, found on PATH", "winhook-panel", "/nowhere:" + s + "/bin", "/",
       s + "/bin/winhook"},
      {"by name, a relative PATH entry", "winhook-panel", "bin", s, s + "/bin/winhook"},
      {"by name, the current folder as an empty PATH entry", "winhook-panel",
       "/nowhere:", s + "/bin", s + "/bin/winhook"},
      // A shell passes over a file it may not run.
      {"by name, past a file that is no program", "winhook-panel", s + "/plain:" + s + "/bin", "/",
       s + "/bin/winhook"},
      {"by a relative path", "./bin/../bin/winhook-panel", "", s, s + "/bin/winhook"},
      {"by the versioned path itself", cellar + "/winhook-panel", "", "/", versioned},
      {"through a folder whose hook is another version's", s + "/mixed/winhook-panel", "", "/",
       versioned},
      {"through a folder without a hook", s + "/lonely/winhook-panel", "", "/", versioned},
      {"by a name on no PATH entry", "winhook-panel", "/nowhere", "/", versioned},
      {"without a name", "", s + "/bin", "/", versioned},
      {"by a relative path, no current folder known", "bin/winhook-panel", "", "", versioned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(panel::hookBeside(c.invoked, executable, c.path_variable, c.cwd), c.hook);
  }
}

// Windows' own rules, with no links: a bare name gets ".exe" and is looked
// for in the current folder first, then on PATH (";" between, quotes
// around an entry), and names compare in any letter case. The panel's own
// path is written in capitals here, so that the path it was started by
// shows.
TEST(HookBeside, FindsThePanelAsWindowsCommandLinesDo) {
  if (!platform::windowsFileNames()) GTEST_SKIP() << "Windows' file-name rules";
  test::ScratchDir dir;
  const std::string s = dir.path();
  test::spit(s + "\\bin\\winhook-panel.exe", "panel");
  test::spit(s + "\\bin\\winhookw.exe", "hook");
  test::spit(s + "\\lonely\\winhook-panel.exe", "panel");
  const std::string found = s + "\\bin\\winhookw.exe", own = s + "\\BIN\\winhookw.exe";
  struct {
    const char* label;
    std::string invoked, path_variable, cwd;
    std::string hook;
  } cases[] = {
      {"by name on PATH", "winhook-panel", "C:\\nowhere;\"" + s + "\\bin\"", s, found},
      {"by name in the current folder", "winhook-panel", "", s + "\\bin", found},
      {"by a relative path with either separator", "bin/winhook-panel.exe", "", s, found},
      {"by a name on no PATH entry", "winhook-panel", "C:\\nowhere", s, own},
      {"from a folder without a hook", "winhook-panel", "", s + "\\lonely", own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(panel::hookBeside(c.invoked, s + "\\BIN\\winhook-panel.exe", c.path_variable, c.cwd),
              c.hook);
  }
}

}  // namespace
}  // namespace winhook
