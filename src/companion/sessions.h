// The exchange directory as the panel sees it: each session's status and
// open request, read again only where a file changed, and the removal of
// decisions nobody will read.
#ifndef WINHOOK_COMPANION_SESSIONS_H_
#define WINHOOK_COMPANION_SESSIONS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "companion/quiet_sessions.h"
#include "exchange/exchange.h"

namespace winhook::panel {

/// What a request asks for: a permission (in the pending folder), or, for
/// a companion that answers them, a question set or a plan (in the
/// questions folder).
enum class RequestKind { kPermission, kQuestions, kPlan };

/// What the panel knows of one session.
struct Session {
  std::string name;
  bool has_status = false;  // a status record exists
  StatusRecord status;
  int64_t status_ns = 0;     // when the status record was last written
  bool has_request = false;  // a live pending request
  /// Which folder the request is in and what it asks. A session waits on
  /// one request at a time; should it have a permission and a question
  /// open at once, the permission is shown first.
  RequestKind request_kind = RequestKind::kPermission;
  PendingRequest request;
  std::string request_problem;  // why the request's content is not shown
  /// The request file's size and hash (kRequestHashStart, requestHash)
  /// when it was read: what requestStillShown compares; -1 for none.
  int64_t request_size = -1;
  uint64_t request_hash = 0;
  /// Another session's request carries the same id: one of them is forged,
  /// and an answer would reach whichever hook waits for that id.
  bool shares_id = false;
};

/// The most the panel holds of all requests at once; a request that
/// would take it past this is shown by its size and first bytes, and
/// only denying or declining answers it.
constexpr int64_t kHeldRequestBytes = int64_t{64} << 20;

/// The hash a request's bytes are compared by (FNV-1a, 64 bits): start
/// from kRequestHashStart and give each piece in turn with the hash so
/// far. It tells a changed file from the one shown, not one made to match.
constexpr uint64_t kRequestHashStart = 14695981039346656037u;
uint64_t requestHash(uint64_t hash, std::string_view bytes);

/// What SessionSource reads of the exchange directory's folders: a seam,
/// so that a test can count what is opened.
class FolderReader {
 public:
  virtual ~FolderReader() = default;
  /// The folder's regular files with their size and time (Folder::list).
  virtual std::vector<platform::DirectoryEntry> list(const platform::Folder& folder) const;
  /// At most limit bytes of the file's head (Folder::readFileHead).
  virtual bool readFileHead(const platform::Folder& folder, std::string_view name, size_t limit,
                            std::string* out, bool* complete) const;
  /// The file whole, a piece at a time (Folder::readInPieces).
  virtual bool readInPieces(const platform::Folder& folder, std::string_view name,
                            const std::function<bool(std::string_view piece)>& take) const;
  /// Which file the name stands for, with its links (Folder::fileIdentity).
  virtual bool fileIdentity(const platform::Folder& folder, std::string_view name,
                            platform::FileIdentity* out) const;
};

/// How long each file of a folder has kept its modification time, on the
/// companion's own clock that never jumps. A file's time is set by the
/// clock of whoever wrote it (a hook in a container, across a mount, on
/// another machine), which may run behind or ahead of the companion's:
/// only whether it moves says anything.
class StillTimes {
 public:
  /// How long at now_ms the file name has kept the time mtime_ns: 0 when
  /// it moved since the last look or is seen for the first time. The file
  /// counts as seen in this look.
  int64_t stillFor(const std::string& name, int64_t mtime_ns, int64_t now_ms);
  /// Ends a look: the files not seen in it are forgotten.
  void endLook();

 private:
  struct Seen {
    int64_t mtime_ns = 0;
    int64_t since_ms = 0;  // when the time was first seen as it is
  };
  std::map<std::string, Seen> last_, next_;
};

/// The exchange directory as the panel sees it, read again only where a
/// file changed: a status record when its size or modification time
/// changed, a pending request when its size or the id at its head changed
/// (the waiting hook touches it every 300 ms, which changes neither).
class SessionSource {
 public:
  /// Reads through exchange, and reader when given; both must outlive it.
  /// It holds at most held_bytes of all requests at once.
  explicit SessionSource(const Exchange& exchange, const FolderReader* reader = nullptr,
                         int64_t held_bytes = kHeldRequestBytes);
  ~SessionSource();
  SessionSource(const SessionSource&) = delete;
  SessionSource& operator=(const SessionSource&) = delete;

  /// Every session with a status record or a live pending request, by
  /// name; with quiet kHidden, those whose status record is older than
  /// kQuietSessionNs at now_ns on the wall clock and that ask nothing are
  /// left out. A request is live while its file's modification time has
  /// moved within the last kStalePendingNs as seen at now_ms on a clock
  /// that never jumps (StillTimes; the first sight counts as a move). The
  /// status folder is looked at again only when rescan_status is set (the
  /// pending folder every time). *changed tells whether anything differs
  /// from the last load. The list stays valid until the next load.
  const std::vector<Session>& load(int64_t now_ms, int64_t now_ns, QuietSessions quiet,
                                   bool rescan_status, bool* changed = nullptr);
  /// load at now_ms from platform::monotonicMs().
  const std::vector<Session>& load(int64_t now_ns, QuietSessions quiet, bool rescan_status,
                                   bool* changed = nullptr);

 private:
  friend std::vector<Session> loadSessions(const Exchange& exchange, int64_t now_ns,
                                           QuietSessions quiet);
  struct Cache;
  const Exchange& exchange_;
  const FolderReader& reader_;
  std::unique_ptr<Cache> cache_;
};

/// Whether the session's pending file, read again now to its end and
/// past any cache, still has the size and hash it had when it was read
/// for s: what an allow is written for must be what was on the screen. The
/// file is hashed a piece at a time, never held whole.
bool requestStillShown(const Exchange& exchange, const Session& s);

/// The folders of the exchange directory that are refused, in words for
/// either face; empty when none is.
std::string refusedFoldersInWords(const Exchange& exchange);

/// One look at the exchange directory (see SessionSource::load). One look
/// sees no file's time move: a request counts as live while its time is
/// at most kStalePendingNs older than now_ns on the wall clock, which a
/// hook's clock behind the companion's defeats. A caller that looks again
/// and again keeps a SessionSource instead.
std::vector<Session> loadSessions(const Exchange& exchange, int64_t now_ns, QuietSessions quiet);

/// The removal of files nobody will read (sweepDecisions), run again and
/// again: a file also counts as old once its modification time has stood
/// still that long on the companion's own clock (StillTimes), so that one
/// whose time lies ahead of the companion's wall clock (written by a clock
/// that runs ahead) goes too.
class OrphanSweep {
 public:
  /// sweepDecisions at now_ns on the wall clock and now_ms on a clock
  /// that never jumps, a file's age the larger of the two.
  int run(const Exchange& exchange, const std::vector<Session>& sessions, int64_t now_ms,
          int64_t now_ns, int64_t min_age_ns);

 private:
  StillTimes decisions_, answers_, temporaries_;
};

/// Removes decision and answer files whose request is gone (no live
/// request names them) and that are older than min_age_ns, companion temporary
/// files left there older than that, and the temporary files of writers
/// killed before their rename (older than kStaleTemporaryNs); gives how
/// many it removed. Ages on the wall clock against the files' times.
int sweepDecisions(const Exchange& exchange, const std::vector<Session>& sessions, int64_t now_ns,
                   int64_t min_age_ns);

}  // namespace winhook::panel

#endif  // WINHOOK_COMPANION_SESSIONS_H_
