// The web panel's transport, shared by the plain and the TLS connections:
// HTTP/1.1 over Boost.Beast on one thread. It carries each request to the
// WebApp and the WebApp's state to every live stream, and keeps the limits
// a server open to a browser needs: small bodies, few connections, and no
// connection held open by a client that sends slowly or not at all, except
// a paired device's live stream. Only the web server's own files include
// it.
#ifndef WINHOOK_PANEL_WEB_SERVER_H_
#define WINHOOK_PANEL_WEB_SERVER_H_

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "exchange.h"
#include "options.h"
#include "platform.h"
#include "web_app.h"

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

class Server {
 public:
  Server(net::io_context& io, MakeConnection make)
      : io_(io), make_(std::move(make)), acceptor_(io), timer_(io) {}

  bool listen(const tcp::endpoint& at, std::string* why) {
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
  uint16_t port() const {
    beast::error_code ec;
    return acceptor_.local_endpoint(ec).port();
  }

  void run(WebApp* app) {
    app_ = app;
    accept();
    tick();
    io_.run();
  }

  WebApp& app() { return *app_; }
  void opened(const std::shared_ptr<AnyConnection>& c) { connections_.push_back(c); }
  void closed(AnyConnection* c) {
    connections_.remove_if([c](const std::weak_ptr<AnyConnection>& w) {
      auto p = w.lock();
      return !p || p.get() == c;
    });
  }

 private:
  size_t unpaired() const {
    size_t n = 0;
    for (const auto& w : connections_)
      if (auto c = w.lock(); c && !c->paired()) ++n;
    return n;
  }

  bool dropOldestUnpaired() {
    std::shared_ptr<AnyConnection> oldest;
    for (const auto& w : connections_)
      if (auto c = w.lock(); c && !c->paired() && (!oldest || c->opened_ms < oldest->opened_ms))
        oldest = c;
    if (!oldest) return false;
    oldest->close();
    return true;
  }

  void accept() {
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

  void tick() {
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

  void stop() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    std::vector<std::shared_ptr<AnyConnection>> all;
    for (const auto& w : connections_)
      if (auto c = w.lock()) all.push_back(c);
    for (const auto& c : all) c->close();
    io_.stop();
  }

  net::io_context& io_;
  MakeConnection make_;
  WebApp* app_ = nullptr;
  tcp::acceptor acceptor_;
  net::steady_timer timer_;
  std::list<std::weak_ptr<AnyConnection>> connections_;
  int64_t last_line_ms_ = 0;
  uint64_t sent_generation_ = 0;
};

// One connection over Stream: a beast::tcp_stream, or a TLS stream over one.
template <class Stream>
class Connection : public AnyConnection, public std::enable_shared_from_this<Connection<Stream>> {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
  template <class... Extra>
  Connection(Server* server, tcp::socket socket, Extra&... extra)
      : server_(server), stream_(std::move(socket), extra...) {}
  void start() override;
  void push(const std::string& line) override;
  void close() override;
  bool streaming() const override { return streaming_; }
  int device() const override { return device_; }

 private:
  beast::tcp_stream& tcpStream() { return beast::get_lowest_layer(stream_); }
  void readRequest();
  void onRequest(beast::error_code ec);
  void answer(int status, const std::string& type, std::string body, bool keep_alive);
  void startStream(const std::string& first);
  void writeNext();
  void watchEnd();

  Server* server_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<http::response<http::string_body>> response_;
  std::shared_ptr<http::response<http::empty_body>> stream_head_;
  std::shared_ptr<http::response_serializer<http::empty_body>> stream_serializer_;
  std::list<std::string> queue_;  // stream lines not yet written
  std::array<char, 512> sink_;    // what a stream's page sends, dropped
  bool writing_ = false;
  bool streaming_ = false;
  bool closed_ = false;
  int device_ = 0;
};

template <class Stream>
void Connection<Stream>::start() {
  if constexpr (kTls) {
    // The handshake is held to the same time as a request.
    tcpStream().expires_after(kUnpairedRequestTime);
    stream_.async_handshake(Stream::server,
                            [self = this->shared_from_this()](beast::error_code ec) {
                              if (ec) {
                                self->close();
                                return;
                              }
                              self->readRequest();
                            });
  } else {
    readRequest();
  }
}

template <class Stream>
void Connection<Stream>::readRequest() {
  parser_.emplace();
  parser_->body_limit(kMaxWebBodyBytes);
  parser_->header_limit(kMaxHeaderBytes);
  tcpStream().expires_after(device_ != 0 ? kRequestTime : kUnpairedRequestTime);
  http::async_read(
      stream_, buffer_, *parser_,
      [self = this->shared_from_this()](beast::error_code ec, size_t) { self->onRequest(ec); });
}

inline std::string headerValue(const http::request<http::string_body>& req, std::string_view name) {
  auto it = req.find(beast::string_view(name.data(), name.size()));
  return it == req.end() ? std::string() : std::string(it->value());
}

template <class Stream>
void Connection<Stream>::onRequest(beast::error_code ec) {
  if (ec == http::error::body_limit) {
    answer(413, "application/json", "{\"ok\":false,\"message\":\"refused: the body is too large\"}",
           false);
    return;
  }
  if (ec == http::error::end_of_stream || ec) {
    close();
    return;
  }
  const http::request<http::string_body>& req = parser_->get();
  WebRequest r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  r.host = headerValue(req, "Host");
  r.origin = headerValue(req, "Origin");
  r.token = headerValue(req, "X-Winhook-Token");
  r.user_agent = headerValue(req, "User-Agent");
  r.body = req.body();
  WebResponse out = server_->app().handle(r, platform::monotonicMs());
  // Each request's own token says whether the connection is a paired
  // device's now: a revoked one's next request makes it unpaired.
  device_ = out.device;
  if (out.stream) {
    startStream(out.body);
    return;
  }
  answer(out.status, out.type, std::move(out.body), req.keep_alive());
}

template <class Stream>
void Connection<Stream>::answer(int status, const std::string& type, std::string body,
                                bool keep_alive) {
  response_ =
      std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
  response_->set(http::field::server, "winhook-panel");
  response_->set(http::field::content_type, type);
  for (const auto& [name, value] : webSecurityHeaders()) response_->set(name, value);
  response_->body() = std::move(body);
  response_->keep_alive(keep_alive);
  response_->prepare_payload();
  tcpStream().expires_after(kWriteTime);
  http::async_write(stream_, *response_,
                    [self = this->shared_from_this(), keep_alive](beast::error_code ec, size_t) {
                      if (ec || !keep_alive) {
                        self->close();
                        return;
                      }
                      self->readRequest();
                    });
}

template <class Stream>
void Connection<Stream>::startStream(const std::string& first) {
  streaming_ = true;
  stream_head_ = std::make_shared<http::response<http::empty_body>>(http::status::ok, 11);
  stream_head_->set(http::field::server, "winhook-panel");
  stream_head_->set(http::field::content_type, "application/x-ndjson; charset=utf-8");
  for (const auto& [name, value] : webSecurityHeaders()) stream_head_->set(name, value);
  stream_head_->chunked(true);
  stream_serializer_ = std::make_shared<http::response_serializer<http::empty_body>>(*stream_head_);
  writing_ = true;
  tcpStream().expires_after(kWriteTime);
  http::async_write_header(stream_, *stream_serializer_,
                           [self = this->shared_from_this(), first](beast::error_code ec, size_t) {
                             self->writing_ = false;
                             if (ec) {
                               self->close();
                               return;
                             }
                             self->push(first);
                           });
  watchEnd();
}

// Nothing more is read from a stream's connection, but its end is seen: a
// read that ends is a page that went away. The pending read also keeps the
// connection alive between lines.
template <class Stream>
void Connection<Stream>::watchEnd() {
  if (closed_) return;
  stream_.async_read_some(net::buffer(sink_),
                          [self = this->shared_from_this()](beast::error_code ec, size_t) {
                            if (ec) {
                              self->close();
                              return;
                            }
                            self->watchEnd();
                          });
}

template <class Stream>
void Connection<Stream>::push(const std::string& line) {
  if (!streaming_ || closed_) return;
  queue_.push_back(line);
  if (!writing_) writeNext();
}

template <class Stream>
void Connection<Stream>::writeNext() {
  if (queue_.empty() || closed_) return;
  writing_ = true;
  // A page that has fallen behind needs only the newest state.
  while (queue_.size() > 2) queue_.pop_front();
  auto chunk = std::make_shared<std::string>(std::move(queue_.front()));
  queue_.pop_front();
  tcpStream().expires_after(kWriteTime);
  net::async_write(stream_, http::make_chunk(net::buffer(*chunk)),
                   [self = this->shared_from_this(), chunk](beast::error_code ec, size_t) {
                     self->writing_ = false;
                     if (ec) {
                       self->close();
                       return;
                     }
                     // A live stream waits as long as it must for news.
                     self->tcpStream().expires_never();
                     self->writeNext();
                   });
}

template <class Stream>
void Connection<Stream>::close() {
  if (closed_) return;
  closed_ = true;
  beast::error_code ignored;
  tcpStream().socket().shutdown(tcp::socket::shutdown_both, ignored);
  tcpStream().socket().close(ignored);
  server_->closed(this);
}

/// Makes TLS connections with the PEM certificate chain and key; empty,
/// with *why, when this build has no TLS or the files will not do.
MakeConnection tlsConnections(const std::string& cert, const std::string& key, std::string* why);

// The SSH command that forwards the default port here from another
// machine, as the messages that suggest it write it.
inline std::string sshForward() {
  const std::string port = std::to_string(kDefaultWebPort);
  return "ssh -L " + port + ":127.0.0.1:" + port + " THIS-MACHINE";
}

}  // namespace winhook::panel::web

#endif  // WINHOOK_PANEL_WEB_SERVER_H_
