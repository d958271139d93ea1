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
#include <memory>
#include <string>

#include "server/entry.h"
#include "web/web_app.h"

namespace winhook::panel::web {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// Every connection at once, and those of clients that have not shown a
// device token yet (a page loading its files, or anyone else).
constexpr size_t kMaxConnections = 32;
constexpr size_t kMaxUnpaired = 8;
// A request must arrive whole within this (a slow sender is cut off), and
// so must the next one on a kept-alive connection; sooner from a client
// that has shown no token yet.
constexpr auto kRequestTime = std::chrono::seconds(10);
constexpr auto kUnpairedRequestTime = std::chrono::seconds(3);
// A write that takes longer means a client that stopped reading.
constexpr auto kWriteTime = std::chrono::seconds(20);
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
};

class Server;
// Makes the connection for an accepted socket.
using MakeConnection = std::function<std::shared_ptr<AnyConnection>(Server*, tcp::socket)>;

/// The listener: one acceptor and the tick, on the caller's io_context.
class Server {
 public:
  Server(net::io_context& io, MakeConnection make)
      : io_(io), make_(std::move(make)), acceptor_(io), timer_(io) {}

  /// Opens, binds and listens at the endpoint; false, with *why, when not.
  bool listen(const tcp::endpoint& at, std::string* why);
  /// The port it listens on (the system's choice for port 0).
  uint16_t port() const;
  /// Accepts and ticks until a stop request; app serves every request.
  void run(WebApp* app);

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
  size_t unpaired() const;
  bool dropOldestUnpaired();
  void accept();
  void tick();
  void stop();

  net::io_context& io_;
  MakeConnection make_;
  WebApp* app_ = nullptr;
  tcp::acceptor acceptor_;
  net::steady_timer timer_;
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
