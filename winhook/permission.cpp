#include "permission.h"

#include "common.h"
#include "platform.h"

namespace winhook {

namespace {

bool isPrefixWord(std::string_view w) {
  return isOneOf(w, {"sudo", "env", "time", "nice", "command", "exec",
                     "builtin"});
}

// Names that are shell syntax or builtins: allowing "all of echo" means
// nothing, so they never make a rule.
bool isBuiltinWord(std::string_view w) {
  return isOneOf(w, {"cd",    "export", ":",     "true",   "false", "echo",
                     "printf", "source", ".",    "if",     "then",  "elif",
                     "else",  "fi",     "for",   "while",  "until", "do",
                     "done",  "set",    "test",  "[",      "[[",    "{",
                     "}",     "unset",  "local", "read",   "eval",  "return",
                     "exit"});
}

constexpr std::string_view kAllowLine =
    "{\"hookSpecificOutput\":{\"hookEventName\":\"PermissionRequest\","
    "\"decision\":{\"behavior\":\"allow\"}}}\n";
constexpr std::string_view kDenyLine =
    "{\"hookSpecificOutput\":{\"hookEventName\":\"PermissionRequest\","
    "\"decision\":{\"behavior\":\"deny\",\"message\":\"Denied from the "
    "Stream Deck.\"}}}\n";

}  // namespace

std::string_view answerLine(Answer answer) {
  switch (answer) {
    case Answer::kAllow: return kAllowLine;
    case Answer::kDeny: return kDenyLine;
    default: return std::string_view();
  }
}

std::string deriveRule(std::string_view tool, const json::Members& input) {
  if (tool != "Bash") return std::string();
  std::string command = json::stringMember(input, "command");
  for (const auto& words : commandSegments(command)) {
    size_t i = 0;
    while (i < words.size() && isPrefixWord(words[i])) ++i;
    if (i == words.size()) continue;
    std::string_view name = base(words[i]);
    if (name.empty() || isBuiltinWord(name)) continue;
    std::string rule = "Bash(";
    rule.append(name).append(":*)");
    return rule;
  }
  return std::string();
}

bool hasLine(std::string_view content, std::string_view text) {
  std::string_view rest = content;
  for (;;) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == text) return true;
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

bool lineInFile(const std::string& path, std::string_view text) {
  std::string content;
  return platform::readFile(path, &content) && hasLine(content, text);
}

namespace {

// Anything that runs a command the segment scan cannot see: a second line,
// command or process substitution, a background job ("a & b" is two
// commands). An "&" in "&&" or in a redirection (">&", "<&", "&>") is none.
bool hidesCommands(std::string_view command) {
  if (command.find_first_of("\n\r`") != std::string_view::npos) return true;
  for (std::string_view s : {"$(", "<(", ">("})
    if (command.find(s) != std::string_view::npos) return true;
  for (size_t i = 0; i < command.size(); ++i) {
    if (command[i] != '&') continue;
    if (i + 1 < command.size() && command[i + 1] == '&') {
      ++i;
      continue;
    }
    bool after_redirect = i > 0 && (command[i - 1] == '>' || command[i - 1] == '<');
    bool before_redirect = i + 1 < command.size() && command[i + 1] == '>';
    if (!after_redirect && !before_redirect) return true;
  }
  return false;
}

// Builtins that run nothing else and change nothing outside the shell, so a
// line may hold them beside allowed commands (as long as they redirect
// nothing: "echo x > ~/.profile" is a write).
bool isNeutralBuiltin(std::string_view w) {
  return isOneOf(w, {"cd", "true", "false", ":", "echo", "printf", "test", "[",
                     "[["});
}

enum class Piece { kUncovered, kNeutral, kListed };

Piece judgePiece(std::string_view piece, std::string_view allow_list) {
  std::vector<std::string_view> words = splitWords(piece);
  // An assignment in front changes what the command runs (PATH=, LD_PRELOAD=).
  if (isAssignment(words[0])) return Piece::kUncovered;
  size_t i = 0;
  for (; i < words.size() && isPrefixWord(words[i]); ++i) {
    if (words[i] == "sudo") return Piece::kUncovered;
  }
  if (i == words.size()) return Piece::kUncovered;
  std::string_view name = base(words[i]);
  // "-E" from "sudo -E npm" or "FOO=1" from "env FOO=1 make" may stand in
  // the list, but they are an option or assignment, never a command.
  if (name.empty() || name[0] == '-' || name.find('=') != std::string_view::npos)
    return Piece::kUncovered;
  std::string rule = "Bash(";
  rule.append(name).append(":*)");
  if (hasLine(allow_list, rule)) return Piece::kListed;
  if (isNeutralBuiltin(name) && piece.find_first_of("<>") == std::string_view::npos)
    return Piece::kNeutral;
  return Piece::kUncovered;
}

}  // namespace

bool commandCovered(std::string_view command, std::string_view allow_list) {
  if (hidesCommands(command)) return false;
  bool listed = false;
  for (std::string_view piece : splitAtSeparators(command)) {
    if (splitWords(piece).empty()) continue;
    switch (judgePiece(piece, allow_list)) {
      case Piece::kUncovered: return false;
      case Piece::kListed: listed = true; break;
      case Piece::kNeutral: break;
    }
  }
  return listed;
}

void appendRule(const std::string& path, std::string_view rule) {
  // A list edited by hand may lack its final line feed; start a new line
  // then, so the rule is not glued onto the last one.
  std::string line;
  std::string existing;
  if (platform::readFile(path, &existing) && !existing.empty() &&
      existing.back() != '\n')
    line.push_back('\n');
  line.append(rule).push_back('\n');
  platform::appendFile(path, line);
}

void permissionBridge(const ToolUse& use, const ExchangePaths& paths,
                      RelayWorld& world) {
  std::string rule = deriveRule(use.tool, *use.input);
  std::string allow_list;
  // The rule is the first segment's alone; the list answers only for a
  // line whose every command it covers, the rest goes to the user.
  if (!rule.empty() &&
      platform::readFile(joinPath(paths.session_allows, use.session,
                                  platform::pathSeparator()),
                         &allow_list) &&
      commandCovered(json::stringMember(*use.input, "command"), allow_list)) {
    world.print(Answer::kAllow);
    return;
  }
  relayRequest(use, paths, rule, world);
}

namespace {

// Removes the request's files however the wait ended: the decision file
// always, the pending file only while it still names this request.
class RequestCleanup {
 public:
  RequestCleanup(const std::string& decision, const std::string& pending,
                 const std::string& id)
      : decision_(decision), pending_(pending), id_(id) {}
  ~RequestCleanup() {
    platform::removeFile(decision_);
    // Runs while an exception may be unwinding: nothing may leave here.
    try {
      if (readPendingId(pending_) == id_) platform::removeFile(pending_);
    } catch (...) {
    }
  }
  RequestCleanup(const RequestCleanup&) = delete;
  RequestCleanup& operator=(const RequestCleanup&) = delete;

