// The exchange directory as the panel sees it: each session's status and
// open request, read again only where a file changed, and the removal of
// decisions nobody will read.
#ifndef WINHOOK_COMPANION_SESSIONS_H_
#define WINHOOK_COMPANION_SESSIONS_H_

#include <cstdint>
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
  /// Another session's request carries the same id: one of them is forged,
  /// and an answer would reach whichever hook waits for that id.
  bool shares_id = false;
};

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
};

/// The exchange directory as the panel sees it, read again only where a
/// file changed: a status record when its size or modification time
/// changed, a pending request when its size or the id at its head changed
/// (the waiting hook touches it every 300 ms, which changes neither).
class SessionSource {
 public:
  /// Reads through exchange, and reader when given; both must outlive it.
  explicit SessionSource(const Exchange& exchange, const FolderReader* reader = nullptr);
  ~SessionSource();
  SessionSource(const SessionSource&) = delete;
  SessionSource& operator=(const SessionSource&) = delete;

  /// Every session with a status record or a live pending request, by
  /// name; with quiet kHidden, those quiet for kQuietSessionNs and asking
  /// nothing are left out. The status folder is looked at again only when
  /// rescan_status is set (the pending folder every time). *changed tells
  /// whether anything differs from the last load.
  /// The list stays valid until the next load.
  const std::vector<Session>& load(int64_t now_ns, QuietSessions quiet, bool rescan_status,
                                   bool* changed = nullptr);

 private:
  struct Cache;
  const Exchange& exchange_;
  const FolderReader& reader_;
  std::unique_ptr<Cache> cache_;
};

/// Whether the session's pending file, read whole again now and past any
/// cache, still holds the request as s shows it: what an allow is written
/// for must be what was on the screen.
bool requestStillShown(const Exchange& exchange, const Session& s);

/// The folders of the exchange directory that are refused, in words for
/// either face; empty when none is.
std::string refusedFoldersInWords(const Exchange& exchange);

/// One look at the exchange directory (see SessionSource::load).
std::vector<Session> loadSessions(const Exchange& exchange, int64_t now_ns, QuietSessions quiet);

/// Removes decision and answer files whose request is gone (no live
/// request names them) and that are older than min_age_ns, companion temporary
/// files left there older than that, and the temporary files of writers
/// killed before their rename (older than kStaleTemporaryNs); gives how
/// many it removed.
int sweepDecisions(const Exchange& exchange, const std::vector<Session>& sessions, int64_t now_ns,
                   int64_t min_age_ns);

}  // namespace winhook::panel

#endif  // WINHOOK_COMPANION_SESSIONS_H_
