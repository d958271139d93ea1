#include "permission.h"

#include "common.h"
#include "platform.h"
#include "shell.h"

namespace winhook {

namespace {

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
  std::string_view word = ruleWord(command);
  return word.empty() ? std::string() : bashRule(base(word));
}

bool lineInFile(const std::string& path, std::string_view text) {
  std::string content;
  return readRecordFile(path, &content) && hasLine(content, text);
}

void appendRule(const std::string& path, std::string_view rule) {
  // A list edited by hand may lack its final line feed; start a new line
  // then, so the rule is not glued onto the last one.
  // A list too large to read is not read: an extra empty line is harmless.
  std::string line;
  std::string existing;
  bool complete = false;
  if (platform::readFileHead(path, kRecordFileLimit, &existing, &complete) &&
      (!complete || (!existing.empty() && existing.back() != '\n')))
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
      readRecordFile(joinPath(paths.session_allows, use.session,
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
                 const std::string& id, size_t size)
      : decision_(decision), pending_(pending), id_(id), size_(size) {}
  ~RequestCleanup() {
    platform::removeFile(decision_);
    // Runs while an exception may be unwinding: nothing may leave here.
    try {
      if (readPendingId(pending_, size_) == id_) platform::removeFile(pending_);
    } catch (...) {
    }
  }
  RequestCleanup(const RequestCleanup&) = delete;
  RequestCleanup& operator=(const RequestCleanup&) = delete;

 private:
  const std::string& decision_;
  const std::string& pending_;
  const std::string& id_;
  size_t size_;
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
  // Read back no more than was written: a larger file is someone else's.
  // Only the size is kept: the record may be megabytes, held for 280 s.
  const size_t written_size = [&] {
    std::string record = pendingRecord(request);
    platform::writeFile(pending_path, record);
    return record.size();
  }();

  std::string decision;
  {
    RequestCleanup cleanup(decision_path, pending_path, id, written_size);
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
      if (readPendingId(pending_path, written_size) != id) break;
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
