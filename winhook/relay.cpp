#include "relay.h"

#include <algorithm>

#include "common.h"
#include "platform.h"

namespace winhook {

std::string requestId(int pid, int64_t seconds, uint64_t random) {
  static const char kHex[] = "0123456789abcdef";
  std::string id = std::to_string(pid) + "-" + std::to_string(seconds) + "-";
  for (int shift = 60; shift >= 0; shift -= 4) id.push_back(kHex[(random >> shift) & 0xF]);
  return id;
}

namespace {

// The files one request touches, named once.
struct RequestFiles {
  std::string id;
  std::string decision;
  std::string pending;
  std::string status;
  std::string allows;
  // The pending record as written. Its size bounds every read back (a
  // larger file at that path is someone else's), and before answering
  // the file must still hold exactly these bytes: whatever can write the
  // exchange directory could otherwise keep the id and change the text
  // the user was shown. The input is in memory for the whole run anyway.
  std::string record;
  size_t written_size = 0;
};

// Removes the request's files however the wait ended: the decision file
// always, the pending file only while it still names this request.
class RequestCleanup {
 public:
  explicit RequestCleanup(const RequestFiles& files) : files_(files) {}
  ~RequestCleanup() {
    platform::removeFile(files_.decision);
    // Runs while an exception may be unwinding: nothing may leave here.
    try {
      if (readPendingId(files_.pending, files_.written_size) == files_.id)
        platform::removeFile(files_.pending);
    } catch (...) {
    }
  }
  RequestCleanup(const RequestCleanup&) = delete;
  RequestCleanup& operator=(const RequestCleanup&) = delete;

