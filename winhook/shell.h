// What the hook and the panel need to know of the shell's language: the
// word a permission rule is made from, the rule's text, and whether a
// command line does nothing but run commands an allow list names.
#ifndef WINHOOK_SHELL_H_
#define WINHOOK_SHELL_H_

#include <string>
#include <string_view>

namespace winhook {

/// The word a rule is made from, as written (directory included): the
/// first segment's word after assignments and prefix words whose base name
/// is no shell builtin; empty when no segment has one.
std::string_view ruleWord(std::string_view command);

/// "Bash(" name ":*)".
std::string bashRule(std::string_view name);

/// The command name inside "Bash(name:*)", or empty for any other text.
std::string_view ruleName(std::string_view rule);

/// True when the line plainly runs nothing but commands whose rules stand
/// in allow_list (and the builtins cd, true, false, :, echo without any
/// redirection), at least one of them listed. Anything the scan cannot
/// see through (expansions, substitutions, grouping, other white space or
/// control characters, a name with a directory, output to a file, a
/// builtin that changes how later commands run) makes it false.
bool commandCovered(std::string_view command, std::string_view allow_list);

}  // namespace winhook

#endif  // WINHOOK_SHELL_H_
