// The panel as a web page: serves the page and its calls from the exchange
// directory, with the same heartbeat as the terminal panel.
#ifndef WINHOOK_SERVER_ENTRY_H_
#define WINHOOK_SERVER_ENTRY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "companion/quiet_sessions.h"

namespace winhook::panel {

/// The port the web panel listens on unless --listen says otherwise.
constexpr uint16_t kDefaultWebPort = 9741;

/// What the command line asks of the web panel.
struct WebOptions {
  std::string listen;                            // ADDR:PORT, empty for the default
  std::string listen_unix;                       // a local socket's path, or empty
  std::vector<std::string> allow_hosts;          // more names the Host header may give
  std::string origin;                            // the page's origin behind a proxy, or empty
  std::string tls_cert, tls_key;                 // PEM files, both or neither
  QuietSessions quiet = QuietSessions::kHidden;  // --all shows them
  /// How long a stream may go without a word from its device, 0 for the
  /// default: shorter only in the process tests, which cannot wait.
  int64_t stream_silence_ms = 0;
};

/// Serves the web panel as the options say until a stop request; gives
/// the exit status (2 when it cannot listen as asked).
int webMain(const WebOptions& options);

}  // namespace winhook::panel

#endif  // WINHOOK_SERVER_ENTRY_H_
