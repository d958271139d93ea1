#include "shell/shell.h"

#include <vector>

#include "shell/shell_lexer.h"
#include "shell/shell_words.h"
#include "text/common.h"

namespace winhook {

std::string_view ruleWord(std::string_view command) {
  for (const auto& words : commandSegments(command)) {
    size_t i = 0;
    while (i < words.size() && isRulePrefixWord(words[i])) ++i;
    if (i == words.size()) continue;
    std::string_view name = baseName(words[i]);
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

// What the commands before this one leave that changes how it is judged,
// and where the line runs.
struct LineState {
  bool pipeline_start = true;  // no | or |& comes right before it
  bool moved = false;          // a cd has run
  std::string_view cwd;
  const FileLookup* files = nullptr;
};

bool isEitherSeparator(char c) { return c == '/' || c == '\\'; }

// "C:/" or "C:\": a drive's root, the one place a colon may stand.
bool startsAtDriveRoot(std::string_view path) {
  return path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == ':' && isEitherSeparator(path[2]);
}

// An input file's name as text, by the same rules on every platform: one
// list may serve the Windows build, whose shell (Git Bash) hands names on
// to Windows, where "\" separates too and letter case does not count.
bool inputNameCovered(std::string_view name, bool windows) {
  // Two separators first name a share on another host (//host/share) or
  // the \\?\ and \\.\ namespaces, where devices and pipes are files.
  if (name.size() >= 2 && isEitherSeparator(name[0]) && isEitherSeparator(name[1])) return false;
  // Past a drive's root a colon is a drive's own current folder (C:x), an
  // NTFS stream of a file (notes.txt:x) or a device (CON:).
  if (name.find(':', startsAtDriveRoot(name) ? 2 : 0) != std::string_view::npos) return false;
  // bash opens sockets for /dev/tcp/..., and /dev/fd/N and /proc/self/fd/N
  // reopen whatever the host's shell has open on N; an element "dev",
  // "proc" or ".." counts wherever it stands. A device name (NUL, COM1.txt)
  // opens the device in every Windows folder.
  for (;;) {
    const size_t cut = name.find_first_of("/\\");
    const std::string_view element = name.substr(0, cut);
    if (equalsIgnoringAsciiCase(element, "dev") || equalsIgnoringAsciiCase(element, "proc") ||
        element == ".." || isDeviceName(element))
      return false;
    // Windows drops trailing dots and spaces ("p." is p), which a lookup
    // of the name as written would not.
    if (windows && element != "." && !element.empty() &&
        (element.back() == '.' || element.back() == ' '))
      return false;
    if (cut == std::string_view::npos) return true;
    name.remove_prefix(cut + 1);
  }
}

// The path the shell opens, walked element by element from the root
// without following links: each element before the last a plain
// directory, the last a regular file, or missing, which ends the walk
// (the open fails). A link may lead anywhere (p -> /proc/self/fd), and a
// FIFO, a device or a socket is no file to read. Git Bash takes "p.lnk"
// for a link "p", so on Windows a .lnk beside an element counts as one.
// Best effort: the file system may change between this walk and the open.
bool walkCovered(std::string_view name, std::string_view cwd, const FileLookup& files) {
  const bool windows = files.windows;
  auto separates = [windows](char c) { return c == '/' || (windows && c == '\\'); };
  std::string path;                // the root; the elements are added with the separator
  std::string_view first, second;  // the elements to walk, cwd's then the name's
  if (windows) {
    if (startsAtDriveRoot(name)) {
      path = name.substr(0, 2);
      second = name.substr(2);
    } else if (isEitherSeparator(name[0]) || !startsAtDriveRoot(cwd)) {
      // A rooted name is found through Git Bash's own mount table, and a
      // cwd that is no drive's folder cannot be walked from.
      return false;
    } else {
      path = cwd.substr(0, 2);
      first = cwd.substr(2);
      second = name;
    }
  } else if (name[0] == '/') {
    second = name;
  } else if (cwd.empty() || cwd[0] != '/') {
    return false;  // a relative name with nowhere known to start
  } else {
    first = cwd;
    second = name;
  }
  std::vector<std::string_view> elements;
  for (std::string_view part : {first, second}) {
    for (size_t at = 0; at <= part.size();) {
      size_t end = at;
      while (end < part.size() && !separates(part[end])) ++end;
      // "." stays where it is; the element before it was walked already.
      const std::string_view element = part.substr(at, end - at);
      if (!element.empty() && element != ".") elements.push_back(element);
      at = end + 1;
    }
  }
  if (!files.kind_at) return false;
  for (size_t i = 0; i < elements.size(); ++i) {
    path.push_back(windows ? '\\' : '/');
    path.append(elements[i]);
    if (windows && files.kind_at(path + ".lnk") != platform::PathKind::kMissing) return false;
    const bool last = i + 1 == elements.size();
    switch (files.kind_at(path)) {
      case platform::PathKind::kMissing: return true;
      case platform::PathKind::kDirectory:
        if (last) return false;
        continue;
      case platform::PathKind::kRegularFile: return last;
      case platform::PathKind::kLink:
      case platform::PathKind::kOther: return false;
    }
    return false;
  }
  return false;  // the root itself, a directory
}

// Input may come from a file (above); once a cd has run, a relative name
// may mean anything (cd /proc/self/fd; git < 5), and the walk would start
// from the wrong folder. A drive's root names no root but on Windows:
// elsewhere C:/3 is the folder "C:" of wherever the cd led. zsh replaces
// a word that starts with "=" by the program of that name on the PATH,
// even after an empty quote (''=grep), which the lexer does not mark; no
// file name of a project starts so.
bool inputCovered(const Token& r, const LineState& state) {
  const bool windows = state.files->windows;
  if (r.expands || r.text.empty() || r.text[0] == '=' ||
      (state.moved && r.text[0] != '/' && !(windows && startsAtDriveRoot(r.text))))
    return false;
  return inputNameCovered(r.text, windows) && walkCovered(r.text, state.cwd, *state.files);
}

// A redirection the list may answer, judged on its target after quote
// removal: output to /dev/null, descriptor 1 or 2 onto the other or
// closed; input from a file (above) or descriptor 0 as it is; a here-string's
// word, which is data. Writing onto any other descriptor writes into
// whatever the host's shell has open there, and making descriptor 0 a copy
// of 1 or 2 reads from the terminal. A descriptor onto itself is left out:
// bash does nothing for it, zsh fails the command when it is closed.
bool redirectionCovered(const Token& r, const LineState& state) {
  switch (r.redirect) {
    case RedirectOp::kOut:
    case RedirectOp::kAppend:
    case RedirectOp::kClobber:
    case RedirectOp::kOutBoth:
    case RedirectOp::kAppendBoth: return !r.expands && r.text == "/dev/null";
    case RedirectOp::kDupOut: {
      const int from = r.fd == -1 ? 1 : r.fd;
      return (from == 1 || from == 2) && r.plain() &&
             (r.text == "-" || r.text == (from == 1 ? "2" : "1"));
    }
    case RedirectOp::kIn: return inputCovered(r, state);
    case RedirectOp::kDupIn: return (r.fd == -1 || r.fd == 0) && r.plain() && r.text == "0";
    case RedirectOp::kHereString: return true;
  }
  return false;
}

enum class Verdict { kUncovered, kNeutral, kListed };

// One simple command: tokens [first, last), words and redirections.
Verdict judge(const Token* first, const Token* last, LineState* state,
              std::string_view allow_list) {
  bool redirects = false;
  const Token* name = nullptr;
  bool program_next = false;  // after env, nice, exec, command: no builtin can run
  for (const Token* t = first; t != last; ++t) {
    if (t->kind == TokenKind::kRedirection) {
      if (!redirectionCovered(*t, *state)) return Verdict::kUncovered;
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

FileLookup systemFileLookup() {
  return FileLookup{platform::windowsFileNames(), platform::pathKindNoFollow};
}

bool commandCovered(std::string_view command, std::string_view allow_list, std::string_view cwd,
                    const FileLookup& files) {
  const std::vector<Token> tokens = lexShell(command);
  const Token* const end = tokens.data() + tokens.size();
  bool listed = false;
  LineState state;
  state.cwd = cwd;
  state.files = &files;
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
