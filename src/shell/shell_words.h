// The shell's vocabulary as this program reads it: where a command line is
// cut into commands for the activity summary and the rule, which words are
// assignments and command names, the word lists each of those decisions
// steps over or stops at, and the table of builtins the allow list judges
// by. The lists are separate on purpose: each says what one decision
// needs, and merging them would change what the panel shows or what the
// allow list answers.
#ifndef WINHOOK_SHELL_SHELL_WORDS_H_
#define WINHOOK_SHELL_SHELL_WORDS_H_

#include <string_view>
#include <vector>

namespace winhook {

/// s cut at every match of the separator pattern \|\||&&|[;|]. This scan
/// reads no quotes and splits at all white space, because the summary and
/// the rule are defined by it; the allow list's answer needs what the
/// shell really runs, and takes its tokens from shell_lexer.h instead.
std::vector<std::string_view> splitAtSeparators(std::string_view s);

/// True when word matches ^[A-Za-z_][A-Za-z0-9_]*= (an environment
/// assignment such as LANG=C).
bool isAssignment(std::string_view word);

/// True when word matches ^[A-Za-z][A-Za-z0-9_.-]*$.
bool isCommandName(std::string_view word);

/// The shell command's segments: pieces between separators, split into
/// words, with leading assignment words passed over. Pieces that are left
/// without words give no segment.
std::vector<std::vector<std::string_view>> commandSegments(std::string_view command);

/// The activity summary passes over a segment that starts with one of
/// these: it does nothing worth showing (cd, :, true, false, export,
/// source, .). Unlike the rule's lists it holds export and source, which
/// do something, just nothing a user would look for, and not echo, which
/// shows what the command prints.
bool isSummarySkipWord(std::string_view word);

/// The activity summary steps over these to reach the name of what runs:
/// the prefix words and the words of loops and conditionals, so that
/// "for f in *; do make" shows make. A rule must never reach inside a
/// compound command, so the rule's prefix list holds no keyword.
bool isSummaryWrapperWord(std::string_view word);

/// Stepped over before the name a rule is made from and the name the allow
/// list judges ("sudo", "env", "time", "nice", "command", "exec",
/// "builtin"): each runs the command named after it.
bool isRulePrefixWord(std::string_view word);

/// Builtins and shell syntax that never make a rule: allowing "all of
/// echo" means nothing. Wider than the neutral list below: a builtin that
/// makes no rule may still be unsafe beside a listed command.
bool makesNoRule(std::string_view word);

/// How the allow list treats a word that stands where a command's name
/// goes, when the word is a builtin or reserved word of bash or zsh, or a
/// program that only runs the command named after it.
enum class ShellWordClass {
  kNever,    ///< never covered, even when a rule names it
  kNeutral,  ///< covered without a rule, when it redirects nothing
  kPrefix,   ///< stepped over: the word after it is the command's name
  /// stepped over, and the word after it is run as a program, never as a
  /// builtin (env, nice, exec, and command in zsh)
  kProgramPrefix,
  /// a prefix only as the first word where a pipeline starts: elsewhere
  /// bash runs a program of the name (time)
  kPipelinePrefix,
};

/// One row of the table: the word, its class, whether it runs what its
/// arguments name, and why.
struct ShellWord {
  std::string_view word;
  ShellWordClass word_class;
  bool runs_command;
  std::string_view reason;
};

/// The table's rows, as a range for a range-based for.
struct ShellWordRows {
  const ShellWord* first;
  const ShellWord* last;
  const ShellWord* begin() const { return first; }
  const ShellWord* end() const { return last; }
};

/// Every builtin and reserved word of bash and zsh, and the prefix
/// programs env and nice, sorted by word.
ShellWordRows shellWordTable();

/// The word's row, or nullptr for a word the table does not hold (a
/// program, judged by the allow list alone).
const ShellWord* findShellWord(std::string_view word);

}  // namespace winhook

#endif  // WINHOOK_SHELL_SHELL_WORDS_H_
