#include "companion/sessions.h"

#include <algorithm>
#include <map>
#include <set>

#include "exchange/host_protocol.h"
#include "exchange/questions.h"
#include "platform/platform.h"
#include "text/common.h"

namespace winhook::panel {

namespace {

// How much of a request's head a request the panel does not hold shows.
constexpr size_t kShownHeadCodePoints = 160;

// A byte count in the words of the problem texts.
std::string bytesInWords(int64_t bytes) {
  if (bytes % (int64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// What a request of the questions folder asks. One the panel cannot show
// as a question set or a plan (no hook relays such a one; anyone who can
// write the folder can) gets *problem, and only declining answers it.
RequestKind questionKind(const PendingRequest& request, std::string* problem) {
  if (request.TOOL == kPlanTool) {
    Plan plan;
    if (problem->empty() && !parsePlan(request.INPUT, &plan))
      *problem = "a plan that cannot be shown: only rejecting answers it";
    return RequestKind::kPlan;
  }
  QuestionSet set;
  if (problem->empty() && (request.TOOL != kQuestionTool || !parseQuestionSet(request.INPUT, &set)))
    *problem = "questions that cannot be shown: only declining answers them";
  return RequestKind::kQuestions;
}

// The folders a sweep removes files from.
enum class Swept { kDecisions, kAnswers, kTemporaries };

// Removes the decision and answer files that no live request names and
// that old(which folder, the file, min_age_ns) takes for old, and the
// temporary files left by writers killed before their rename that
// old(kTemporaries, the file, kStaleTemporaryNs) does; gives how many. old
// sees every file it may remove, live or not.
template <typename Old>
int sweepWith(const Exchange& exchange, const std::vector<Session>& sessions, int64_t min_age_ns,
              Old old) {
  std::set<std::string> live;
  for (const Session& s : sessions)
    if (s.has_request) live.insert(s.request.ID);
  int removed = 0;
  const std::pair<Swept, const platform::Folder*> replies[] = {
      {Swept::kDecisions, &exchange.decisions()}, {Swept::kAnswers, &exchange.answers()}};
  for (const auto& [which, folder] : replies) {
    for (const platform::DirectoryEntry& file : folder->list()) {
      if (!old(which, file, min_age_ns) || live.count(file.name)) continue;
      folder->removeFile(file.name);
      ++removed;
    }
  }
  // A writer killed between its write and its rename leaves its temporary
  // file; nobody else knows it is there. One being written is younger than
  // a minute by far (each write moves its time).
  const platform::Folder& root = exchange.root();
  for (const platform::DirectoryEntry& file : root.list()) {
    if (!isTemporaryName(file.name) || !old(Swept::kTemporaries, file, kStaleTemporaryNs)) continue;
    root.removeFile(file.name);
    ++removed;
  }
  return removed;
}

}  // namespace

uint64_t requestHash(uint64_t hash, std::string_view bytes) {
  // FNV-1a: a change of any byte, or of their order, changes the hash but
  // by a chance of 2^-64. That is all it is for: the check before an allow
  // guards against a request that changed since it was shown, not against
  // one made to match (its writer could as well write it after the check;
  // the hook compares its own bytes before it answers).
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211u;
  }
  return hash;
}

std::vector<platform::DirectoryEntry> FolderReader::list(const platform::Folder& folder) const {
  return folder.list();
}

bool FolderReader::readInPieces(const platform::Folder& folder, std::string_view name,
                                const std::function<bool(std::string_view piece)>& take) const {
  return folder.readInPieces(name, take);
}

bool FolderReader::fileIdentity(const platform::Folder& folder, std::string_view name,
                                platform::FileIdentity* out) const {
  return folder.fileIdentity(name, out);
}

bool FolderReader::readFileHead(const platform::Folder& folder, std::string_view name, size_t limit,
                                std::string* out, bool* complete) const {
  return folder.readFileHead(name, limit, out, complete);
}

struct SessionSource::Cache {
  Cache(const FolderReader& r, int64_t cap) : reader(r), held_cap(cap) {}
  const FolderReader& reader;
  const int64_t held_cap;  // the most held of all requests at once
  struct Status {
    platform::FileInfo info;
    bool ok = false;
    StatusRecord record;
  };
  struct Request {
    int64_t size = -1;
    int64_t mtime_ns = 0;
    std::string head_id;
    std::string text;  // the whole file, when it fits in the head
    PendingRequest request;
    std::string problem;
    int64_t content_size = -1;  // the size and hash of the bytes read, when read
    uint64_t hash = 0;
    int64_t held = 0;       // the bytes this entry holds
    bool over_cap = false;  // not held: the others held too much then
  };
  std::map<std::string, Status> status;
  std::map<std::string, Request> pending;
  std::map<std::string, Request> questions;   // the same, of the questions folder
  StillTimes pending_still, questions_still;  // how long each request file kept its time
  int64_t pending_seen_ms = 0;                // when the request folders were last listed
  size_t request_files = 0;                   // how many request files they held then, live or not
  int64_t held = 0;                           // the bytes all request entries hold
  std::vector<Session> sessions;              // the list the last load gave
  bool built = false;
  // One look alone (loadSessions) sees no time move: it takes a request's
  // age from the wall clock instead.
  bool one_look = false;

  // The steps of a load, each described where it is defined.
  bool rescanStatus(const platform::Folder& dir);
  bool pendingDue(int64_t now_ms) const;
  bool live(const platform::DirectoryEntry& listed, int64_t now_ms, int64_t now_ns,
            StillTimes* still) const;
  bool lookAtPending(const platform::Folder& dir, int64_t now_ms, int64_t now_ns,
                     std::map<std::string, Request>* known, StillTimes* still);
  bool lookAtPendingFile(const platform::Folder& dir, const platform::DirectoryEntry& listed,
                         std::map<std::string, Request>* known,
                         std::map<std::string, Request>* seen);
  static bool sameWhole(const Request& entry, std::string_view text);
  void readContent(const platform::Folder& dir, const std::string& file, std::string head,
                   bool complete, Request* entry) const;
  bool readUnheld(const platform::Folder& dir, const std::string& file, Request* entry,
                  std::string* head) const;
  bool buildList(int64_t now_ns, QuietSessions quiet);
};

namespace {

const FolderReader kFolders;  // the folders as they are

}  // namespace

SessionSource::SessionSource(const Exchange& exchange, const FolderReader* reader,
                             int64_t held_bytes)
    : exchange_(exchange),
      reader_(reader ? *reader : kFolders),
      cache_(std::make_unique<Cache>(reader_, held_bytes)) {}

SessionSource::~SessionSource() = default;

// Every status record, each read again only when its size or time moved;
// true when one was read again, or one came or went.
bool SessionSource::Cache::rescanStatus(const platform::Folder& dir) {
  bool read_again = false;
  std::map<std::string, Status> seen;
  for (const platform::DirectoryEntry& file : reader.list(dir)) {
    const std::string& name = file.name;
    const platform::FileInfo& info = file.info;
    Status& entry = seen[name];
    auto old = status.find(name);
    if (old != status.end() && old->second.ok && old->second.info.size == info.size &&
        old->second.info.mtime_ns == info.mtime_ns) {
      entry = std::move(old->second);
      continue;
    }
    entry.info = info;
    read_again = true;
    std::string text;
    // An endless or huge file is no status record; the session still shows.
    bool complete = false;
    entry.ok = reader.readFileHead(dir, name, kRecordFileLimit, &text, &complete) && complete;
    entry.record = entry.ok ? parseStatusRecord(text) : StatusRecord{"(unreadable)", "", "", ""};
  }
  read_again |= seen.size() != status.size();
  status = std::move(seen);
  return read_again;
}

// Whether the pending folder is to be listed at now_ms.
bool SessionSource::Cache::pendingDue(int64_t now_ms) const {
  // Thousands of pending files are no workload a panel is for, but one
  // that can write the folder can leave them: past a few hundred, the
  // folder is listed less often, so that an idle panel stays idle.
  // Dead ones count too: each is listed and looked up all the same.
  const size_t files = request_files;
  const int64_t pending_every_ms = files > 500 ? static_cast<int64_t>(files) / 4 : 0;
  return !built || now_ms < pending_seen_ms || now_ms - pending_seen_ms >= pending_every_ms;
}

// Whether a hook still waits on the listed request file: it touches the
// file every 300 ms, so its time moves. The time comes from the writer's
// clock, which may run behind or ahead of this one; how long it has stood
// still on this panel's own clock is what tells.
bool SessionSource::Cache::live(const platform::DirectoryEntry& listed, int64_t now_ms,
                                int64_t now_ns, StillTimes* still) const {
  if (one_look) return now_ns - listed.info.mtime_ns <= kStalePendingNs;
  return still->stillFor(listed.name, listed.info.mtime_ns, now_ms) <= kStalePendingNs / 1'000'000;
}

// Every live request of a folder, *known the last look's and *still how
// long each file kept its time; true when one was read again, or one came
// or went.
bool SessionSource::Cache::lookAtPending(const platform::Folder& dir, int64_t now_ms,
                                         int64_t now_ns, std::map<std::string, Request>* known,
                                         StillTimes* still) {
  bool read_again = false;
  pending_seen_ms = now_ms;
  std::map<std::string, Request> seen;
  for (const platform::DirectoryEntry& listed : reader.list(dir)) {
    if (sessionOfPendingFile(listed.name).empty()) continue;
    ++request_files;
    if (!live(listed, now_ms, now_ns, still)) continue;
    read_again |= lookAtPendingFile(dir, listed, known, &seen);
  }
  still->endLook();
  // What is left of the last look is gone now.
  if (!known->empty()) read_again = true;
  for (const auto& [file, gone] : *known) held -= gone.held;
  *known = std::move(seen);
  return read_again;
}

// Whether text, a whole request file, is what entry was read from: by
// the bytes it keeps of a small one, by the hash of one it does not hold.
bool SessionSource::Cache::sameWhole(const Request& entry, std::string_view text) {
  if (!entry.text.empty()) return entry.text == text;
  return entry.content_size == static_cast<int64_t>(text.size()) &&
         entry.hash == requestHash(kRequestHashStart, text);
}

// Moves one pending file's entry from the last look into *seen, opening the
// file only where it may have changed and reading it whole only where it
// did; true when what the panel knows of it changed (one that cannot be
// read any more is left out).
bool SessionSource::Cache::lookAtPendingFile(const platform::Folder& dir,
                                             const platform::DirectoryEntry& listed,
                                             std::map<std::string, Request>* known,
                                             std::map<std::string, Request>* seen) {
  const std::string& file = listed.name;
  const platform::FileInfo& info = listed.info;
  // The last look's entry, taken out of the old map whole: nothing is
  // copied or allocated for a file that has not changed.
  auto node = known->extract(file);
  // One the others held too much for is read again once there is room.
  const bool room_now = !node.empty() && node.mapped().over_cap &&
                        node.mapped().size <= held_cap - (held - node.mapped().held);
  // Untouched since the last look (time and size as they were):
  // nothing to open. A waiting hook touches its file every 300 ms,
  // which changes the time only; that is read again below, and its
  // content only when the size or the id changed. A file whose time
  // never moves (one set in the future, say) costs next to nothing. A
  // time in whole seconds proves nothing: a file system that keeps no
  // more (an SFTP mount, where a remote hook's touch lands) gives two
  // writes in one second the same time.
  if (!node.empty() && !room_now && node.mapped().size == info.size &&
      node.mapped().mtime_ns == info.mtime_ns && info.mtime_ns % 1'000'000'000 != 0) {
    seen->insert(std::move(node));
    return false;
  }
  std::string head;
  bool complete = false;
  if (!reader.readFileHead(dir, file, kPendingHeadBytes, &head, &complete)) {
    if (!node.empty()) held -= node.mapped().held;
    return !node.empty();
  }
  std::string id = pendingIdOfHead(head, complete);
  // An id beyond the head (a long working directory) is looked for
  // further; a request without one is never taken as unchanged.
  if (id.empty() && !complete)
    id = readPendingId(
        [&](size_t limit, std::string* out, bool* whole) {
          return reader.readFileHead(dir, file, limit, out, whole);
        },
        static_cast<size_t>(held_cap));
  // A file that fits in the head is compared whole: a writer that swaps
  // in a text of the same size and id must not leave the old one shown.
  if (!node.empty() && !room_now && !id.empty() && node.mapped().size == info.size &&
      node.mapped().head_id == id && (!complete || sameWhole(node.mapped(), head))) {
    node.mapped().mtime_ns = info.mtime_ns;
    seen->insert(std::move(node));
    return false;
  }
  // What the last look held of it goes, whatever comes in its place.
  if (!node.empty()) held -= node.mapped().held;
  Request& entry = (*seen)[file];
  entry.size = info.size;
  entry.mtime_ns = info.mtime_ns;
  entry.head_id = id;
  if (complete) entry.text = head;
  readContent(dir, file, std::move(head), complete, &entry);
  held += entry.held;
  return true;
}

// The request of a changed file, whose first bytes are head (all of it
// when complete), into *entry: held whole while all requests together
// stay within held_cap, else by its size, hash and first bytes, which
// only a deny answers.
void SessionSource::Cache::readContent(const platform::Folder& dir, const std::string& file,
                                       std::string head, bool complete, Request* entry) const {
  entry->request = PendingRequest();
  entry->request.ID = entry->head_id;
  auto holds = [&] {
    const PendingRequest& q = entry->request;
    return static_cast<int64_t>(entry->text.size() + entry->problem.size() + q.CWD.size() +
                                q.ID.size() + q.INPUT.size() + q.RULE.size() + q.TOOL.size());
  };
  // Without an id nothing is shown, so nothing more is read.
  if (entry->head_id.empty() && !complete) {
    entry->held = holds();
    return;
  }
  // The hook writes each request under one name. A second name is
  // someone else's doing: the same bytes listed many times over, each
  // copy held, would fill the memory.
  platform::FileIdentity identity;
  const bool linked = reader.fileIdentity(dir, file, &identity) && identity.links > 1;
  const int64_t room = held_cap - held;
  if (!linked && entry->size <= room) {
    std::string text;
    if (complete) {
      text = std::move(head);
    } else if (!reader.readFileHead(dir, file, static_cast<size_t>(room), &text, &complete)) {
      complete = false;
    }
    if (complete) {
      entry->content_size = static_cast<int64_t>(text.size());
      entry->hash = requestHash(kRequestHashStart, text);
    }
    if (!complete || !parsePendingRecord(text, &entry->request)) {
      entry->request = PendingRequest();
      entry->request.ID = entry->head_id;
      entry->problem = "a request of " + std::to_string(entry->size) +
                       " bytes that cannot be read or shown: [d] denies it";
    }
    entry->held = holds();
    return;
  }
  // Not held: known by its size and hash alone, a small one too (it is
  // compared by its hash from now on).
  entry->text.clear();
  std::string first;
  if (complete) {
    entry->content_size = static_cast<int64_t>(head.size());
    entry->hash = requestHash(kRequestHashStart, head);
    first = std::move(head);
  }
  if (!complete && !readUnheld(dir, file, entry, &first)) {
    entry->problem = "a request of " + std::to_string(entry->size) +
                     " bytes that cannot be read or shown: [d] denies it";
  } else if (linked) {
    entry->problem =
        "a request file with a second name (a hard link, which no hook makes): [d] denies it";
  } else {
    entry->over_cap = true;
    entry->problem = "a request of " + std::to_string(entry->content_size) + " bytes, past the " +
                     bytesInWords(held_cap) +
                     " the panel holds of all requests at once: [d] denies it; it begins " +
                     std::string(cutCodePoints(first, kShownHeadCodePoints));
  }
  entry->held = holds();
}

// A request not held: its size and hash, read to its end a piece at a
// time, and *head its first bytes; false when it cannot be read.
bool SessionSource::Cache::readUnheld(const platform::Folder& dir, const std::string& file,
                                      Request* entry, std::string* head) const {
  int64_t size = 0;
  uint64_t hash = kRequestHashStart;
  head->clear();
  const bool read = reader.readInPieces(dir, file, [&](std::string_view piece) {
    if (head->size() < kPendingHeadBytes)
      head->append(piece.substr(0, kPendingHeadBytes - head->size()));
    hash = requestHash(hash, piece);
    size += static_cast<int64_t>(piece.size());
    return true;
  });
  if (!read) return false;
  entry->content_size = size;
  entry->hash = hash;
  return true;
}

// The sessions by name, from the status records (those quiet too long left
// out with kHidden) and the requests that carry an id; true when the list
// names other sessions, or other ones asking, than the last did.
bool SessionSource::Cache::buildList(int64_t now_ns, QuietSessions quiet) {
  std::map<std::string, Session> by_name;
  for (const auto& [name, entry] : status) {
    if (quiet == QuietSessions::kHidden && now_ns - entry.info.mtime_ns > kQuietSessionNs) continue;
    Session& s = by_name[name];
    s.name = name;
    s.has_status = true;
    s.status = entry.record;
    s.status_ns = entry.info.mtime_ns;
  }
  // A session shows one request: its permission first, then its question
  // set or plan.
  auto take = [&by_name](const std::string& file, const Request& entry) -> Session* {
    if (entry.request.ID.empty()) return nullptr;
    std::string name(sessionOfPendingFile(file));
    Session& s = by_name[name];
    if (s.has_request) return nullptr;
    s.name = name;
    s.has_request = true;
    s.request = entry.request;
    s.request_problem = entry.problem;
    s.request_size = entry.content_size;
    s.request_hash = entry.hash;
    return &s;
  };
  for (const auto& [file, entry] : pending) take(file, entry);
  for (const auto& [file, entry] : questions)
    if (Session* s = take(file, entry))
      s->request_kind = questionKind(s->request, &s->request_problem);
  std::vector<Session> out;
  out.reserve(by_name.size());
  std::map<std::string, int> ids;
  for (auto& [name, s] : by_name) {
    if (s.has_request) ++ids[s.request.ID];
    out.push_back(std::move(s));
  }
  for (Session& s : out) s.shares_id = s.has_request && ids[s.request.ID] > 1;
  // A session that went quiet or came back changes the list too.
  auto same_session = [](const Session& a, const Session& b) {
    return a.name == b.name && a.has_request == b.has_request && a.request_kind == b.request_kind;
  };
  const bool differs =
      !std::equal(out.begin(), out.end(), sessions.begin(), sessions.end(), same_session);
  sessions = std::move(out);
  built = true;
  return differs;
}

const std::vector<Session>& SessionSource::load(int64_t now_ns, QuietSessions quiet,
                                                bool rescan_status, bool* changed) {
  return load(platform::monotonicMs(), now_ns, quiet, rescan_status, changed);
}

const std::vector<Session>& SessionSource::load(int64_t now_ms, int64_t now_ns, QuietSessions quiet,
                                                bool rescan_status, bool* changed) {
  bool read_again = false;
  Cache& c = *cache_;
  if (rescan_status) read_again |= c.rescanStatus(exchange_.status());
  if (c.pendingDue(now_ms)) {
    c.request_files = 0;
    read_again |=
        c.lookAtPending(exchange_.pending(), now_ms, now_ns, &c.pending, &c.pending_still);
    read_again |=
        c.lookAtPending(exchange_.questions(), now_ms, now_ns, &c.questions, &c.questions_still);
  }
  if (changed) *changed = read_again;
  // Nothing new: the last list stands, and costs nothing to give again.
  if (!read_again && !rescan_status && cache_->built) return cache_->sessions;
  if (cache_->buildList(now_ns, quiet) && changed) *changed = true;
  return cache_->sessions;
}

bool requestStillShown(const Exchange& exchange, const Session& s) {
  // Hashed as it is read, never held: the request may be as large as all
  // the panel holds, and the press must not hold a second copy.
  if (s.request_size < 0) return false;
  const platform::Folder& folder =
      s.request_kind == RequestKind::kPermission ? exchange.pending() : exchange.questions();
  int64_t size = 0;
  uint64_t hash = kRequestHashStart;
  return folder.readInPieces(pendingFileName(s.name),
                             [&](std::string_view piece) {
                               size += static_cast<int64_t>(piece.size());
                               hash = requestHash(hash, piece);
                               return size <= s.request_size;
                             }) &&
         size == s.request_size && hash == s.request_hash;
}

std::string refusedFoldersInWords(const Exchange& exchange) {
  std::string words;
  for (const std::string& path : exchange.refusedFolders()) {
    if (!words.empty()) words += "; ";
    words += path;
  }
  if (words.empty()) return words;
  return "refused: " + words +
         " (a link or no folder: nothing is read, written or removed through it, and the "
         "hooks do not use it either)";
}

std::vector<Session> loadSessions(const Exchange& exchange, int64_t now_ns, QuietSessions quiet) {
  SessionSource source(exchange);
  source.cache_->one_look = true;
  return source.load(0, now_ns, quiet, true);
}

int64_t StillTimes::stillFor(const std::string& name, int64_t mtime_ns, int64_t now_ms) {
  // Taken out of the last look whole and put into this one: nothing is
  // allocated for a file seen before.
  auto node = last_.extract(name);
  if (node.empty()) {
    next_.emplace(name, Seen{mtime_ns, now_ms});
    return 0;
  }
  Seen& seen = node.mapped();
  if (seen.mtime_ns != mtime_ns) seen = Seen{mtime_ns, now_ms};
  const int64_t still = now_ms - seen.since_ms;
  next_.insert(std::move(node));
  return still;
}

void StillTimes::endLook() {
  last_ = std::move(next_);
  next_.clear();
}

int OrphanSweep::run(const Exchange& exchange, const std::vector<Session>& sessions, int64_t now_ms,
                     int64_t now_ns, int64_t min_age_ns) {
  const int removed = sweepWith(
      exchange, sessions, min_age_ns,
      [&](Swept which, const platform::DirectoryEntry& file, int64_t age_ns) {
        // A time behind the wall clock is the file's age, as for one sweep
        // (a decision from a clock behind this one looks old at once; it
        // is kept all the same while its request is live, and a hook reads
        // its decision within a poll). A time ahead of it never grows old
        // that way: how long it has stood still here counts too.
        StillTimes& still = which == Swept::kDecisions ? decisions_
                            : which == Swept::kAnswers ? answers_
                                                       : temporaries_;
        const int64_t still_ns = still.stillFor(file.name, file.info.mtime_ns, now_ms) * 1'000'000;
        return now_ns - file.info.mtime_ns >= age_ns || still_ns >= age_ns;
      });
  decisions_.endLook();
  answers_.endLook();
  temporaries_.endLook();
  return removed;
}

int sweepDecisions(const Exchange& exchange, const std::vector<Session>& sessions, int64_t now_ns,
                   int64_t min_age_ns) {
  return sweepWith(exchange, sessions, min_age_ns,
                   [&](Swept, const platform::DirectoryEntry& file, int64_t age_ns) {
                     return now_ns - file.info.mtime_ns >= age_ns;
                   });
}

}  // namespace winhook::panel
