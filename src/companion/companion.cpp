#include "companion/companion.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace winhook::panel {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

const std::vector<Session> kNoSessions;

}  // namespace

int64_t statusScanEveryMs(size_t sessions) {
  return std::max<int64_t>(1000, 2 * static_cast<int64_t>(sessions));
}

bool beatWhenDue(const Exchange& exchange, int64_t now_s, Heartbeat* heartbeat) {
  if (now_s == heartbeat->last_beat_s) return true;
  // Both faces answer questions and plans: the second heartbeat says so.
  // A write that fails keeps what the last one renamed in: that file may
  // still be there, and is still this companion's to remove.
  platform::FileIdentity written;
  heartbeat->alive_failed = !writeHeartbeat(exchange, now_s, &written);
  if (!heartbeat->alive_failed) {
    heartbeat->alive = written;
    heartbeat->wrote_alive = true;
  }
  heartbeat->answers_alive_failed = !writeAnswersHeartbeat(exchange, now_s, &written);
  if (!heartbeat->answers_alive_failed) {
    heartbeat->answers_alive = written;
    heartbeat->wrote_answers_alive = true;
  }
  // Tried again at the next second, not sooner: a full disk fails the
  // same way at once.
  heartbeat->last_beat_s = now_s;
  return !heartbeat->alive_failed && !heartbeat->answers_alive_failed;
}

std::string heartbeatFailureInWords(const Exchange& exchange, const Heartbeat& heartbeat) {
  // Without the first heartbeat no hook relays anything; without the
  // second, questions and plans alone go to the host. Either way the
  // panel would look merely quiet, so it says so.
  if (heartbeat.alive_failed)
    return "the heartbeat cannot be written (" + exchange.paths().alive +
           "): hooks hand their requests to the host's own dialog";
  if (heartbeat.answers_alive_failed)
    return "the second heartbeat cannot be written (" + exchange.paths().answersAlive() +
           "): hooks hand their questions and plans to the host's own dialog";
  return std::string();
}

void leaveHeartbeatStale(const Exchange& exchange, const Heartbeat& heartbeat) {
  // Not by content: two companions write the same second. A heartbeat
  // another companion renamed in since is another file (or the same
  // number reused, at another time), and stays.
  const platform::Folder& root = exchange.root();
  if (heartbeat.wrote_answers_alive)
    root.removeFileIfSame(kAnswersHeartbeatName, heartbeat.answers_alive);
  if (heartbeat.wrote_alive) root.removeFileIfSame(kHeartbeatName, heartbeat.alive);
}

bool beatWhenDue(const Exchange& exchange, int64_t now_s, int64_t* last_beat_s) {
  Heartbeat heartbeat;
  heartbeat.last_beat_s = *last_beat_s;
  const bool written = beatWhenDue(exchange, now_s, &heartbeat);
  *last_beat_s = heartbeat.last_beat_s;
  return written;
}

void leaveHeartbeatStale(const Exchange& exchange) {
  exchange.root().removeFile(kAnswersHeartbeatName);
  exchange.root().removeFile(kHeartbeatName);
}

CompanionLoop::CompanionLoop(ExchangePaths paths, QuietSessions quiet)
    : exchange_(std::move(paths)), source_(exchange_), quiet_(quiet), sessions_(&kNoSessions) {}

CompanionLoop::~CompanionLoop() = default;

CompanionLook CompanionLoop::tick(int64_t now_ms, int64_t now_ns) {
  beatWhenDue(exchange_, now_ns / kNsPerSecond, &heartbeat_);
  std::string heartbeat_failure = heartbeatFailureInWords(exchange_, heartbeat_);
  const bool heartbeat_failure_changed = heartbeat_failure != heartbeat_failure_;
  if (heartbeat_failure_changed) heartbeat_failure_ = std::move(heartbeat_failure);
  const bool rescan = !scanned_ || now_ms - last_scan_ms_ >= statusScanEveryMs(sessions_->size());
  bool refused_changed = false;
  if (rescan) {
    scanned_ = true;
    last_scan_ms_ = now_ms;
    // Opened again each time: a folder put right (or replaced by a link)
    // since shows as it is now.
    exchange_.reopen();
    std::string refused = refusedFoldersInWords(exchange_);
    refused_changed = refused != refused_;
    refused_ = std::move(refused);
  }
  bool changed = false, failed = false;
  try {
    sessions_ = &source_.load(now_ms, now_ns, quiet_, rescan, &changed);
  } catch (const std::exception&) {
    // Out of memory on a huge file: the last look stands, and so does the
    // companion.
    changed = false;
    failed = true;
  }
  if (now_ms - last_sweep_ms_ >= kDecisionSweepMs) {
    sweep_.run(exchange_, *sessions_, now_ms, now_ns, kOrphanDecisionNs);
    last_sweep_ms_ = now_ms;
  }
  return CompanionLook{*sessions_,
                       refused_,
                       changed,
                       refused_changed,
                       failed,
                       heartbeat_failure_,
                       heartbeat_failure_changed};
}

void CompanionLoop::leave() const { leaveHeartbeatStale(exchange_, heartbeat_); }

}  // namespace winhook::panel
