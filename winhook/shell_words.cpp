/*
 * Cuts a command line into pieces at separators, splits each piece into words and drops leading
 * environment assignments to build commandSegments' word lists. The remaining functions are fixed
 * membership tests on a single word. splitAtSeparators works on raw characters with no notion of
 * quoting, so a separator inside quotes cuts too.
 */
#include "shell_words.h"

#include <cstddef>

#include "common.h"

namespace winhook {

// Two-character || and && are tried before a single ; or |, so "a||b;c" gives "a", "b" and "c",
// while a lone & is no separator. Pieces may be empty: "a;" gives "a" and "", and "a|||b" gives
// "a", "" and "b".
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
  // The text after the last separator is always pushed, so the result holds one more piece than
  // separators found, even for empty input.
  pieces.push_back(s.substr(start));
  return pieces;
}

// Stops at the first '=', so "LANG=C" and "A1=x=y" count as assignments, while "=x", "A-B=1" and
// "FOO" do not.
bool isAssignment(std::string_view word) {
  if (word.empty() || !(isAsciiLetter(word[0]) || word[0] == '_')) return false;
  for (size_t i = 1; i < word.size(); ++i) {
    char c = word[i];
    if (c == '=') return true;
    if (!(isAsciiLetter(c) || isAsciiDigit(c) || c == '_')) return false;
  }
  return false;
}

// Unlike isAssignment, the first character must be a letter, so "_x" fails, while '.' and '-' may
// follow later, as in "apt-get".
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

bool isNeutralBuiltin(std::string_view w) {
  return isOneOf(w, {"cd", "true", "false", ":", "echo"});
}

// Beyond the obvious ones: read, mapfile, printf -v, let, getopts and test
// (array subscripts) assign variables; fc and compgen -C run commands; the
// reserved words open compound commands and functions.
bool changesLaterCommands(std::string_view w) {
  return isOneOf(w, {"hash",  "declare", "typeset", "readonly",  "local",  "enable", "trap",
                     "alias", "shopt",   "set",     "export",    "unset",  "source", ".",
                     "eval",  "read",    "mapfile", "readarray", "printf", "let",    "getopts",
                     "test",  "fc",      "compgen", "complete",  "if",     "then",   "elif",
                     "else",  "fi",      "for",     "while",     "until",  "do",     "done",
                     "case",  "esac",    "select",  "function",  "coproc", "in"});
}

}  // namespace winhook
