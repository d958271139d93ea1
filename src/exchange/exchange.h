// The exchange directory shared with the companion panel: where it lies,
// the names of its files, and the records the hook writes and reads there.
#ifndef WINHOOK_EXCHANGE_EXCHANGE_H_
#define WINHOOK_EXCHANGE_EXCHANGE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace winhook {

/// The exchange directory and the fixed paths inside it.
struct ExchangePaths {
  std::string dir;
  std::string pending;
  std::string decisions;
  std::string status;
  std::string session_allows;
  std::string alive;
  char separator = '/';
  /// A question-aware companion's paths, built on asking: the hook's
  /// start-up needs none of them unless a question is relayed.
  std::string questions() const;
  std::string answers() const;
  std::string answersAlive() const;
};

/// Joins two path elements with the given separator.
std::string joinPath(std::string_view dir, std::string_view name, char separator);

/// The exchange paths below home (".claude", "quillmoor"); a relative
/// directory when home is empty.
ExchangePaths exchangePaths(std::string_view home, char separator);

/// Creates the four subdirectories, ignoring failures.
void makeExchangeDirectories(const ExchangePaths& paths);

/// Creates the questions and answers folders, ignoring failures: only a
/// hook that relays a question does, so that a companion that knows
/// nothing of them never meets them.
void makeQuestionDirectories(const ExchangePaths& paths);

/// The exchange directory as one run uses it: each folder opened at its
/// first use and held from then on. The directory itself may be reached
/// through links (the user's own); a folder inside it that is a link or
/// no folder is refused, and everything in it then fails as if it could
/// not be used.
class Exchange {
 public:
  explicit Exchange(ExchangePaths paths);
  const ExchangePaths& paths() const { return paths_; }
  const platform::Folder& root() const { return folder(kRoot); }
  const platform::Folder& pending() const { return folder(kPending); }
  const platform::Folder& decisions() const { return folder(kDecisions); }
  const platform::Folder& status() const { return folder(kStatus); }
  const platform::Folder& sessionAllows() const { return folder(kSessionAllows); }
  const platform::Folder& questions() const { return folder(kQuestions); }
  const platform::Folder& answers() const { return folder(kAnswers); }
  /// Lets every folder go, so that its next use opens it again: a run
  /// that lasts sees a folder repaired or replaced since.
  void reopen();
  /// The path of every folder refused (a link or no folder in its place).
  std::vector<std::string> refusedFolders() const;

 private:
  enum Which {
    kRoot,
    kPending,
    kDecisions,
    kStatus,
    kSessionAllows,
    kQuestions,
    kAnswers,
    kFolderCount
  };
  const platform::Folder& folder(Which which) const;
  ExchangePaths paths_;
  mutable platform::Folder folders_[kFolderCount];
  mutable bool opened_[kFolderCount] = {};
};

/// Writes the file name in folder whole, by a temporary file in the
/// exchange directory renamed over it, so a reader meets the old bytes or
/// the new and two writers never mix; false when that failed (the target
/// is then as it was). With written, *written is the identity of the file
/// renamed in, taken before the rename (a file that cannot be examined is
/// not renamed in).
bool writeWhole(const Exchange& exchange, const platform::Folder& folder, std::string_view name,
                std::string_view bytes, platform::FileIdentity* written = nullptr);

/// True for the name of such a temporary file.
bool isTemporaryName(std::string_view name);

/// A temporary file older than this was left by a writer that was killed
/// between its write and its rename (a live one takes milliseconds).
constexpr int64_t kStaleTemporaryNs = int64_t{60} * 1'000'000'000;

/// True when the session identifier names exactly one ordinary file in a
/// subdirectory. With windows_names, names that Windows would treat as a
/// device, a stream or a different name are refused too.
bool usableFileName(std::string_view name, bool windows_names);

/// The name of a session's pending request file in the pending folder:
/// the session identifier and ".json".
std::string pendingFileName(std::string_view session);

/// The session whose pending request file is named file (a view into it),
/// or empty when file is no pending file's name.
std::string_view sessionOfPendingFile(std::string_view file);

/// A heartbeat at most this many seconds old is fresh.
constexpr int64_t kHeartbeatMaxAgeSeconds = 6;

/// A pending request whose file no hook has touched for this long (the hook
/// touches it every poll) has no hook waiting on it any more.
constexpr int64_t kStalePendingNs = 3'000'000'000;

/// The two-line status record: state and working directory, each ended by
/// one line feed.
std::string statusRecord(std::string_view state, std::string_view cwd);

/// The four-line status record: state, working directory, verb, detail.
std::string statusRecord(std::string_view state, std::string_view cwd, std::string_view verb,
                         std::string_view detail);

/// A status record as the companion reads it.
struct StatusRecord {
  std::string state, cwd, verb, detail;
};

/// The record's first four lines; missing ones read empty. A value that
/// held a line feed cannot be told from the next line.
StatusRecord parseStatusRecord(std::string_view text);

/// True when the heartbeat text is a signed 64-bit decimal (white space
/// around it allowed) no more than kHeartbeatMaxAgeSeconds older than
/// now_seconds.
bool heartbeatFresh(std::string_view text, int64_t now_seconds);

/// The most the hook reads of a file that is small by nature (heartbeat,
/// decision); a larger one counts as unreadable.
constexpr size_t kSmallFileLimit = 4096;

