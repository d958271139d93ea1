// Entry of the panel stand-in: hands the UTF-8 command line to the panel.
#include <string>
#include <vector>

#include "panel.h"

#ifdef _WIN32
#include "platform-win32.h"

int wmain(int argc, wchar_t** argv) {
  return winhook::panel::panelMain(winhook::platform::utf8Arguments(argc, argv));
}
#else
int main(int argc, char** argv) {
  return winhook::panel::panelMain(std::vector<std::string>(argv, argv + argc));
}
#endif
