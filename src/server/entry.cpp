/*
 * Turns the command-line options into a running web panel: it checks the listen address, the TLS
 * files and that an address beyond loopback has TLS, then opens the TCP acceptor and/or the local
 * socket on one io_context. The WebSite handed to the WebApp is filled from where the server
 * really listens, so the acceptors are made before the app. Every refusal writes a message to
 * standard error and returns 2; a normal stop returns 0.
 */
#include "server/entry.h"

#include "exchange/exchange.h"
#include "platform/platform.h"
#include "server/connection.h"
#include "server/listener.h"
#include "server/local.h"
#include "server/tls.h"

namespace winhook::panel {

using web::MakeConnection;
using web::Server;
namespace net = web::net;
namespace beast = web::beast;
using web::tcp;

int webMain(const WebOptions& o) {
  // No --listen is TCP loopback at the default port; a socket alone is no
  // TCP port at all.
  const bool on_tcp = !o.listen.empty() || o.listen_unix.empty();
  const bool on_socket = !o.listen_unix.empty();
  std::string address = "127.0.0.1";
  uint16_t port = kDefaultWebPort;
  // Without --listen the defaults stand, so parsing happens only for a given address; a failed
  // parse leaves nothing bound.
  if (!o.listen.empty() && !parseListen(o.listen, &address, &port)) {
    const std::string port_text = std::to_string(kDefaultWebPort);
    platform::writeStandardError("winhook-panel: --listen takes ADDR:PORT (127.0.0.1:" + port_text +
                                 ", [::1]:" + port_text + ") or unix:PATH, not '" + o.listen +
                                 "'\n");
    return 2;
  }
  beast::error_code ec;
  const net::ip::address ip = net::ip::make_address(address, ec);
  if (ec) {
    platform::writeStandardError("winhook-panel: '" + address +
                                 "' is no IP address to listen on (give 127.0.0.1 or ::1 for "
                                 "this machine only)\n");
    return 2;
  }
  const bool tls = !o.tls_cert.empty();
  // Checked before any file is read or socket opened: a local socket alone with a certificate is
  // an error, not TLS ignored.
  if (tls && !on_tcp) {
    platform::writeStandardError(
        "winhook-panel: --tls-cert and --tls-key serve HTTPS on a TCP port; the local socket "
        "takes no TLS (give --listen ADDR:PORT too)\n");
    return 2;
  }
  // Plain TCP by default; with TLS this factory is replaced, and an empty result means the
  // certificate or key could not be used, with the reason in why.
  MakeConnection make = [](Server* server,
                           tcp::socket socket) -> std::shared_ptr<web::AnyConnection> {
    return std::make_shared<web::Connection<beast::tcp_stream>>(server, std::move(socket));
  };
  if (tls) {
    std::string why;
    make = web::tlsConnections(o.tls_cert, o.tls_key, &why);
    if (!make) {
      platform::writeStandardError("winhook-panel: " + why + "\n");
      return 2;
    }
  }
  if (on_tcp && !ip.is_loopback() && !tls) {
    platform::writeStandardError(
        "winhook-panel: " + address +
        " reaches beyond this machine, and the panel answers permission requests: it listens "
        "there only with TLS (--tls-cert and --tls-key). To use a phone or another machine "
        "without it, keep the panel on 127.0.0.1 and forward a port to it over SSH "
        "(" +
        web::sshForward() +
        "), or put a private network's HTTPS proxy in front of it and give the address it "
        "serves the page at with --origin (https://NAME[:PORT])\n");
    return 2;
  }
  ExchangePaths paths = exchangePaths(platform::homeDirectory(), platform::pathSeparator());
  makeExchangeDirectories(paths);
  platform::catchStopRequests();

  net::io_context io(1);
  // A zero or negative option falls back to kStreamSilenceMs.
  Server server(io, o.stream_silence_ms > 0 ? o.stream_silence_ms : web::kStreamSilenceMs);
  WebSite site;
  std::string why;
  if (on_tcp) {
    // The Host checks need the port the system gave (with port 0), so the
    // socket listens before the app is made.
    auto at = web::listenTcp(io, tcp::endpoint(ip, port), make, &why);
    if (!at) {
      platform::writeStandardError("winhook-panel: cannot listen on " + o.listen +
                                   (o.listen.empty() ? "127.0.0.1:" + std::to_string(port) : "") +
                                   ": " + why + "\n");
      return 2;
    }
    // IPv6 goes in brackets, as a Host header writes it: ::1 becomes [::1].
    site.host = ip.is_v6() ? "[" + ip.to_string() + "]" : ip.to_string();
    site.port = at->endpoint().port();
    site.loopback = ip.is_loopback();
    site.tls = tls;
    server.add(std::move(at));
  } else {
    // With the socket alone, the page is where the guide's forward puts
    // it: that is the address to pair at.
    site.host = "127.0.0.1";
    site.port = kDefaultWebPort;
  }
  if (on_socket) {
    auto at = web::listenLocal(io, o.listen_unix, &why);
    if (!at) {
      platform::writeStandardError("winhook-panel: " + why + "\n");
      return 2;
    }
    server.add(std::move(at));
    // What a browser sends behind the forward (ssh -L 9741:PATH): a page
    // on its own machine's loopback, under either name.
    const std::string port_text = std::to_string(kDefaultWebPort);
    // Both names carry the default port, the one the suggested ssh forward listens on.
    site.local_hosts = {"127.0.0.1:" + port_text, "localhost:" + port_text};
    site.local_socket = true;
  }
  site.allow_hosts = o.allow_hosts;
  site.origin = o.origin;
  WebApp app(
      paths, site, o.quiet, [](const std::string& text) { platform::writeStandardOutput(text); },
      platform::secureRandom);
  platform::writeStandardOutput(
      "winhook-panel: the web panel is on " +
      (on_tcp ? app.siteAddress() + (on_socket ? " and " : "") : std::string()) +
      (on_socket ? "unix:" + o.listen_unix : std::string()) + " (Ctrl-C stops it)\n");
  // Only after the listening message; failing here leaves the sockets open but never served, and
  // exits 2.
  if (!app.start(platform::monotonicMs())) {
    platform::writeStandardError("winhook-panel: no secret can be made on this machine\n");
    return 2;
  }
  // Blocks on the single thread until a stop request ends the io_context.
  server.run(&app);
  app.leaveHeartbeatStale();
  return 0;
}

}  // namespace winhook::panel
