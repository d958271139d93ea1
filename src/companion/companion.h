// The companion's side of the exchange directory, kept alike by both
// faces: one step of the loop that writes the heartbeat, looks at the
// sessions and removes the decisions nobody will read, each at its own
// pace. The terminal panel and the web panel each take the step on their
// own timer; the clocks are the caller's, so the pace is tested without
// waiting.
#ifndef WINHOOK_COMPANION_COMPANION_H_
#define WINHOOK_COMPANION_COMPANION_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "companion/quiet_sessions.h"
#include "companion/sessions.h"
#include "exchange/exchange.h"

namespace winhook::panel {

/// Decision files whose request is gone are removed after this long.
constexpr int64_t kOrphanDecisionNs = int64_t{5} * 1'000'000'000;

/// The sweep of those files runs this often.
constexpr int64_t kDecisionSweepMs = 2000;

/// How often every status record is examined with this many sessions
/// known: once a second, or less often when there are so many that doing
/// it costs more than a trifle (2 ms a session).
int64_t statusScanEveryMs(size_t sessions);

/// The heartbeats as this companion wrote them: the second of the last
/// beat, and each file as it was renamed in, so that it removes its own
/// and no other companion's.
struct Heartbeat {
  int64_t last_beat_s = 0;
  bool wrote_alive = false, wrote_answers_alive = false;  // the identities below hold
  platform::FileIdentity alive, answers_alive;
  bool alive_failed = false, answers_alive_failed = false;  // at the last beat
};

/// Writes both heartbeats (this companion answers questions and plans)
/// for now_s unless the last beat was that second already: once a second
/// however often it is called. False when it wrote and a heartbeat could
/// not be written (a folder in its place, a full disk).
bool beatWhenDue(const Exchange& exchange, int64_t now_s, Heartbeat* heartbeat);

/// What the last beat could not write, in words for either face; empty
/// when both were written.
std::string heartbeatFailureInWords(const Exchange& exchange, const Heartbeat& heartbeat);

/// Removes each heartbeat while it is still the file this companion
/// renamed in: a companion that has stopped must not look alive, or a hook
/// started right after would wait for a panel that is gone; and another
/// companion's heartbeat, written since, must stay, or that companion's
/// hooks would end their waits.
void leaveHeartbeatStale(const Exchange& exchange, const Heartbeat& heartbeat);

/// beatWhenDue for callers that keep only the second of the last beat.
bool beatWhenDue(const Exchange& exchange, int64_t now_s, int64_t* last_beat_s);

/// Removes both heartbeats whoever wrote them, another companion's too:
/// for callers that keep no Heartbeat.
void leaveHeartbeatStale(const Exchange& exchange);

/// What one step found.
struct CompanionLook {
  /// The sessions, valid until the next step.
  const std::vector<Session>& sessions;
  /// The refused folders in words as the last rescan found them; empty
  /// for none.
  const std::string& refused;
  bool changed;          // the sessions differ from the last step's
  bool refused_changed;  // the refused folders' words differ from the last step's
  /// The folder could not be read this time (out of memory on a huge
  /// file): the last look stands, and changed is false.
  bool failed;
  /// What the last beat could not write, in words (heartbeatFailureInWords);
  /// empty while the heartbeats are written.
  const std::string& heartbeat_failure;
  bool heartbeat_failure_changed;  // those words differ from the last step's
};

/// The exchange directory as a companion keeps it, one step at a time.
class CompanionLoop {
 public:
  /// Uses the exchange directory at paths; quiet is whether the sessions
  /// quiet for long are listed.
  CompanionLoop(ExchangePaths paths, QuietSessions quiet);
  ~CompanionLoop();
  CompanionLoop(const CompanionLoop&) = delete;
  CompanionLoop& operator=(const CompanionLoop&) = delete;

  /// One step, at now_ms on a clock that never jumps and now_ns on the
  /// wall clock: the heartbeat once a second; every status record looked
  /// at on the first step and then every statusScanEveryMs (the folders
  /// opened again each time, so that one put right, or replaced by a link,
  /// since shows as it is now); the pending requests every step; the
  /// sweep of orphaned decisions every kDecisionSweepMs. Whether a request
  /// is live goes by now_ms alone (see SessionSource::load); the wall
  /// clock writes the heartbeat, hides quiet sessions and, with now_ms,
  /// ages the decisions (OrphanSweep).
  CompanionLook tick(int64_t now_ms, int64_t now_ns);

  /// Removes the heartbeats this loop wrote, while they are still its own
  /// (leaveHeartbeatStale): the step to take when the companion stops.
  void leave() const;

  const Exchange& exchange() const { return exchange_; }
  /// The sessions as the last step found them (none before the first).
  const std::vector<Session>& sessions() const { return *sessions_; }
  /// The refused folders in words as the last rescan found them.
  const std::string& refused() const { return refused_; }
  /// What the last beat could not write, in words; empty when nothing.
  const std::string& heartbeatFailure() const { return heartbeat_failure_; }

 private:
  Exchange exchange_;
  SessionSource source_;
  OrphanSweep sweep_;
  QuietSessions quiet_;
  const std::vector<Session>* sessions_;
  std::string refused_;
  Heartbeat heartbeat_;
  std::string heartbeat_failure_;
  int64_t last_scan_ms_ = 0, last_sweep_ms_ = 0;
  bool scanned_ = false;
};

}  // namespace winhook::panel

#endif  // WINHOOK_COMPANION_COMPANION_H_