/// Reads a file of at most kSmallFileLimit bytes; false when it is larger
/// or cannot be read.
bool readSmallFile(const platform::Folder& folder, std::string_view name, std::string* out);

/// The most either side reads of a record that is small in practice (an
/// allow list, a status record); a larger one counts as unreadable, so a
/// link to an endless file cannot hold a run up.
constexpr size_t kRecordFileLimit = size_t{1} << 20;

/// Reads a file of at most kRecordFileLimit bytes; false when it is larger
/// or cannot be read.
bool readRecordFile(const platform::Folder& folder, std::string_view name, std::string* out);

/// True when the file can be read and has a line equal to text (an allow
/// list and one of its rules).
bool lineInFile(const platform::Folder& folder, std::string_view name, std::string_view text);

/// Appends the rule to an allow list as a line of its own; failure is not
/// reported.
void appendRule(const platform::Folder& folder, std::string_view name, std::string_view rule);

/// The heartbeat file's name in the exchange directory.
inline constexpr std::string_view kHeartbeatName = "alive";

/// True when the companion's heartbeat file is fresh at now_seconds.
bool companionAlive(const Exchange& exchange, int64_t now_seconds);

/// Writes now_seconds as the heartbeat, whole in one rename (companion
/// side); *written as writeWhole gives it.
bool writeHeartbeat(const Exchange& exchange, int64_t now_seconds,
                    platform::FileIdentity* written = nullptr);

/// The second heartbeat's name: a companion that answers questions and
/// plans keeps it fresh beside the first.
inline constexpr std::string_view kAnswersHeartbeatName = "answers-alive";

/// True when both heartbeats are fresh at now_seconds: a companion is
/// there and answers questions.
bool answeringCompanionAlive(const Exchange& exchange, int64_t now_seconds);

/// Writes now_seconds as the second heartbeat (companion side); *written
/// as writeWhole gives it.
bool writeAnswersHeartbeat(const Exchange& exchange, int64_t now_seconds,
                           platform::FileIdentity* written = nullptr);

/// The most the hook reads of an answer file; a larger one is no answer.
constexpr size_t kAnswerFileLimit = 16384;

/// Reads an answer file of at most kAnswerFileLimit bytes; false when it
/// is larger or cannot be read.
bool readAnswerFile(const platform::Folder& folder, std::string_view name, std::string* out);

/// Writes the answer object for a question or plan request, whole in one
/// rename (companion side); false when the id names no single file, the
/// text is over kAnswerFileLimit or the file could not be written.
bool writeAnswer(const Exchange& exchange, const std::string& request_id, std::string_view text);

/// The decision words a companion writes for a request: allow it once,
/// allow it and add its rule to the session allow list, deny it.
inline constexpr std::string_view kDecisionAllow = "allow";
inline constexpr std::string_view kDecisionAlways = "always";
inline constexpr std::string_view kDecisionDeny = "deny";

/// Every decision word, in the order the companion's help names them.
inline constexpr std::string_view kDecisionWords[] = {kDecisionAllow, kDecisionAlways,
                                                      kDecisionDeny};

/// True when word is one of the decision words (exact comparison).
bool isDecisionWord(std::string_view word);

/// Writes the decision word for a request, whole in one rename (companion
/// side); false when the id names no single file or the file could not be
/// written.
bool writeDecision(const Exchange& exchange, const std::string& request_id, std::string_view word);

/// The values of one pending permission request, as the hook writes them.
struct PendingRequestView {
  std::string_view CWD;
  std::string_view ID;
  std::string_view INPUT;  // the tool input's raw JSON text
  std::string_view RULE;
  std::string_view TOOL;
  int64_t TS;
};

/// The pending request as one compact JSON object, members sorted by name.
std::string pendingRecord(const PendingRequestView& request);

/// A pending request as the companion reads it back.
struct PendingRequest {
  std::string CWD;
  std::string ID;
  std::string INPUT;  // compact raw JSON text
  std::string RULE;
  std::string TOOL;
  int64_t TS = 0;
};

/// Parses a pending request's text; false when it is no JSON object.
/// The id member's name is matched in any letter case, as the hook does.
bool parsePendingRecord(std::string_view text, PendingRequest* out);

/// The "id" member (any letter case) of a pending request's text, or empty.
std::string pendingId(std::string_view text);

/// The "id" member (any letter case) of a pending request's first bytes:
/// of the whole text when complete, else of the members that end within
/// head; empty when there is none.
std::string pendingIdOfHead(std::string_view head, bool complete);

/// How much of a pending request is read first to find its id: the hook
/// writes it second, after the working directory.
constexpr size_t kPendingHeadBytes = 16384;

/// The "id" member of the pending request file, or empty. Reads the first
/// kPendingHeadBytes, and further only while the member is not found
/// (each read a few times the last), so a waiting hook can look every poll
/// whatever the size of the tool input; never more than max_size bytes: a
/// larger file is not the one the caller wrote.
std::string readPendingId(const platform::Folder& folder, std::string_view name, size_t max_size);

/// Reads at most limit bytes of one file's head into *out, as
/// Folder::readFileHead does; false when it cannot.
using ReadHead = std::function<bool(size_t limit, std::string* out, bool* complete)>;

/// readPendingId through read_head, for a reader of the folder's own.
std::string readPendingId(const ReadHead& read_head, size_t max_size);

}  // namespace winhook

#endif  // WINHOOK_EXCHANGE_EXCHANGE_H_
