/*
 * Checks parseOptions against a table of argument lists. Each row gives the expected mode and, for
 * errors, the exact problem text; answer rows also give the word and count. The rows show that
 * --help wins over a later unknown option and that --count may come before or after --answer. They
 * also show that a repeated --install is accepted, while any two of --settings, --install,
 * --uninstall and --answer are an error naming both flags. The table has no column for the
 * quiet-session setting, so that is checked separately at the end.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace winhook {
namespace {

TEST(PanelOptions, CommandLine) {
  using O = panel::Options;
  // Every rejected --count value, whether not a number, zero, negative or with trailing letters,
  // must give this same wording with the value quoted back.
  auto badCount = [](const std::string& n) {
    return "--count takes a whole number of 1 or more, not '" + n + "'";
  };
  // The message names the two flags in the order they appeared, as the rows that swap --install
  // and --settings show.
  auto together = [](const std::string& a, const std::string& b) {
    return a + " and " + b + " cannot go together: give one";
  };
  struct {
    std::vector<std::string> args;
    O::Mode mode;
    std::string word;
    long count;
    std::string problem;
  } cases[] = {
      {{}, O::kInteractive, "", 0, ""},
      {{"--all"}, O::kInteractive, "", 0, ""},
      {{"--answer", "deny"}, O::kAnswer, "deny", 0, ""},
      {{"--answer", "allow", "--count", "2"}, O::kAnswer, "allow", 2, ""},
      {{"--count", "2", "--answer", "always"}, O::kAnswer, "always", 2, ""},
      {{"-h"}, O::kHelp, "", 0, ""},
      {{"--help", "--bogus"}, O::kHelp, "", 0, ""},
      {{"--version"}, O::kVersion, "", 0, ""},
      {{"--settings"}, O::kSettings, "", 0, ""},
      {{"--bogus"}, O::kError, "", 0, "unknown option '--bogus'"},
      {{"--answer"}, O::kError, "", 0, "--answer needs a word: allow, always or deny"},
      {{"--answer", "yes"}, O::kError, "", 0, "--answer takes allow, always or deny, not 'yes'"},
      {{"--answer", "deny", "--count", "x"}, O::kError, "", 0, badCount("x")},
      {{"--answer", "deny", "--count", "0"}, O::kError, "", 0, badCount("0")},
      {{"--answer", "deny", "--count", "-1"}, O::kError, "", 0, badCount("-1")},
      {{"--answer", "deny", "--count", "3x"}, O::kError, "", 0, badCount("3x")},
      {{"--answer", "deny", "--count"}, O::kError, "", 0, "--count needs a number"},
      {{"--count", "2"}, O::kError, "", 0, "--count goes with --answer"},
      {{"--install"}, O::kInstall, "", 0, ""},
      {{"--uninstall", "--dry-run"}, O::kUninstall, "", 0, ""},
      {{"--install", "--install"}, O::kInstall, "", 0, ""},
      {{"--install", "--uninstall"}, O::kError, "", 0, together("--install", "--uninstall")},
      {{"--uninstall", "--install", "--dry-run"},
       O::kError,
       "",
       0,
       together("--uninstall", "--install")},
      {{"--settings", "--install"}, O::kError, "", 0, together("--settings", "--install")},
      {{"--install", "--settings"}, O::kError, "", 0, together("--install", "--settings")},
      {{"--answer", "deny", "--uninstall"}, O::kError, "", 0, together("--answer", "--uninstall")},
      {{"--settings", "--answer", "allow"}, O::kError, "", 0, together("--settings", "--answer")},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    O o = panel::parseOptions(c.args);
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_EQ(o.problem, c.problem);
    // Word and count are compared only for answer rows; the other modes leave them unchecked.
    if (c.mode == O::kAnswer) {
      EXPECT_EQ(o.word, c.word);
      EXPECT_EQ(o.count, c.count);
    }
  }
  // With no arguments quiet sessions stay hidden, and --all alone turns them to shown.
  EXPECT_EQ(panel::parseOptions({}).quiet, panel::QuietSessions::kHidden);
  EXPECT_EQ(panel::parseOptions({"--all"}).quiet, panel::QuietSessions::kShown);
}

}  // namespace
}  // namespace winhook