 private:
  const RequestFiles& files_;
};

// Writes the pending request after clearing any decision left under its
// id; gives the record as written.
std::string publishRequest(const ToolUse& use, std::string_view rule, const RequestFiles& files,
                           RelayWorld& world) {
  platform::removeFile(files.decision);
  PendingRequestView request{use.cwd, files.id, use.input_text, rule, use.tool, world.now()};
  std::string record = pendingRecord(request);
  platform::writeFile(files.pending, record);
  return record;
}

// True while the pending file holds the bytes this request wrote, and so
// the request the user saw; read whole once, when a decision is in.
bool pendingUnchanged(const RequestFiles& files) {
  std::string text;
  bool complete = false;
  return platform::readFileHead(files.pending, files.record.size() + 1, &text, &complete) &&
         complete && text == files.record;
}

// The look of every pass: the file still has the size this request wrote
// and begins with its bytes (a request of a few KiB is compared whole). A
// newer request of the session fails it, and so does any other writer's
// change, even one put back before the answer: the wait ends at once, and
// the panel cannot be shown one text while the hook answers for another.
bool pendingStillOurs(const RequestFiles& files) {
  const size_t head = std::min(files.record.size() + 1, kPendingHeadBytes);
  std::string text;
  bool complete = false;
  if (!platform::readFileHead(files.pending, head, &text, &complete)) return false;
  if (complete) return text == files.record;
  platform::FileInfo info;
  return std::string_view(files.record).substr(0, text.size()) == text &&
         platform::fileInfo(files.pending, &info) &&
         info.size == static_cast<int64_t>(files.record.size());
}

// The session's status record as the wait last saw it. A change of its
// modification time, its size or its content is another event of the
// session: a file system that keeps times in whole seconds (an SFTP mount)
// shows two writes within one second with the same time.
struct StatusSeen {
  bool exists = false;
  platform::FileInfo info;
  bool has_text = false;  // read whole (a record over the limit is not)
  std::string text;
};

StatusSeen lookAtStatus(const std::string& path, const StatusSeen* before) {
  StatusSeen seen;
  seen.exists = platform::fileInfo(path, &seen.info);
  // The content is read only when time and size cannot tell: a waiting
  // relay mostly reads nothing but the file's attributes.
  if (seen.exists && (before == nullptr || (before->info.size == seen.info.size &&
                                            before->info.mtime_ns == seen.info.mtime_ns)))
    seen.has_text = readRecordFile(path, &seen.text);
  return seen;
}

// A record that is gone ends nothing; one that appeared, or differs in time,
// size or content, does.
bool statusChanged(const StatusSeen& baseline, const StatusSeen& now) {
  if (!now.exists) return false;
  if (!baseline.exists) return true;
  if (now.info.size != baseline.info.size || now.info.mtime_ns != baseline.info.mtime_ns)
    return true;
  return now.has_text && baseline.has_text && now.text != baseline.text;
}

// The companion's word for the request; empty while there is none.
std::string readDecision(const RequestFiles& files) {
  std::string content;
  return readSmallFile(files.decision, &content) ? removeBlanks(content) : std::string();
}

// Waits for the companion's word; empty when the wait ended without one.
std::string waitForDecision(const RequestFiles& files, const ExchangePaths& paths,
                            RelayWorld& world) {
  const StatusSeen baseline = lookAtStatus(files.status, nullptr);
  const int64_t deadline = world.now() + kRelayWaitSeconds;
  // Each pass looks in this order, so a decision that is there wins over
  // every other way out: first the decision file; then the pending file,
  // replaced by a newer request, changed or removed (the request is no
  // longer ours to answer); then the companion's heartbeat, gone stale; then the
  // session's status record, changed by another event of the session (the
  // host's own dialog was answered). Before one of those ends the wait the
  // decision file is read once more: a companion that answers and then
  // quits (its heartbeat goes) may do both between two looks of one pass.
  // The deadline and a stop request end the wait between passes. A
  // decision is answered only while the pending file is as written (see
  // relayRequest).
  for (;;) {
    if (world.now() >= deadline) return std::string();
    platform::touchNow(files.pending);
    std::string word = readDecision(files);
    if (!word.empty()) return word;
    if (!pendingStillOurs(files) || !appAlive(paths.alive, world.now()) ||
        statusChanged(baseline, lookAtStatus(files.status, &baseline)))
      return readDecision(files);
    if (!world.sleepMs(kRelayPollMs)) return std::string();
  }
}

// Prints the host's answer for the companion's word; any other word
// answers nothing, and the host asks the user itself.
void answerDecision(std::string_view word, std::string_view rule, const RequestFiles& files,
                    RelayWorld& world) {
  if (word == kDecisionDeny) {
    world.print(Answer::kDeny);
  } else if (word == kDecisionAllow) {
    world.print(Answer::kAllow);
  } else if (word == kDecisionAlways) {
    if (!rule.empty() && !lineInFile(files.allows, rule)) appendRule(files.allows, rule);
    world.print(Answer::kAllow);
  }
}

}  // namespace

void relayRequest(const ToolUse& use, const ExchangePaths& paths, std::string_view rule,
                  RelayWorld& world) {
  if (!appAlive(paths.alive, world.now())) return;
  const char sep = platform::pathSeparator();
  RequestFiles files;
  files.id = requestId(world.processId(), world.now(), world.randomNumber());
  files.decision = joinPath(paths.decisions, files.id, sep);
  files.pending = joinPath(paths.pending, pendingFileName(use.session), sep);
  files.status = joinPath(paths.status, use.session, sep);
  files.allows = joinPath(paths.session_allows, use.session, sep);

  world.catchStopRequests();
  files.record = publishRequest(use, rule, files, world);
  files.written_size = files.record.size();
  // The answer is printed while the files still stand; the clean-up
  // follows on every way out, an exception's included.
  RequestCleanup cleanup(files);
  const std::string word = waitForDecision(files, paths, world);
  // A request whose text changed under its id is a replaced one: no answer.
  if (!word.empty() && pendingUnchanged(files)) answerDecision(word, rule, files, world);
}

}  // namespace winhook
