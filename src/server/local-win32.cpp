// Windows: the panel has no local socket there, and says so.
#include "server/local.h"

namespace winhook::panel::web {

std::unique_ptr<Acceptor> listenLocal(net::io_context&, const std::string&, std::string* why) {
  *why =
      "--listen unix:PATH is not available on Windows: the panel serves a local socket on Linux "
      "and macOS only. Here it listens on TCP loopback (--listen 127.0.0.1:PORT)";
  return nullptr;
}

}  // namespace winhook::panel::web
