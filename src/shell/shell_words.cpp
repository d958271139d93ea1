#include "shell/shell_words.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "text/common.h"

namespace winhook {

std::vector<std::string_view> splitAtSeparators(std::string_view s) {
  std::vector<std::string_view> pieces;
  size_t start = 0, i = 0;
  while (i < s.size()) {
    size_t len = 0;
    if (i + 1 < s.size() &&
        ((s[i] == '|' && s[i + 1] == '|') || (s[i] == '&' && s[i + 1] == '&'))) {
      len = 2;
    } else if (s[i] == ';' || s[i] == '|') {
      len = 1;
    }
    if (len == 0) {
      ++i;
      continue;
    }
    pieces.push_back(s.substr(start, i - start));
    i += len;
    start = i;
  }
  pieces.push_back(s.substr(start));
  return pieces;
}

bool isAssignment(std::string_view word) {
  if (word.empty() || !(isAsciiLetter(word[0]) || word[0] == '_')) return false;
  for (size_t i = 1; i < word.size(); ++i) {
    char c = word[i];
    if (c == '=') return true;
    if (!(isAsciiLetter(c) || isAsciiDigit(c) || c == '_')) return false;
  }
  return false;
}

bool isCommandName(std::string_view word) {
  if (word.empty() || !isAsciiLetter(word[0])) return false;
  for (char c : word.substr(1)) {
    if (!(isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '.' || c == '-')) return false;
  }
  return true;
}

std::vector<std::vector<std::string_view>> commandSegments(std::string_view command) {
  std::vector<std::vector<std::string_view>> segments;
  for (std::string_view piece : splitAtSeparators(command)) {
    std::vector<std::string_view> words = splitWords(piece);
    size_t first = 0;
    while (first < words.size() && isAssignment(words[first])) ++first;
    if (first == words.size()) continue;
    words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(first));
    segments.push_back(std::move(words));
  }
  return segments;
}

// The word lists. Each is kept as it was when first written for its
// decision; see the header for why no two are the same.

bool isSummarySkipWord(std::string_view w) {
  return isOneOf(w, {"cd", ":", "true", "false", "export", "source", "."});
}

bool isSummaryWrapperWord(std::string_view w) {
  return isOneOf(w, {"sudo", "env", "time", "nice", "command", "exec", "for", "while", "until",
                     "if", "then", "elif", "else", "fi", "do", "done", "in"});
}

bool isRulePrefixWord(std::string_view w) {
  return isOneOf(w, {"sudo", "env", "time", "nice", "command", "exec", "builtin"});
}

bool makesNoRule(std::string_view w) {
  return isOneOf(w, {"cd",    "export", ":",     "true", "false", "echo",   "printf", "source",
                     ".",     "if",     "then",  "elif", "else",  "fi",     "for",    "while",
                     "until", "do",     "done",  "set",  "test",  "[",      "[[",     "{",
                     "}",     "unset",  "local", "read", "eval",  "return", "exit"});
}

