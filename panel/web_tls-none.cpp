// A build without TLS: the web panel serves this machine only.
#include "web_server.h"

namespace winhook::panel::web {

MakeLink tlsConnections(const std::string&, const std::string&, std::string* why) {
  *why =
      "this build of the panel has no TLS, so it serves this machine only; reach it from "
      "elsewhere over an SSH forward (ssh -L 9741:127.0.0.1:9741 THIS-MACHINE)";
  return MakeLink();
}

}  // namespace winhook::panel::web
