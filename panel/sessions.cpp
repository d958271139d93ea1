#include "sessions.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform.h"

namespace winhook::panel {

namespace {

char sep() { return platform::pathSeparator(); }

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The most the panel reads of one pending request; a larger one is listed
// by its id and size only, and can only be denied.
constexpr int64_t kMaxShownRequestBytes = int64_t{64} << 20;

}  // namespace

struct SessionSource::Cache {
  struct Status {
    platform::FileInfo info;
    bool ok = false;
    StatusRecord record;
  };
  struct Request {
    int64_t size = -1;
    int64_t mtime_ns = 0;
    std::string head_id;
    PendingRequest request;
    std::string problem;
  };
  std::map<std::string, Status> status;
  std::map<std::string, Request> pending;
  int64_t pending_seen_ns = 0;    // when the pending folder was last listed
  std::vector<Session> sessions;  // the list the last load gave
  bool built = false;
};

SessionSource::SessionSource(ExchangePaths paths)
    : paths_(std::move(paths)), cache_(std::make_unique<Cache>()) {}

SessionSource::~SessionSource() = default;

const std::vector<Session>& SessionSource::load(int64_t now_ns, QuietSessions quiet,
                                                bool rescan_status, bool* changed) {
  bool read_again = false;
  if (rescan_status) {
    std::map<std::string, Cache::Status> seen;
    for (const platform::DirectoryEntry& file : platform::listDirectoryWithInfo(paths_.status)) {
      const std::string& name = file.name;
      const platform::FileInfo& info = file.info;
      Cache::Status& entry = seen[name];
      auto old = cache_->status.find(name);
      if (old != cache_->status.end() && old->second.ok && old->second.info.size == info.size &&
          old->second.info.mtime_ns == info.mtime_ns) {
        entry = std::move(old->second);
        continue;
      }
      entry.info = info;
      read_again = true;
      std::string text;
      // An endless or huge file is no status record; the session still shows.
      entry.ok = readRecordFile(joinPath(paths_.status, name, sep()), &text);
      entry.record = entry.ok ? parseStatusRecord(text) : StatusRecord{"(unreadable)", "", "", ""};
    }
    read_again |= seen.size() != cache_->status.size();
    cache_->status = std::move(seen);
  }
  // Thousands of pending files are no workload a panel is for, but one
  // that can write the folder can leave them: past a few hundred, the
  // folder is listed less often, so that an idle panel stays idle.
  const int64_t pending_every_ns =
      cache_->pending.size() > 500 ? static_cast<int64_t>(cache_->pending.size()) * 250'000 : 0;
  // A clock set back counts as time gone by: the folder is listed again.
  const bool look_at_pending = !cache_->built || now_ns < cache_->pending_seen_ns ||
                               now_ns - cache_->pending_seen_ns >= pending_every_ns;
  if (look_at_pending) {
    cache_->pending_seen_ns = now_ns;
    std::map<std::string, Cache::Request> seen;
    for (const platform::DirectoryEntry& listed : platform::listDirectoryWithInfo(paths_.pending)) {
      const std::string& file = listed.name;
      const platform::FileInfo& info = listed.info;
      if (!endsWith(file, ".json") || now_ns - info.mtime_ns > kStalePendingNs) continue;
      // The last look's entry, taken out of the old map whole: nothing is
      // copied or allocated for a file that has not changed.
      auto node = cache_->pending.extract(file);
      // Untouched since the last look (time and size as they were):
      // nothing to open. A waiting hook touches its file every 300 ms,
      // which changes the time only; that is read again below, and its
      // content only when the size or the id changed. A file whose time
      // never moves (one set in the future, say) costs next to nothing. A
      // time in whole seconds proves nothing: a file system that keeps no
      // more (an SFTP mount, where a remote hook's touch lands) gives two
      // writes in one second the same time.
      if (!node.empty() && node.mapped().size == info.size &&
          node.mapped().mtime_ns == info.mtime_ns && info.mtime_ns % 1'000'000'000 != 0) {
        seen.insert(std::move(node));
        continue;
      }
      const std::string path = joinPath(paths_.pending, file, sep());
      std::string head;
      bool complete = false;
      if (!platform::readFileHead(path, kPendingHeadBytes, &head, &complete)) {
        if (!node.empty()) read_again = true;
        continue;
      }
      std::string id = pendingIdOfHead(head, complete);
      // An id beyond the head (a long working directory) is looked for
      // further; a request without one is never taken as unchanged.
      if (id.empty() && !complete) id = readPendingId(path, kMaxShownRequestBytes);
      if (!node.empty() && !id.empty() && node.mapped().size == info.size &&
          node.mapped().head_id == id) {
        node.mapped().mtime_ns = info.mtime_ns;
        seen.insert(std::move(node));
        continue;
      }
      read_again = true;
      Cache::Request& entry = seen[file];
      entry.size = info.size;
      entry.mtime_ns = info.mtime_ns;
      entry.head_id = id;
      std::string text;
      bool whole = complete;
      if (complete) {
        text = std::move(head);
      } else if (info.size <= kMaxShownRequestBytes) {
        whole = platform::readFileHead(path, static_cast<size_t>(kMaxShownRequestBytes), &text,
                                       &complete) &&
                complete;
      }
      if (!whole || !parsePendingRecord(text, &entry.request)) {
        entry.request = PendingRequest();
        entry.request.ID = id;
        entry.problem = "a request of " + std::to_string(info.size) +
                        " bytes that cannot be read or shown: [d] denies it";
      }
    }
    // What is left of the last look is gone now.
    if (!cache_->pending.empty()) read_again = true;
    cache_->pending = std::move(seen);
  }
  if (changed) *changed = read_again;
  // Nothing new: the last list stands, and costs nothing to give again.
  if (!read_again && !rescan_status && cache_->built) return cache_->sessions;

  std::map<std::string, Session> sessions;
  for (const auto& [name, entry] : cache_->status) {
    if (quiet == QuietSessions::kHidden && now_ns - entry.info.mtime_ns > kQuietSessionNs) continue;
    Session& s = sessions[name];
    s.name = name;
    s.has_status = true;
    s.status = entry.record;
  }
  for (const auto& [file, entry] : cache_->pending) {
    if (entry.request.ID.empty()) continue;
    std::string name = file.substr(0, file.size() - 5);
    Session& s = sessions[name];
    s.name = name;
    s.has_request = true;
    s.request = entry.request;
    s.request_problem = entry.problem;
  }
  std::vector<Session> out;
  out.reserve(sessions.size());
  std::map<std::string, int> ids;
  for (auto& [name, s] : sessions) {
    if (s.has_request) ++ids[s.request.ID];
    out.push_back(std::move(s));
  }
  for (Session& s : out) s.shares_id = s.has_request && ids[s.request.ID] > 1;
  // A session that went quiet or came back changes the list too.
  auto same_session = [](const Session& a, const Session& b) {
    return a.name == b.name && a.has_request == b.has_request;
  };
  if (changed && !std::equal(out.begin(), out.end(), cache_->sessions.begin(),
                             cache_->sessions.end(), same_session))
    *changed = true;
  cache_->sessions = std::move(out);
  cache_->built = true;
  return cache_->sessions;
}

std::vector<Session> loadSessions(const ExchangePaths& paths, int64_t now_ns, QuietSessions quiet) {
  SessionSource source(paths);
  return source.load(now_ns, quiet, true);
}

int sweepDecisions(const ExchangePaths& paths, const std::vector<Session>& sessions, int64_t now_ns,
                   int64_t min_age_ns) {
  std::set<std::string> live;
  for (const Session& s : sessions)
    if (s.has_request) live.insert(s.request.ID);
  int removed = 0;
  for (const platform::DirectoryEntry& file : platform::listDirectoryWithInfo(paths.decisions)) {
    if (live.count(file.name) || now_ns - file.info.mtime_ns < min_age_ns) continue;
    platform::removeFile(joinPath(paths.decisions, file.name, sep()));
    ++removed;
  }
  return removed;
}

}  // namespace winhook::panel
