// One connection of the web panel, plain or TLS: reads requests within
// their limits, hands them to the WebApp, answers, and for a paired page
// keeps the state stream. Only the web server's own files include it.
#ifndef WINHOOK_SERVER_CONNECTION_H_
#define WINHOOK_SERVER_CONNECTION_H_

#include <array>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/platform.h"
#include "server/listener.h"

namespace winhook::panel::web {

// One connection over Stream: a beast::basic_stream over TCP or a local
// socket, or a TLS stream over the TCP one.
template <class Stream>
class Connection : public AnyConnection, public std::enable_shared_from_this<Connection<Stream>> {
 public:
  using Lowest =
      std::remove_reference_t<decltype(beast::get_lowest_layer(std::declval<Stream&>()))>;
  static constexpr bool kTls = !std::is_same_v<Stream, Lowest>;
  template <class Socket, class... Extra>
  Connection(Server* server, Socket socket, Extra&... extra)
      : server_(server), stream_(std::move(socket), extra...) {}
  void start() override;
  void push(const std::string& line) override;
  void close() override;
  bool streaming() const override { return streaming_; }
  int device() const override { return device_; }

 private:
  // The socket under any TLS: its time limits and its end.
  Lowest& lowest() { return beast::get_lowest_layer(stream_); }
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
    lowest().expires_after(kUnpairedRequestTime);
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
  // The most any call takes; each call's own cap is the app's to apply.
  parser_->body_limit(kMaxAnswerBodyBytes);
  parser_->header_limit(kMaxHeaderBytes);
  lowest().expires_after(device_ != 0 ? kRequestTime : kUnpairedRequestTime);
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
  r.local = local;
  const int64_t now_ms = platform::monotonicMs();
  WebResponse out = server_->app().handle(r, now_ms);
  // Each request's own token says whether the connection is a paired
  // device's now: a revoked one's next request makes it unpaired.
  device_ = out.device;
  if (device_ != 0) server_->heard(device_, now_ms);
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
  lowest().expires_after(kWriteTime);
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
  lowest().expires_after(kWriteTime);
  http::async_write_header(stream_, *stream_serializer_,
                           [self = this->shared_from_this(), first](beast::error_code ec, size_t) {
                             self->writing_ = false;
                             if (ec) {
                               self->close();
                               return;
                             }
                             self->push(first);
                           });
  server_->streaming(this);
  watchEnd();
}

// Nothing more is read from a stream's connection, but its end is seen: a
// read that ends is a page that went away. The pending read also keeps the
// connection alive between lines.
template <class Stream>
void Connection<Stream>::watchEnd() {
  if (closed_) return;
  // A read takes the time set when it starts, and no later setting while
  // it waits: without this, the write time set as the stream began would
  // cut every stream that much later. A page that is gone is seen by its
  // silence (the server's tick closes the stream), since a write to a
  // vanished peer goes into the kernel's buffer and fails only minutes on.
  lowest().expires_never();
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
  lowest().expires_after(kWriteTime);
  net::async_write(stream_, http::make_chunk(net::buffer(*chunk)),
                   [self = this->shared_from_this(), chunk](beast::error_code ec, size_t) {
                     self->writing_ = false;
                     if (ec) {
                       self->close();
                       return;
                     }
                     // A live stream waits as long as it must for news.
                     self->lowest().expires_never();
                     self->writeNext();
                   });
}

template <class Stream>
void Connection<Stream>::close() {
  if (closed_) return;
  closed_ = true;
  beast::error_code ignored;
  lowest().socket().shutdown(net::socket_base::shutdown_both, ignored);
  lowest().socket().close(ignored);
  server_->closed(this);
}

}  // namespace winhook::panel::web

#endif  // WINHOOK_SERVER_CONNECTION_H_
