// Program entry: hands the UTF-8 command line to the hook.
#include <string>
#include <vector>

#include "hook.h"

#ifdef _WIN32
#include "platform-win32.h"

// wmain receives the command line as UTF-16, so arguments outside the ANSI
// code page survive.
int wmain(int argc, wchar_t** argv) {
  return winhook::hookMain(winhook::platform::utf8Arguments(argc, argv));
}
#else
int main(int argc, char** argv) {
  return winhook::hookMain(std::vector<std::string>(argv, argv + argc));
}
#endif
