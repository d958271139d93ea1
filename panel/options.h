// The panel's command line: what it asks for, and the help that explains it.
#ifndef WINHOOK_PANEL_OPTIONS_H_
#define WINHOOK_PANEL_OPTIONS_H_

#include <string>
#include <vector>

#include "sessions.h"

namespace winhook::panel {

/// The command line, understood.
struct Options {
  enum Mode { kInteractive, kAnswer, kHelp, kVersion, kSettings, kInstall, kUninstall, kError };
  Mode mode = kInteractive;
  std::string word;                              // with kAnswer
  long count = 0;                                // with kAnswer: stop after this many; 0: never
  QuietSessions quiet = QuietSessions::kHidden;  // --all shows them
  bool dry_run = false;                          // with kInstall, kUninstall
  std::string problem;                           // with kError: what is wrong, in plain words
};

/// Parses the arguments after the program name; two of --settings,
/// --install, --uninstall and --answer together are a kError.
Options parseOptions(const std::vector<std::string>& args);

/// The usage text --help prints, naming the exchange directory at dir.
std::string helpText(const std::string& dir);

}  // namespace winhook::panel

#endif  // WINHOOK_PANEL_OPTIONS_H_