// One row for every word bash 5.2 (compgen -b -k) and zsh 5.9 (builtins
// and reswords) know, and for the two programs that only run the command
// after them. The test beside this file compares it with the shells on the
// machine, so a word a newer shell adds is noticed. Only what cannot run
// or change anything beyond itself is neutral; a rule for any other
// builtin would let its options run, assign or redefine something.
namespace {

constexpr ShellWord kShellWords[] = {
    {"!", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"-", ShellWordClass::kNever, true, "a precommand modifier: runs the next word (zsh)"},
    {".", ShellWordClass::kNever, true, "runs a file as code"},
    {":", ShellWordClass::kNeutral, false, "does nothing"},
    {"[", ShellWordClass::kNever, false,
     "[ -v evaluates an array subscript, which may run a command"},
    {"[[", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"]]", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"alias", ShellWordClass::kNever, false, "changes what later words run"},
    {"autoload", ShellWordClass::kNever, false, "defines functions from files (zsh)"},
    {"bg", ShellWordClass::kNever, false, "job control"},
    {"bind", ShellWordClass::kNever, false, "changes the line editor"},
    {"bindkey", ShellWordClass::kNever, false, "changes the line editor (zsh)"},
    {"break", ShellWordClass::kNever, false, "flow of loops"},
    {"builtin", ShellWordClass::kPrefix, true, "runs the builtin named next"},
    {"bye", ShellWordClass::kNever, false, "ends the shell (zsh)"},
    {"caller", ShellWordClass::kNever, false, "a builtin no rule is meant for"},
    {"case", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"cd", ShellWordClass::kNeutral, false, "changes the directory only"},
    {"chdir", ShellWordClass::kNever, false,
     "cd under another name (zsh): only cd itself is neutral"},
    {"command", ShellWordClass::kProgramPrefix, true,
     "runs the command named next; zsh looks it up on PATH even when a builtin has the name"},
    {"compadd", ShellWordClass::kNever, false, "the completion system (zsh)"},
    {"comparguments", ShellWordClass::kNever, false, "the completion system (zsh)"},
    {"compcall", ShellWordClass::kNever, false, "the completion system (zsh)"},
    {"compctl", ShellWordClass::kNever, false, "the completion system (zsh)"},
    {"compdescribe", ShellWordClass::kNever, false, "the completion system (zsh)"},
    {"compfiles", ShellWordClass::kNever, false, "the completion system (zsh)"},
    {"compgen", ShellWordClass::kNever, true, "compgen -C and -F run commands"},
    {"compgroups", ShellWordClass::kNever, false, "the completion system (zsh)"},
    {"complete", ShellWordClass::kNever, false, "defines commands that completion runs"},
    {"compopt", ShellWordClass::kNever, false, "changes how completion runs"},
    {"compquote", ShellWordClass::kNever, false, "the completion system (zsh)"},
    {"compset", ShellWordClass::kNever, false, "the completion system (zsh)"},
    {"comptags", ShellWordClass::kNever, false, "the completion system (zsh)"},
    {"comptry", ShellWordClass::kNever, false, "the completion system (zsh)"},
    {"compvalues", ShellWordClass::kNever, false, "the completion system (zsh)"},
    {"continue", ShellWordClass::kNever, false, "flow of loops"},
    {"coproc", ShellWordClass::kNever, true, "runs a command beside the shell"},
    {"declare", ShellWordClass::kNever, false, "assigns variables and attributes"},
    {"dirs", ShellWordClass::kNever, false, "dirs -c changes the directory stack"},
    {"disable", ShellWordClass::kNever, false, "turns builtins and words off (zsh)"},
    {"disown", ShellWordClass::kNever, false, "job control"},
    {"do", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"done", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"echo", ShellWordClass::kNeutral, false, "prints its arguments"},
    {"echotc", ShellWordClass::kNever, false, "sends terminal control sequences (zsh)"},
    {"echoti", ShellWordClass::kNever, false, "sends terminal control sequences (zsh)"},
    {"elif", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"else", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"emulate", ShellWordClass::kNever, true, "emulate -c evaluates text as code"},
    {"enable", ShellWordClass::kNever, false, "turns builtins on and off, or loads them"},
    {"end", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"env", ShellWordClass::kProgramPrefix, true, "a program that runs the command named next"},
    {"esac", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"eval", ShellWordClass::kNever, true, "evaluates text as code"},
    {"exec", ShellWordClass::kProgramPrefix, true,
     "runs the command named next in the shell's place"},
    {"exit", ShellWordClass::kNever, false, "ends the shell"},
    {"export", ShellWordClass::kNever, false, "assigns variables for later commands"},
    {"false", ShellWordClass::kNeutral, false, "does nothing but fail"},
    {"fc", ShellWordClass::kNever, true, "runs commands from the history"},
    {"fg", ShellWordClass::kNever, false, "job control"},
    {"fi", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"float", ShellWordClass::kNever, false, "assigns variables (zsh)"},
    {"for", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"foreach", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"function", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"functions", ShellWordClass::kNever, false, "defines and changes functions (zsh)"},
    {"getln", ShellWordClass::kNever, false, "assigns variables (zsh)"},
    {"getopts", ShellWordClass::kNever, false, "assigns variables"},
    {"hash", ShellWordClass::kNever, false, "changes where later commands are found"},
    {"help", ShellWordClass::kNever, false, "a builtin no rule is meant for"},
    {"history", ShellWordClass::kNever, false, "history -w writes a file, -s changes the history"},
    {"if", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"in", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"integer", ShellWordClass::kNever, false, "assigns variables (zsh)"},
    {"jobs", ShellWordClass::kNever, true, "jobs -x runs a command"},
    {"kill", ShellWordClass::kNever, false, "sends signals to processes and jobs"},
    {"let", ShellWordClass::kNever, false, "evaluates arithmetic and assigns"},
    {"limit", ShellWordClass::kNever, false, "changes later commands' limits (zsh)"},
    {"local", ShellWordClass::kNever, false, "assigns variables"},
    {"log", ShellWordClass::kNever, false,
     "a builtin in zsh, where a rule for a program would reach it"},
    {"logout", ShellWordClass::kNever, false, "ends the shell"},
    {"mapfile", ShellWordClass::kNever, false, "assigns an array"},
    {"nice", ShellWordClass::kProgramPrefix, true, "a program that runs the command named next"},
    {"nocorrect", ShellWordClass::kNever, true, "a precommand modifier: runs the next word (zsh)"},
    {"noglob", ShellWordClass::kNever, true, "a precommand modifier: runs the next word (zsh)"},
    {"popd", ShellWordClass::kNever, false, "changes the directory stack"},
    {"print", ShellWordClass::kNever, false,
     "print -v assigns, -s and -z change the history and the editor (zsh)"},
    {"printf", ShellWordClass::kNever, false, "printf -v assigns a variable"},
    {"private", ShellWordClass::kNever, false, "assigns variables (zsh)"},
    {"pushd", ShellWordClass::kNever, false, "changes the directory stack"},
    {"pushln", ShellWordClass::kNever, false, "changes the editor's buffer stack (zsh)"},
    {"pwd", ShellWordClass::kNeutral, false, "prints the directory"},
    {"r", ShellWordClass::kNever, true, "runs commands from the history (zsh)"},
    {"read", ShellWordClass::kNever, false, "assigns variables"},
    {"readarray", ShellWordClass::kNever, false, "assigns an array"},
    {"readonly", ShellWordClass::kNever, false, "assigns variables"},
    {"rehash", ShellWordClass::kNever, false, "changes where later commands are found (zsh)"},
    {"repeat", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"return", ShellWordClass::kNever, false, "flow of functions and files"},
    {"sched", ShellWordClass::kNever, true, "runs a command later (zsh)"},
    {"select", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"set", ShellWordClass::kNever, false, "changes the shell's options and arguments"},
    {"setopt", ShellWordClass::kNever, false, "changes the shell's options (zsh)"},
    {"shift", ShellWordClass::kNever, false, "changes the shell's arguments"},
    {"shopt", ShellWordClass::kNever, false, "changes the shell's options"},
    {"source", ShellWordClass::kNever, true, "runs a file as code"},
    {"sudo", ShellWordClass::kNever, true, "runs the command as another user"},
    {"suspend", ShellWordClass::kNever, false, "job control"},
    {"test", ShellWordClass::kNever, false,
     "test -v evaluates an array subscript, which may run a command"},
    {"then", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"time", ShellWordClass::kPipelinePrefix, true,
     "a reserved word that times the command named next"},
    {"times", ShellWordClass::kNever, false, "a builtin no rule is meant for"},
    {"trap", ShellWordClass::kNever, true, "runs code when a signal comes"},
    {"true", ShellWordClass::kNeutral, false, "does nothing"},
    {"ttyctl", ShellWordClass::kNever, false, "changes the terminal's settings (zsh)"},
    {"type", ShellWordClass::kNever, false, "a builtin no rule is meant for"},
    {"typeset", ShellWordClass::kNever, false, "assigns variables and attributes"},
    {"ulimit", ShellWordClass::kNever, false, "changes later commands' limits"},
    {"umask", ShellWordClass::kNever, false, "changes the mode of later files"},
    {"unalias", ShellWordClass::kNever, false, "changes what later words run"},
    {"unfunction", ShellWordClass::kNever, false, "removes functions (zsh)"},
    {"unhash", ShellWordClass::kNever, false, "changes what later words run (zsh)"},
    {"unlimit", ShellWordClass::kNever, false, "changes later commands' limits (zsh)"},
    {"unset", ShellWordClass::kNever, false, "removes variables and functions"},
    {"unsetopt", ShellWordClass::kNever, false, "changes the shell's options (zsh)"},
    {"until", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"vared", ShellWordClass::kNever, false, "assigns variables (zsh)"},
    {"wait", ShellWordClass::kNever, false, "job control"},
    {"whence", ShellWordClass::kNever, false, "a builtin no rule is meant for (zsh)"},
    {"where", ShellWordClass::kNever, false, "a builtin no rule is meant for (zsh)"},
    {"which", ShellWordClass::kNever, false,
     "a builtin in zsh, where a rule for the program would reach it"},
    {"while", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"zcompile", ShellWordClass::kNever, false, "writes a file (zsh)"},
    {"zformat", ShellWordClass::kNever, false, "assigns variables (zsh)"},
    {"zle", ShellWordClass::kNever, false, "runs line-editor widgets (zsh)"},
    {"zmodload", ShellWordClass::kNever, false, "loads modules (zsh)"},
    {"zparseopts", ShellWordClass::kNever, false, "assigns variables (zsh)"},
    {"zregexparse", ShellWordClass::kNever, false, "assigns variables and evaluates actions (zsh)"},
    {"zstyle", ShellWordClass::kNever, false, "changes settings that functions read (zsh)"},
    {"{", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
    {"}", ShellWordClass::kNever, false,
     "a reserved word: a compound command, a function or a negation"},
};

}  // namespace

ShellWordRows shellWordTable() { return {std::begin(kShellWords), std::end(kShellWords)}; }

const ShellWord* findShellWord(std::string_view word) {
  const ShellWord* row =
      std::lower_bound(std::begin(kShellWords), std::end(kShellWords), word,
                       [](const ShellWord& r, std::string_view w) { return r.word < w; });
  return row != std::end(kShellWords) && row->word == word ? row : nullptr;
}

}  // namespace winhook
