// The panel as a web page: serves the page and its calls from the exchange
// directory, with the same heartbeat as the terminal panel.
#ifndef WINHOOK_PANEL_WEB_H_
#define WINHOOK_PANEL_WEB_H_

#include "options.h"

namespace winhook::panel {

/// Serves the web panel as the options say until a stop request; gives
/// the exit status (2 when it cannot listen as asked).
int webMain(const Options& options);

}  // namespace winhook::panel

#endif  // WINHOOK_PANEL_WEB_H_
