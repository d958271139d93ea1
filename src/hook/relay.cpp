#include "hook/relay.h"

#include <algorithm>

#include "exchange/host_protocol.h"
#include "exchange/questions.h"
#include "platform/platform.h"
#include "text/common.h"

namespace winhook {

std::string requestId(int pid, int64_t seconds, uint64_t random) {
  return std::to_string(pid) + "-" + std::to_string(seconds) + "-" + hex64(random);
}

namespace {

// The two folders a kind of request travels through, and what says that
// a companion is there to answer it: a permission's pending file and
// decision, or a question's or plan's files and answer, which a companion
// that knows only the first never meets.
struct Channel {
  const platform::Folder& requests;
  const platform::Folder& replies;
  bool (*alive)(const Exchange&, int64_t);
  bool (*read)(const platform::Folder&, std::string_view, std::string*);
  bool words;  // a decision word, read without its blanks
};

// The files one request touches, named once: each by its name in its
// folder of the exchange directory.
struct RequestFiles {
  const Exchange& exchange;
  const Channel& channel;
  std::string id;  // also the reply file's name
  std::string pending;
  std::string_view session;  // the status record's and the allow list's name
  // The pending record as written. Its size bounds every read back (a
  // larger file at that path is someone else's), and before answering
  // the file must still hold exactly these bytes: whatever can write the
  // exchange directory could otherwise keep the id and change the text
  // the user was shown. The input is in memory for the whole run anyway.
  std::string record;
  size_t written_size = 0;
};

// Removes the request's files however the wait ended: the decision file
// always, the pending file only while it still names this request. The
// decision goes first: a companion that still finds its decision after
// the pending file went knows that no hook read it (the guide says so).
class RequestCleanup {
 public:
  explicit RequestCleanup(const RequestFiles& files) : files_(files) {}
  ~RequestCleanup() {
    // Runs while an exception may be unwinding: nothing may leave here.
    try {
      files_.channel.replies.removeFile(files_.id);
      const platform::Folder& pending = files_.channel.requests;
      if (readPendingId(pending, files_.pending, files_.written_size) == files_.id)
        pending.removeFile(files_.pending);
    } catch (...) {
    }
  }
  RequestCleanup(const RequestCleanup&) = delete;
  RequestCleanup& operator=(const RequestCleanup&) = delete;

