// A build without TLS: the web panel serves this machine only.
#include "server/tls.h"

namespace winhook::panel::web {

MakeConnection tlsConnections(const std::string&, const std::string&, std::string* why) {
  *why =
      "this build of the panel has no TLS, so it serves this machine only; reach it from "
      "elsewhere over an SSH forward (" +
      sshForward() + ")";
  return MakeConnection();
}

}  // namespace winhook::panel::web
