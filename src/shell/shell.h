// What the hook and the panel need to know of the shell's language: the
// word a permission rule is made from, the rule's text, and whether a
// command line does nothing but run commands an allow list names.
#ifndef WINHOOK_SHELL_SHELL_H_
#define WINHOOK_SHELL_SHELL_H_

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace winhook {

/// The word a rule is made from, as written (directory included): the
/// first segment's word after assignments and prefix words whose base name
/// is no shell builtin; empty when no segment has one.
std::string_view ruleWord(std::string_view command);

/// "Bash(" name ":*)".
std::string bashRule(std::string_view name);

/// The command name inside "Bash(name:*)", or empty for any other text.
std::string_view ruleName(std::string_view rule);

/// The file system an input redirection's target is checked against: the
/// file-name rules that apply (Windows' with Git Bash as the shell) and
/// what is at a path, found without following a link at its end.
struct FileLookup {
  bool windows = false;
  std::function<platform::PathKind(const std::string& path)> kind_at;
};

/// The file system this program runs on, with its own file-name rules.
FileLookup systemFileLookup();

/// True when the line is in the allow list's grammar (shell_lexer.h) and
/// every simple command in it is a listed program or a neutral builtin
/// without redirections, after prefix words, with at least one listed; an
/// input file must be one the shell would open as a plain file, walked in
/// files from cwd (the directory the line runs in) without following links.
bool commandCovered(std::string_view command, std::string_view allow_list, std::string_view cwd,
                    const FileLookup& files);

}  // namespace winhook

#endif  // WINHOOK_SHELL_SHELL_H_
