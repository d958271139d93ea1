/*
 * Checks the shell-word helpers against fixed inputs: separator splitting and segment building,
 * the assignment and command-name patterns, and the builtin table's order, lookups and
 * runs_command flags.
 */
#include "shell/shell_words.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace winhook {
namespace {

TEST(ShellWords, SeparatorsAndSegments) {
  auto pieces = splitAtSeparators("a||b&&c;d|e&f|||g");
  // "|||" is cut as "||" then "|", which leaves the empty piece between them. A lone & is no
  // separator, so "e&f" stays whole.
  std::vector<std::string_view> want = {"a", "b", "c", "d", "e&f", "", "g"};
  EXPECT_EQ(pieces, want);

  auto segments = commandSegments("A=1 B_2=x cmd arg ; ;  C=3 ;\tgit\n status ");
  // The second piece is blank, and the third holds only C=3, which is passed over, so neither
  // gives a segment. Tab and newline split words as spaces do.
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0], (std::vector<std::string_view>{"cmd", "arg"}));
  EXPECT_EQ(segments[1], (std::vector<std::string_view>{"git", "status"}));
  // Assignments are passed over only at the start of a segment.
  segments = commandSegments("env A=1 make");
  EXPECT_EQ(segments[0], (std::vector<std::string_view>{"env", "A=1", "make"}));
}

TEST(ShellWords, AssignmentsAndCommandNames) {
  for (const char* w : {"A=", "LANG=C", "_x9=a=b", "a=="}) EXPECT_TRUE(isAssignment(w)) << w;
  for (const char* w : {"=a", "9A=1", "A-B=1", "A", "", "a b=1"})
    EXPECT_FALSE(isAssignment(w)) << w;
  for (const char* w : {"git", "apt-get", "a.b_c-9", "X"}) EXPECT_TRUE(isCommandName(w)) << w;
  for (const char* w : {"", "-la", "7z", "/tmp", "$f", "a/b", "a=b", "\xC3\xA9"})
    EXPECT_FALSE(isCommandName(w)) << w;
}

TEST(ShellWords, TableIsSortedAndEveryRowSaysWhy) {
  const ShellWord* previous = nullptr;
  for (const ShellWord& row : shellWordTable()) {
    SCOPED_TRACE(row.word);
    if (previous) {
      // Strict order also proves that no word appears twice.
      EXPECT_LT(previous->word, row.word);  // the lookup is a binary search
    }
    EXPECT_FALSE(row.reason.empty());
    EXPECT_EQ(findShellWord(row.word), &row);
    previous = &row;
  }
  // Near-miss and out-of-range words must miss in the binary search rather than land on a
  // neighbouring row.
  for (const char* program : {"git", "", "ech", "echoo", "zzz", "!!"})
    EXPECT_EQ(findShellWord(program), nullptr) << program;
  // The shell's words that run what follows them all say so.
  for (const char* word : {"eval", "exec", "command", "builtin", "time", "env", "nice", "sudo",
                           "jobs", "fc", "source", "."}) {
    SCOPED_TRACE(word);
    ASSERT_NE(findShellWord(word), nullptr);
    EXPECT_TRUE(findShellWord(word)->runs_command);
  }
  // cd takes a directory, not a command, so its row must not claim to run one.
  EXPECT_FALSE(findShellWord("cd")->runs_command);
}

}  // namespace
}  // namespace winhook
