// Entry of the panel: hands the command line to the panel as UTF-8.
#include "panel/panel.h"
#include "platform/platform-win32.h"

// wmain receives the command line as UTF-16, so arguments outside the ANSI
// code page survive.
int wmain(int argc, wchar_t** argv) {
  return winhook::panel::panelMain(winhook::platform::utf8Arguments(argc, argv));
}
