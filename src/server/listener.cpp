#include "server/listener.h"

#include <vector>

#include "platform/platform.h"

namespace winhook::panel::web {

bool Server::listen(const tcp::endpoint& at, std::string* why) {
  beast::error_code ec;
  acceptor_.open(at.protocol(), ec);
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(at, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    *why = ec.message();
    return false;
  }
  return true;
}

uint16_t Server::port() const {
  beast::error_code ec;
  return acceptor_.local_endpoint(ec).port();
}

void Server::run(WebApp* app) {
  app_ = app;
  accept();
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

size_t Server::unpaired() const {
  size_t n = 0;
  for (const auto& w : connections_)
    if (auto c = w.lock(); c && !c->paired()) ++n;
  return n;
}

bool Server::dropOldestUnpaired() {
  std::shared_ptr<AnyConnection> oldest;
  for (const auto& w : connections_)
    if (auto c = w.lock(); c && !c->paired() && (!oldest || c->opened_ms < oldest->opened_ms))
      oldest = c;
  if (!oldest) return false;
  oldest->close();
  return true;
}

void Server::accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (!ec) {
      // Past the caps the oldest connection that has shown no token
      // makes room: idle sockets held open by anyone cannot keep a
      // paired page out. With none of those, the newcomer is refused.
      if ((connections_.size() >= kMaxConnections || unpaired() >= kMaxUnpaired) &&
          !dropOldestUnpaired()) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        std::shared_ptr<AnyConnection> c = make_(this, std::move(socket));
        c->opened_ms = platform::monotonicMs();
        opened(c);
        c->start();
      }
    }
    accept();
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
    if (!app_->paired(c->device())) {
      // Revoked: its idle connections too, which would still count as
      // paired and keep newcomers out.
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

void Server::stop() {
  beast::error_code ignored;
  acceptor_.close(ignored);
  std::vector<std::shared_ptr<AnyConnection>> all;
  for (const auto& w : connections_)
    if (auto c = w.lock()) all.push_back(c);
  for (const auto& c : all) c->close();
  io_.stop();
}

}  // namespace winhook::panel::web
