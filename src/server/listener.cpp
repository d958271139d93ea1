#include "server/listener.h"

#include <vector>

#include "platform/platform.h"

namespace winhook::panel::web {

std::unique_ptr<BasicAcceptor<tcp>> listenTcp(net::io_context& io, const tcp::endpoint& at,
                                              MakeConnection make, std::string* why) {
  auto a = std::make_unique<BasicAcceptor<tcp>>(io, std::move(make), false);
  if (!a->bind(at, why) || !a->listen(why)) return nullptr;
  return a;
}

void Server::run(WebApp* app) {
  app_ = app;
  for (size_t route = 0; route < acceptors_.size(); ++route) accept(route);
  tick();
  io_.run();
}

void Server::closed(AnyConnection* c) {
  connections_.remove_if([c](const std::weak_ptr<AnyConnection>& w) {
    auto p = w.lock();
    return !p || p.get() == c;
  });
}

void Server::streaming(AnyConnection* c) {
  std::vector<std::shared_ptr<AnyConnection>> older;
  for (const auto& w : connections_)
    if (auto other = w.lock();
        other && other.get() != c && other->streaming() && other->device() == c->device())
      older.push_back(other);
  // Closed after the look: a close leaves the list.
  for (const auto& other : older) other->close();
}

size_t Server::count(size_t route, bool unpaired_only) const {
  size_t n = 0;
  for (const auto& w : connections_)
    if (auto c = w.lock(); c && c->route == route && (!unpaired_only || !c->paired())) ++n;
  return n;
}

bool Server::dropOldestUnpaired(size_t route) {
  std::shared_ptr<AnyConnection> oldest;
  for (const auto& w : connections_)
    if (auto c = w.lock();
        c && c->route == route && !c->paired() && (!oldest || c->opened_ms < oldest->opened_ms))
      oldest = c;
  if (!oldest) return false;
  oldest->close();
  return true;
}

void Server::accept(size_t route) {
  acceptors_[route]->accept(
      this, [this, route](beast::error_code ec, const std::shared_ptr<AnyConnection>& c) {
        if (ec == net::error::operation_aborted) return;
        if (!ec) {
          c->route = route;
          c->local = acceptors_[route]->local();
          // Past the caps the oldest connection that has shown no token
          // makes room: idle sockets held open by anyone cannot keep a
          // paired page out. With none of those, the newcomer is refused.
          // Each place counts its own: on TCP any local user can fill the
          // caps, and must not push out the pages on the local socket.
          if ((count(route, false) >= kMaxConnections || count(route, true) >= kMaxUnpaired) &&
              !dropOldestUnpaired(route)) {
            c->close();
          } else {
            c->opened_ms = platform::monotonicMs();
            opened(c);
            c->start();
          }
        }
        accept(route);
      });
}

void Server::tick() {
  if (platform::stopRequested()) {
    stop();
    return;
  }
  const int64_t now_ms = platform::monotonicMs();
  app_->tick(now_ms, platform::unixNanoseconds());
  // A call can have made a new state too (a verdict looks at the folder
  // again): the streams follow every one.
  const bool changed = app_->generation() != sent_generation_;
  sent_generation_ = app_->generation();
  const bool keep_alive = now_ms - last_line_ms_ >= kKeepAliveMs;
  if (changed || keep_alive) last_line_ms_ = now_ms;
  // Copied first: a push that fails closes its connection, which leaves
  // the list.
  std::vector<std::shared_ptr<AnyConnection>> live;
  for (const auto& w : connections_)
    if (auto c = w.lock(); c && c->paired()) live.push_back(c);
  for (const auto& c : live) {
    // Revoked: its idle connections too, which would still count as
    // paired and keep newcomers out. Silent: a page that is there pings,
    // and one that has said nothing for so long is gone, however well its
    // lines still seem to be written.
    const bool revoked = !app_->paired(c->device());
    if (revoked || (c->streaming() && now_ms - heardFrom(c->device()) > silence_ms_)) {
      c->close();
    } else if (c->streaming() && (changed || keep_alive)) {
      c->push(changed ? app_->stateLine() : std::string("\n"));
    }
  }
  timer_.expires_after(kTick);
  timer_.async_wait([this](beast::error_code ec) {
    if (!ec) tick();
  });
}

int64_t Server::heardFrom(int device) const {
  auto it = heard_ms_.find(device);
  return it == heard_ms_.end() ? 0 : it->second;
}

void Server::stop() {
  for (const auto& a : acceptors_) a->close();
  std::vector<std::shared_ptr<AnyConnection>> all;
  for (const auto& w : connections_)
    if (auto c = w.lock()) all.push_back(c);
  for (const auto& c : all) c->close();
  io_.stop();
}

}  // namespace winhook::panel::web