 private:
  const std::string& decision_;
  const std::string& pending_;
  const std::string& id_;
};

}  // namespace

std::string requestId(int pid, int64_t seconds, uint64_t random) {
  static const char kHex[] = "0123456789abcdef";
  std::string id = std::to_string(pid) + "-" + std::to_string(seconds) + "-";
  for (int shift = 60; shift >= 0; shift -= 4) id.push_back(kHex[(random >> shift) & 0xF]);
  return id;
}

void relayRequest(const ToolUse& use, const ExchangePaths& paths,
                  std::string_view rule, RelayWorld& world) {
  if (!appAlive(paths.alive, world.now())) return;
  const char sep = platform::pathSeparator();
  const std::string id =
      requestId(world.processId(), world.now(), world.randomNumber());
  const std::string decision_path = joinPath(paths.decisions, id, sep);
  const std::string pending_path =
      joinPath(paths.pending, std::string(use.session) + ".json", sep);
  const std::string status_path = joinPath(paths.status, use.session, sep);
  const std::string allows_path = joinPath(paths.session_allows, use.session, sep);

  world.catchStopRequests();
  platform::removeFile(decision_path);
  PendingRequestView request{use.cwd, id, use.input_text, rule, use.tool, world.now()};
  platform::writeFile(pending_path, pendingRecord(request));

  std::string decision;
  {
    RequestCleanup cleanup(decision_path, pending_path, id);
    int64_t baseline = -1;
    bool have_baseline = platform::modificationTimeNs(status_path, &baseline);
    const int64_t deadline = world.now() + kRelayWaitSeconds;
    for (;;) {
      if (world.now() >= deadline) break;
      platform::touchNow(pending_path);
      std::string content;
      if (readSmallFile(decision_path, &content)) {
        decision = removeBlanks(content);
        if (!decision.empty()) break;
      }
      if (readPendingId(pending_path) != id) break;
      if (!appAlive(paths.alive, world.now())) break;
      int64_t mtime;
      if (platform::modificationTimeNs(status_path, &mtime) &&
          (!have_baseline || mtime != baseline))
        break;
      if (!world.sleepMs(kRelayPollMs)) break;
    }

    if (decision == "deny") {
      world.print(Answer::kDeny);
    } else if (decision == "allow") {
      world.print(Answer::kAllow);
    } else if (decision == "always") {
      if (!rule.empty() && !lineInFile(allows_path, rule))
        appendRule(allows_path, rule);
      world.print(Answer::kAllow);
    }
  }
}

}  // namespace winhook
