#include "shell.h"

#include <vector>

#include "common.h"
#include "shell_lexer.h"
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
// quoting, no glob, no option, no assignment.
bool isPlainName(const Token& word) {
  const std::string_view w = word.text;
  if (!word.plain() || w.empty() || !(isAsciiAlnum(w[0]) || w[0] == '_')) return false;
  for (char c : w.substr(1)) {
    if (!(isAsciiAlnum(c) || c == '_' || c == '.' || c == '+' || c == '-')) return false;
  }
  return true;
}

// Input may come from a file, but not one that names a device or the
// host's descriptors: bash opens sockets for /dev/tcp/..., and /dev/fd/N
// and /proc/self/fd/N reopen whatever the host's shell has open on N. Any
// element "dev", "proc" or ".." counts, wherever it stands; and once a cd
// has run, a relative name may mean anything (cd /proc/self/fd; git < 5).
bool inputCovered(const Token& r, bool moved) {
  if (r.expands || r.text.empty() || (moved && r.text[0] != '/')) return false;
  std::string_view rest = r.text;
  for (;;) {
    const size_t slash = rest.find('/');
    const std::string_view element = rest.substr(0, slash);
    if (element == "dev" || element == "proc" || element == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

// A redirection the list may answer, judged on its target after quote
// removal: output to /dev/null, descriptor 1 or 2 onto the other or
// closed; input from a file (above) or descriptor 0 as it is; a here-string's
// word, which is data. Writing onto any other descriptor writes into
// whatever the host's shell has open there, and making descriptor 0 a copy
// of 1 or 2 reads from the terminal.
bool redirectionCovered(const Token& r, bool moved) {
  switch (r.redirect) {
    case RedirectOp::kOut:
    case RedirectOp::kAppend:
    case RedirectOp::kClobber:
    case RedirectOp::kOutBoth:
    case RedirectOp::kAppendBoth: return !r.expands && r.text == "/dev/null";
    case RedirectOp::kDupOut:
      return (r.fd == -1 || r.fd == 1 || r.fd == 2) && r.plain() &&
             (r.text == "1" || r.text == "2" || r.text == "-");
    case RedirectOp::kIn: return inputCovered(r, moved);
    case RedirectOp::kDupIn: return (r.fd == -1 || r.fd == 0) && r.plain() && r.text == "0";
    case RedirectOp::kHereString: return true;
  }
  return false;
}

enum class Verdict { kUncovered, kNeutral, kListed };

// What the commands before this one leave that changes how it is judged.
struct LineState {
  bool pipeline_start = true;  // no | or |& comes right before it
  bool moved = false;          // a cd has run
};

// One simple command: tokens [first, last), words and redirections.
Verdict judge(const Token* first, const Token* last, LineState* state,
              std::string_view allow_list) {
  bool redirects = false;
  const Token* name = nullptr;
  bool program_next = false;  // after env, nice, exec, command: no builtin can run
  for (const Token* t = first; t != last; ++t) {
    if (t->kind == TokenKind::kRedirection) {
      if (!redirectionCovered(*t, state->moved)) return Verdict::kUncovered;
      redirects = true;
      continue;
    }
    if (name) continue;  // an argument
    // The command's name: plain, so "FOO=1", "'git'", "./git" and "g*"
    // are not; then through the table, past prefix words.
    if (!isPlainName(*t)) return Verdict::kUncovered;
    const ShellWord* row = findShellWord(t->text);
    if (!row) {
      name = t;
      continue;
    }
    if (program_next) return Verdict::kUncovered;
    switch (row->word_class) {
      case ShellWordClass::kPrefix: continue;
      case ShellWordClass::kProgramPrefix: program_next = true; continue;
      case ShellWordClass::kPipelinePrefix:
        // A keyword only as the very first token: after a redirection
        // bash runs a program of the name.
        if (t == first && state->pipeline_start) continue;
        return Verdict::kUncovered;
      case ShellWordClass::kNeutral: name = t; continue;
      case ShellWordClass::kNever: return Verdict::kUncovered;
    }
  }
  if (!name) return Verdict::kUncovered;  // only redirections, or a prefix alone
  if (findShellWord(name->text)) {
    if (name->text == "cd") state->moved = true;
    return redirects ? Verdict::kUncovered : Verdict::kNeutral;
  }
  return hasLine(allow_list, bashRule(name->text)) ? Verdict::kListed : Verdict::kUncovered;
}

}  // namespace

bool commandCovered(std::string_view command, std::string_view allow_list) {
  const std::vector<Token> tokens = lexShell(command);
  const Token* const end = tokens.data() + tokens.size();
  bool listed = false;
  LineState state;
  for (const Token* first = tokens.data(); first != end;) {
    const Token* last = first;
    while (last != end && last->kind != TokenKind::kOperator) {
      if (last->kind == TokenKind::kError) return false;
      ++last;
    }
    switch (judge(first, last, &state, allow_list)) {
      case Verdict::kUncovered: return false;
      case Verdict::kListed: listed = true; break;
      case Verdict::kNeutral: break;
    }
    if (last == end) break;
    state.pipeline_start =
        last->control != ControlOp::kPipe && last->control != ControlOp::kPipeBoth;
    first = last + 1;
    // One ; may end the line; any other operator needs a command after it.
    if (first == end && last->control != ControlOp::kSemicolon) return false;
  }
  return listed;
}

}  // namespace winhook
