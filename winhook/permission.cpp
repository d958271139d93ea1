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

std::string readPendingId(const std::string& path) {
  std::string text;
  if (!platform::readFile(path, &text)) return std::string();
  return pendingId(text);
}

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

bool lineInFile(const std::string& path, std::string_view text) {
  std::string content;
  if (!platform::readFile(path, &content)) return false;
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
                      BridgeHost& host) {
  std::string rule = deriveRule(use.tool, *use.input);
  if (!rule.empty() &&
      lineInFile(joinPath(paths.session_allows, use.session,
                          platform::pathSeparator()),
                 rule)) {
    host.print(Answer::kAllow);
    return;
  }
  relayRequest(use, paths, rule, host);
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
    if (readPendingId(pending_) == id_) platform::removeFile(pending_);
  }
  RequestCleanup(const RequestCleanup&) = delete;
  RequestCleanup& operator=(const RequestCleanup&) = delete;

 private:
  const std::string& decision_;
  const std::string& pending_;
  const std::string& id_;
};

}  // namespace

void relayRequest(const ToolUse& use, const ExchangePaths& paths,
                  std::string_view rule, BridgeHost& host) {
  if (!appAlive(paths.alive)) return;
  const char sep = platform::pathSeparator();
  const std::string id =
      std::to_string(host.processId()) + "-" + std::to_string(host.now());
  const std::string decision_path = joinPath(paths.decisions, id, sep);
  const std::string pending_path =
      joinPath(paths.pending, std::string(use.session) + ".json", sep);
  const std::string status_path = joinPath(paths.status, use.session, sep);
  const std::string allows_path = joinPath(paths.session_allows, use.session, sep);

  host.requestStarting();
  platform::removeFile(decision_path);
  PendingRequest request{use.cwd, id, use.input_text, rule, use.tool, host.now()};
  platform::writeFile(pending_path, pendingRecord(request));

  std::string decision;
  {
    RequestCleanup cleanup(decision_path, pending_path, id);
    int64_t baseline = -1;
    bool have_baseline = platform::modificationTimeNs(status_path, &baseline);
    const int64_t deadline = host.now() + kRelayWaitSeconds;
    for (;;) {
      if (host.now() >= deadline) break;
      platform::touchNow(pending_path);
      std::string content;
      if (platform::readFile(decision_path, &content)) {
        decision = removeBlanks(content);
        if (!decision.empty()) break;
      }
      if (readPendingId(pending_path) != id) break;
      if (!appAlive(paths.alive)) break;
      int64_t mtime;
      if (platform::modificationTimeNs(status_path, &mtime) &&
          (!have_baseline || mtime != baseline))
        break;
      if (!host.sleepMs(kRelayPollMs)) break;
    }

    if (decision == "deny") {
      host.print(Answer::kDeny);
    } else if (decision == "allow") {
      host.print(Answer::kAllow);
    } else if (decision == "always") {
      if (!rule.empty() && !lineInFile(allows_path, rule))
        appendRule(allows_path, rule);
      host.print(Answer::kAllow);
    }
  }
}

}  // namespace winhook
