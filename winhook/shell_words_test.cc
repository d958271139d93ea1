/*
 * Tests the shell-word helpers: splitting a line at command separators, reducing each segment to
 * its words after any leading variable assignments, and classifying single words as assignments or
 * command names.
 */
#include "shell_words.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace winhook {
namespace {

TEST(ShellWords, SeparatorsAndSegments) {
  auto pieces = splitAtSeparators("a||b&&c;d|e&f|||g");
  // "|||" splits at "||" and then "|", leaving an empty piece between them, while a single "&"
  // does not split, so "e&f" stays whole.
  std::vector<std::string_view> want = {"a", "b", "c", "d", "e&f", "", "g"};
  EXPECT_EQ(pieces, want);

  auto segments = commandSegments("A=1 B_2=x cmd arg ; ;  C=3 ;\tgit\n status ");
  // Segments that are empty or hold only assignments yield no entry, so "; ;" and "C=3 ;" are
  // dropped and only two segments remain.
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

}  // namespace
}  // namespace winhook
