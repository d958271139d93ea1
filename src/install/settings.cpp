#include "install/settings.h"

#include "exchange/exchange.h"
#include "platform/platform.h"

namespace winhook::panel {

std::string userSettingsPath() {
  const char sep = platform::pathSeparator();
  const std::string home = platform::homeDirectory();
  if (home.empty() || !nativePath(home).is_absolute()) return std::string();
  return joinPath(joinPath(home, ".claude", sep), "settings.json", sep);
}

const char* homeVariable() { return platform::windowsFileNames() ? "USERPROFILE" : "HOME"; }

std::string hookBesidePanel() {
  std::string self = platform::executablePath();
  size_t cut = self.find_last_of("/\\");
  std::string dir = cut == std::string::npos ? std::string() : self.substr(0, cut);
  // On Windows the host's settings name the windowless build: the console
  // one would flash a window on every tool use of a host without a console.
  return joinPath(dir, platform::windowsFileNames() ? "winhookw.exe" : "winhook",
                  platform::pathSeparator());
}

}  // namespace winhook::panel
