// Entry of the panel stand-in.
#include <string>
#include <vector>

#include "panel.h"
#include "platform.h"

#ifdef _WIN32
// The UTF-16 arguments become UTF-8 here, and the program name at index zero is dropped before
// panelMain sees them.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args = winhook::platform::utf8Arguments(argc, argv);
  return winhook::panel::panelMain(std::vector<std::string>(args.begin() + 1, args.end()));
}
#else
// argv + 1 skips the program name.
int main(int argc, char** argv) {
  return winhook::panel::panelMain(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
