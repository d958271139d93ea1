// The web panel's listener: accepts connections within the caps, looks at
// the exchange directory on a tick and carries each new state to every
// live stream. What a connection does with its bytes is connection.h's.
#ifndef WINHOOK_SERVER_LISTENER_H_
#define WINHOOK_SERVER_LISTENER_H_

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/entry.h"
#include "web/web_app.h"

namespace winhook::panel::web {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// Every connection at once, and those of clients that have not shown a
// device token yet (a page loading its files, or anyone else), at each
// place the server listens.
constexpr size_t kMaxConnections = 32;
constexpr size_t kMaxUnpaired = 8;
// A request must arrive whole within this (a slow sender is cut off), and
// so must the next one on a kept-alive connection; sooner from a client
// that has shown no token yet.
constexpr auto kRequestTime = std::chrono::seconds(10);
constexpr auto kUnpairedRequestTime = std::chrono::seconds(3);
// A write that takes longer means a client that stopped reading.
constexpr auto kWriteTime = std::chrono::seconds(20);
// A stream whose device has sent nothing (no call, not the page's ping)
// for this long is closed: a write to a peer that has vanished sits in
// the kernel's buffer for minutes and fails no sooner, so only silence
// shows it. The page pings far more often than this.
constexpr int64_t kStreamSilenceMs = 45000;
constexpr size_t kMaxHeaderBytes = 8192;
// How often the exchange directory is looked at, and how often an idle
// stream carries a line of its own so that no proxy or browser times it out.
constexpr auto kTick = std::chrono::milliseconds(250);
constexpr int64_t kKeepAliveMs = 15000;

// What the server keeps of a connection, whatever it runs over.
class AnyConnection {
 public:
  virtual ~AnyConnection() = default;
  virtual void start() = 0;
  // Sends a line to a live stream; ignored for any other connection.
  virtual void push(const std::string& line) = 0;
  virtual void close() = 0;
  virtual bool streaming() const = 0;
  virtual int device() const = 0;
  bool paired() const { return device() != 0; }
  int64_t opened_ms = 0;  // when it was accepted
  size_t route = 0;       // which of the server's acceptors took it
  bool local = false;     // it came over the local socket
};

class Server;
// Makes the connection for an accepted socket.
using MakeConnection = std::function<std::shared_ptr<AnyConnection>(Server*, tcp::socket)>;
using AcceptDone = std::function<void(beast::error_code, std::shared_ptr<AnyConnection>)>;

/// One place the server listens at: a TCP port or a local socket.
class Acceptor {
 public:
  virtual ~Acceptor() = default;
  /// Accepts one connection and gives it to done, made but not started
  /// (or an error and nullptr).
  virtual void accept(Server* server, AcceptDone done) = 0;
  /// Stops accepting: a pending accept ends with operation_aborted.
  virtual void close() = 0;
  /// True for the local socket, which only this user can reach.
  virtual bool local() const = 0;
};

/// An acceptor over any stream protocol, its connections made by make.
template <class Protocol>
class BasicAcceptor : public Acceptor {
 public:
  using Make = std::function<std::shared_ptr<AnyConnection>(Server*, typename Protocol::socket)>;
  BasicAcceptor(net::io_context& io, Make make, bool is_local)
      : acceptor_(io), make_(std::move(make)), local_(is_local) {}
  /// Opens and binds at the endpoint; false, with *why, when not.
  bool bind(const typename Protocol::endpoint& at, std::string* why) {
    beast::error_code ec;
    acceptor_.open(at.protocol(), ec);
    if (!ec && !local_) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(at, ec);
    if (ec) *why = ec.message();
    return !ec;
  }
  /// Listens where bind bound it (a local socket's mode is checked
  /// between the two); false, with *why, when not.
  bool listen(std::string* why) {
    beast::error_code ec;
    acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) *why = ec.message();
    return !ec;
  }
  /// Where it listens (the system's port for port 0).
  typename Protocol::endpoint endpoint() const {
    beast::error_code ec;
    return acceptor_.local_endpoint(ec);
  }
  void accept(Server* server, AcceptDone done) override {
    acceptor_.async_accept(
        [this, server, done](beast::error_code ec, typename Protocol::socket socket) {
          done(ec, ec ? nullptr : make_(server, std::move(socket)));
        });
  }
  void close() override {
    beast::error_code ignored;
    acceptor_.close(ignored);
  }
  bool local() const override { return local_; }

 private:
  typename Protocol::acceptor acceptor_;
  Make make_;
  bool local_;
};

/// Listens at a TCP endpoint; nullptr, with *why, when it cannot.
std::unique_ptr<BasicAcceptor<tcp>> listenTcp(net::io_context& io, const tcp::endpoint& at,
                                              MakeConnection make, std::string* why);

/// The listener: its acceptors and the tick, on the caller's io_context.
class Server {
 public:
  /// silence_ms: how long a stream may go without a word from its device
  /// (kStreamSilenceMs; less only for the process tests).
  Server(net::io_context& io, int64_t silence_ms) : io_(io), timer_(io), silence_ms_(silence_ms) {}

  /// Accepts at a, too. Each acceptor's connections are counted against
  /// the caps apart, so a flood at one never makes another's drop.
  void add(std::unique_ptr<Acceptor> a) { acceptors_.push_back(std::move(a)); }
  /// Accepts and ticks until a stop request; app serves every request.
  void run(WebApp* app);
  /// Something came from the device (a call, a ping, a stream asked for):
  /// its stream is not silent.
  void heard(int device, int64_t now_ms) { heard_ms_[device] = now_ms; }

  /// The app the connections hand their requests to.
  WebApp& app() { return *app_; }
  /// A connection joins the list that the caps count and the tick feeds.
  void opened(const std::shared_ptr<AnyConnection>& c) { connections_.push_back(c); }
  /// A connection leaves it (and any that has gone meanwhile).
  void closed(AnyConnection* c);
  /// A connection has started its device's stream: an older stream of the
  /// same device (a page reloaded, a phone that reconnected while its old
  /// connection hangs in the network) is closed, so that a device holds
  /// one stream and the dead ones do not fill the caps.
  void streaming(AnyConnection* c);

 private:
  size_t count(size_t route, bool unpaired_only) const;
  int64_t heardFrom(int device) const;
  bool dropOldestUnpaired(size_t route);
  void accept(size_t route);
  void tick();
  void stop();

  net::io_context& io_;
  WebApp* app_ = nullptr;
  std::vector<std::unique_ptr<Acceptor>> acceptors_;
  net::steady_timer timer_;
  int64_t silence_ms_;
  std::map<int, int64_t> heard_ms_;  // device: when anything last came from it
  std::list<std::weak_ptr<AnyConnection>> connections_;
  int64_t last_line_ms_ = 0;
  uint64_t sent_generation_ = 0;
};

// The SSH command that forwards the default port here from another
// machine, as the messages that suggest it write it.
inline std::string sshForward() {
  const std::string port = std::to_string(kDefaultWebPort);
  return "ssh -L " + port + ":127.0.0.1:" + port + " THIS-MACHINE";
}

}  // namespace winhook::panel::web

#endif  // WINHOOK_SERVER_LISTENER_H_
