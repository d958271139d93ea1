// TLS for the web panel through OpenSSL: what lets it listen beyond this
// machine.
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>

#include "server/connection.h"
#include "server/tls.h"

namespace winhook::panel::web {

MakeConnection tlsConnections(const std::string& cert, const std::string& key, std::string* why) {
  namespace ssl = net::ssl;
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  // TLS 1.2 and later only: the older versions have known breaks.
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                       ssl::context::single_dh_use);
  beast::error_code ec;
  context->use_certificate_chain_file(cert, ec);
  if (ec) {
    *why = "cannot use the certificate chain in " + cert + ": " + ec.message();
    return MakeConnection();
  }
  context->use_private_key_file(key, ssl::context::pem, ec);
  if (ec) {
    *why = "cannot use the private key in " + key + ": " + ec.message();
    return MakeConnection();
  }
  return [context](Server* server, tcp::socket socket) -> std::shared_ptr<AnyConnection> {
    return std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
        server, std::move(socket), *context);
  };
}

}  // namespace winhook::panel::web
