// Program entry: hands the command line to the hook as UTF-8.
#include "hook/hook.h"
#include "platform/platform-win32.h"

// wmain receives the command line as UTF-16, so arguments outside the ANSI
// code page survive.
int wmain(int argc, wchar_t** argv) {
  return winhook::hookMain(winhook::platform::utf8Arguments(argc, argv));
}
