// The shell's vocabulary as this program reads it: where a command line is
// cut into commands, which words are assignments and command names, and
// the word lists each decision steps over or stops at. The lists are
// separate on purpose: each says what one decision needs, and merging them
// would change what the panel shows or what the allow list answers.
#ifndef WINHOOK_SHELL_WORDS_H_
#define WINHOOK_SHELL_WORDS_H_

#include <string_view>
#include <vector>

namespace winhook {

/// s cut at every match of the separator pattern \|\||&&|[;|].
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

/// Builtins that run nothing else and change nothing outside the shell, so
/// a covered line may hold them beside listed commands when they redirect
/// nothing (cd, true, false, :, echo).
bool isNeutralBuiltin(std::string_view word);

/// Words that change how the rest of the line runs (a hashed path, a
/// variable such as PATH, an alias, a function, a trap), evaluate text as
/// code, or open a compound command: the allow list never covers a line
/// that runs one, even when a rule names it.
bool changesLaterCommands(std::string_view word);

}  // namespace winhook

#endif  // WINHOOK_SHELL_WORDS_H_
