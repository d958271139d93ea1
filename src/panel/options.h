// The panel's command line: what it asks for, and the help that explains
// it, the keys' help included.
#ifndef WINHOOK_PANEL_OPTIONS_H_
#define WINHOOK_PANEL_OPTIONS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companion/quiet_sessions.h"
#include "server/entry.h"
#include "terminal/keys.h"

namespace winhook::panel {

/// The command line, understood.
struct Options {
  enum class Mode {
    kInteractive,
    kAnswer,
    kChoose,
    kWeb,
    kHelp,
    kVersion,
    kSettings,
    kInstall,
    kUninstall,
    kError
  };
  Mode mode = Mode::kInteractive;
  std::string word;      // with kAnswer
  long count = 0;        // with kAnswer, kChoose: stop after this many; 0: never
  std::string label;     // with kChoose: the option to choose in every question
  std::string feedback;  // with kAnswer deny: a rejected plan's words
  QuietSessions quiet = QuietSessions::kHidden;  // --all shows them
  bool dry_run = false;                          // with kInstall, kUninstall
  std::string listen;                            // with kWeb: ADDR:PORT, empty for the default
  std::string listen_unix;                       // with kWeb: a local socket's path, or empty
  std::vector<std::string> allow_hosts;          // with kWeb: more names the Host header may give
  std::string origin;  // with kWeb: the page's origin behind a proxy (lower case), or empty
  std::string tls_cert, tls_key;  // with kWeb: PEM files, both or neither
  /// With kWeb, for the process tests alone (--stream-silence-ms MS, left
  /// out of the help): how long a stream may go unheard; 0, the default
  /// limit.
  int64_t stream_silence_ms = 0;
  std::string problem;  // with kError: what is wrong, in plain words
};

/// Parses the arguments after the program name; two of --settings,
/// --install, --uninstall, --answer, --choose and --web together are a
/// kError.
Options parseOptions(const std::vector<std::string>& args);

/// The usage text --help prints, naming the exchange directory at dir.
std::string helpText(const std::string& dir);

}  // namespace winhook::panel

#endif  // WINHOOK_PANEL_OPTIONS_H_