 private:
  const RequestFiles& files_;
};

// Writes the pending request after clearing any reply left under its id;
// gives the record as written.
std::string publishRequest(const ToolUse& use, std::string_view rule, const RequestFiles& files,
                           RelayWorld& world) {
  files.channel.replies.removeFile(files.id);
  PendingRequestView request{use.cwd, files.id, use.input_text, rule, use.tool, world.now()};
  std::string record = pendingRecord(request);
  writeWhole(files.exchange, files.channel.requests, files.pending, record);
  return record;
}

// True while the pending file holds the bytes this request wrote, and so
// the request the user saw; read whole once, when a decision is in.
bool pendingUnchanged(const RequestFiles& files) {
  std::string text;
  bool complete = false;
  return files.channel.requests.readFileHead(files.pending, files.record.size() + 1, &text,
                                             &complete) &&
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
  const platform::Folder& pending = files.channel.requests;
  if (!pending.readFileHead(files.pending, head, &text, &complete)) return false;
  if (complete) return text == files.record;
  platform::FileInfo info;
  return std::string_view(files.record).substr(0, text.size()) == text &&
         pending.fileInfo(files.pending, &info) &&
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

StatusSeen lookAtStatus(const RequestFiles& files, const StatusSeen* before) {
  const platform::Folder& folder = files.exchange.status();
  StatusSeen seen;
  seen.exists = folder.fileInfo(files.session, &seen.info);
  // The content is read only when time and size cannot tell: a waiting
  // relay mostly reads nothing but the file's attributes.
  if (seen.exists && (before == nullptr || (before->info.size == seen.info.size &&
                                            before->info.mtime_ns == seen.info.mtime_ns)))
    seen.has_text = readRecordFile(folder, files.session, &seen.text);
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

// The companion's reply, a decision word or an answer object; empty while
// there is none. A file over the channel's limit counts as unreadable.
std::string readDecision(const RequestFiles& files) {
  std::string content;
  if (!files.channel.read(files.channel.replies, files.id, &content)) return std::string();
  std::string word = removeBlanks(content);
  // An answer object keeps its blanks: the user's own words are in it.
  return files.channel.words || word.empty() ? word : content;
}

// Waits for the companion's word; empty when the wait ended without one.
std::string waitForDecision(const RequestFiles& files, RelayWorld& world) {
  const StatusSeen baseline = lookAtStatus(files, nullptr);
  // On the clock that never jumps: a wall clock set back during the wait
  // would keep the hook waiting past the host's own time-out.
  const int64_t deadline_ms = world.monotonicMs() + kRelayWaitSeconds * 1000;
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
    if (world.monotonicMs() >= deadline_ms) return std::string();
    files.channel.requests.touchNow(files.pending);
    std::string word = readDecision(files);
    if (!word.empty()) return word;
    if (!pendingStillOurs(files) || !files.channel.alive(files.exchange, world.now()) ||
        statusChanged(baseline, lookAtStatus(files, &baseline)))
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
    const platform::Folder& allows = files.exchange.sessionAllows();
    if (!rule.empty() && !lineInFile(allows, files.session, rule))
      appendRule(allows, files.session, rule);
    world.print(Answer::kAllow);
  }
}

// Publishes the request through the channel, waits for the companion's
// reply and hands it to answer while the files still stand; the clean-up
// follows on every way out, an exception's included.
template <class AnswerReply>
void relayThrough(const Channel& channel, const ToolUse& use, const Exchange& exchange,
                  std::string_view rule, RelayWorld& world, AnswerReply answer) {
  RequestFiles files{exchange,
                     channel,
                     requestId(world.processId(), world.now(), world.randomNumber()),
                     pendingFileName(use.session),
                     use.session,
                     std::string(),
                     0};

  world.catchStopRequests();
  files.record = publishRequest(use, rule, files, world);
  files.written_size = files.record.size();
  RequestCleanup cleanup(files);
  const std::string reply = waitForDecision(files, world);
  // A request whose text changed under its id is a replaced one: no answer.
  if (!reply.empty() && pendingUnchanged(files)) answer(reply, files);
}

}  // namespace

void relayRequest(const ToolUse& use, const Exchange& exchange, std::string_view rule,
                  RelayWorld& world) {
  // Without the two folders of the exchange (a link in place of one is
  // refused) no decision could ever arrive: the host asks at once.
  if (!companionAlive(exchange, world.now()) || !exchange.pending().isOpen() ||
      !exchange.decisions().isOpen())
    return;
  const Channel channel{exchange.pending(), exchange.decisions(), companionAlive, readSmallFile,
                        true};
  relayThrough(channel, use, exchange, rule, world,
               [&](const std::string& word, const RequestFiles& files) {
                 answerDecision(word, rule, files, world);
               });
}

void relayQuestions(const ToolUse& use, const Exchange& exchange, RelayWorld& world) {
  // Only a companion that says it answers them is asked: any other knows
  // nothing of these files, and the host's own dialog stays the way.
  if (!answeringCompanionAlive(exchange, world.now())) return;
  // Only what the hook can answer from its own copy is relayed.
  QuestionSet set;
  Plan plan;
  const bool is_plan = use.tool == kPlanTool;
  if (is_plan ? !parsePlan(use.input_text, &plan) : !parseQuestionSet(use.input_text, &set)) return;
  makeQuestionDirectories(exchange.paths());
  if (!exchange.questions().isOpen() || !exchange.answers().isOpen()) return;
  const Channel channel{exchange.questions(), exchange.answers(), answeringCompanionAlive,
                        readAnswerFile, false};
  relayThrough(channel, use, exchange, std::string_view(), world,
               [&](const std::string& reply, const RequestFiles&) {
                 const std::string line =
                     is_plan ? planHostLine(plan, reply) : questionHostLine(set, reply);
                 // An answer that does not fit what was asked answers nothing.
                 if (!line.empty()) world.printLine(line);
               });
}

}  // namespace winhook
