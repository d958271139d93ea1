#include "shell.h"

#include <vector>

#include "common.h"
#include "shell_words.h"

namespace winhook {

std::string_view ruleWord(std::string_view command) {
  for (const auto& words : commandSegments(command)) {
    size_t i = 0;
    while (i < words.size() && isRulePrefixWord(words[i])) ++i;
    if (i == words.size()) continue;
    std::string_view name = base(words[i]);
    if (name.empty() || makesNoRule(name)) continue;
    return words[i];
  }
  return std::string_view();
}

namespace {

// A rule's text around its command name; bashRule builds it and ruleName
// reads it, so the two cannot drift apart.
constexpr std::string_view kRuleHead = "Bash(", kRuleTail = ":*)";

}  // namespace

std::string bashRule(std::string_view name) {
  std::string rule(kRuleHead);
  rule.append(name).append(kRuleTail);
  return rule;
}

std::string_view ruleName(std::string_view rule) {
  if (rule.size() <= kRuleHead.size() + kRuleTail.size() ||
      rule.substr(0, kRuleHead.size()) != kRuleHead ||
      rule.substr(rule.size() - kRuleTail.size()) != kRuleTail)
    return std::string_view();
  return rule.substr(kRuleHead.size(), rule.size() - kRuleHead.size() - kRuleTail.size());
}

namespace {

bool isAsciiAlnum(char c) { return isAsciiLetter(c) || isAsciiDigit(c); }

// A name the shell looks up on PATH and nothing else: no directory, no
// quoting, no glob, no option.
bool isPlainName(std::string_view w) {
  if (w.empty() || !(isAsciiAlnum(w[0]) || w[0] == '_')) return false;
  for (char c : w.substr(1)) {
    if (!(isAsciiAlnum(c) || c == '_' || c == '.' || c == '+' || c == '-')) return false;
  }
  return true;
}

bool allDigits(std::string_view w) {
  if (w.empty()) return false;
  for (char c : w)
    if (!isAsciiDigit(c)) return false;
  return true;
}

// Only space and tab separate words: the shell splits at nothing else, so
// a no-break space inside "git<NBSP>status" would give it one word where
// a scan at all white space sees two. Control characters, invalid UTF-8
// and every kind of expansion or grouping make the line too rich to judge.
bool plainCharacters(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
      if (c == '`' || c == '$' || c == '(' || c == ')') return false;
      ++i;
      continue;
    }
    size_t n = validUtf8At(s, i);
    if (n == 0 || whiteSpaceAt(s, i) != 0) return false;
    if (c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) return false;  // C1
    i += n;
  }
  return true;
}

// One simple command as the scan sees it: its words without the
// redirections, and whether it redirects at all.
struct Piece {
  std::vector<std::string_view> words;
  bool redirects = false;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool endsWord(char c) {
  return isBlank(c) || c == ';' || c == '|' || c == '&' || c == '<' || c == '>';
}

// Cuts the line into pieces at ; | || && |& and takes each redirection out
// of its piece, checking its target: output may go to /dev/null or to
// another descriptor only, input may come from anywhere but a socket.
// False when the line holds anything else: a lone & (a background job),
// <>, a redirection with a word glued in front that is no descriptor
// number ("{fd}>x" assigns a variable), or one without a target.
bool scanPieces(std::string_view s, std::vector<Piece>* pieces) {
  pieces->emplace_back();
  size_t i = 0;
  size_t word_start = std::string_view::npos;
  auto endWord = [&](size_t end) {
    if (word_start != std::string_view::npos)
      pieces->back().words.push_back(s.substr(word_start, end - word_start));
    word_start = std::string_view::npos;
  };
  auto at = [&](size_t k) { return k < s.size() ? s[k] : '\0'; };
  while (i < s.size()) {
    char c = s[i];
    if (!endsWord(c)) {
      if (word_start == std::string_view::npos) word_start = i;
      ++i;
      continue;
    }
    if (isBlank(c)) {
      endWord(i);
      ++i;
      continue;
    }
    if (c == ';' || (c == '|') || (c == '&' && at(i + 1) == '&')) {
      endWord(i);
      i += (c == ';') ? 1 : (at(i + 1) == '|' || at(i + 1) == '&') ? 2 : 1;
      pieces->emplace_back();
      continue;
    }
    if (c == '&' && at(i + 1) != '>') return false;  // a background job
    // A redirection. What is glued in front must be a descriptor number
    // (never for &>), and that number belongs to the operator, not to the
    // words.
    std::string_view glued = word_start == std::string_view::npos
                                 ? std::string_view()
                                 : s.substr(word_start, i - word_start);
    if (!glued.empty() && (c == '&' || !allDigits(glued))) return false;
    word_start = std::string_view::npos;
    bool output = c == '>' || c == '&';
    bool duplicate = false;
    if (c == '&') {
      i += 2;                 // &>
      if (at(i) == '>') ++i;  // &>>
    } else if (c == '>') {
      ++i;
      if (at(i) == '>' || at(i) == '|') {
        ++i;
      } else if (at(i) == '&') {
        ++i;
        duplicate = true;
      }
    } else {  // <
      ++i;
      if (at(i) == '>') return false;  // <> opens for writing too
      if (at(i) == '&') {
        ++i;
        duplicate = true;
      } else {
        while (at(i) == '<') ++i;  // here-document and here-string
        if (at(i) == '-') ++i;
      }
    }
    while (i < s.size() && isBlank(s[i])) ++i;
    size_t target_start = i;
    while (i < s.size() && !endsWord(s[i])) ++i;
    std::string_view target = s.substr(target_start, i - target_start);
    if (target.empty()) return false;
    bool descriptor = duplicate && (allDigits(target) || target == "-");
    if (output && !descriptor && target != "/dev/null") return false;
    // bash opens a network connection for these names.
    if (!output && (target.substr(0, 9) == "/dev/tcp/" || target.substr(0, 9) == "/dev/udp/"))
      return false;
    pieces->back().redirects = true;
  }
  endWord(s.size());
  return true;
}

enum class Verdict { kUncovered, kNeutral, kListed };

Verdict judge(const Piece& piece, std::string_view allow_list) {
  const std::vector<std::string_view>& words = piece.words;
  // An assignment in front changes what the command runs (PATH=, LD_PRELOAD=).
  if (isAssignment(words[0])) return Verdict::kUncovered;
  size_t i = 0;
  for (; i < words.size() && isRulePrefixWord(words[i]); ++i) {
    if (words[i] == "sudo") return Verdict::kUncovered;
  }
  if (i == words.size()) return Verdict::kUncovered;
  std::string_view name = words[i];
  if (changesLaterCommands(name)) return Verdict::kUncovered;
  if (isPlainName(name) && hasLine(allow_list, bashRule(name))) return Verdict::kListed;
  if (isNeutralBuiltin(name) && !piece.redirects) return Verdict::kNeutral;
  return Verdict::kUncovered;
}

}  // namespace

bool commandCovered(std::string_view command, std::string_view allow_list) {
  if (!plainCharacters(command)) return false;
  std::vector<Piece> pieces;
  if (!scanPieces(command, &pieces)) return false;
  bool listed = false;
  for (const Piece& piece : pieces) {
    if (piece.words.empty()) continue;
    switch (judge(piece, allow_list)) {
      case Verdict::kUncovered: return false;
      case Verdict::kListed: listed = true; break;
      case Verdict::kNeutral: break;
    }
  }
  return listed;
}

}  // namespace winhook
