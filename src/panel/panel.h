// The terminal panel, a companion in a terminal: shows what the hooks
// leave in the exchange directory, keeps the heartbeat fresh and writes
// the user's decisions. The file formats are the exchange unit's; the
// units beside this one keep the companion's pace, read the sessions,
// draw the frame, parse the command line and give the host's settings;
// this one runs the two loops.
#ifndef WINHOOK_PANEL_PANEL_H_
#define WINHOOK_PANEL_PANEL_H_

#include <string>
#include <vector>

namespace winhook::panel {

/// Runs the panel; args are the UTF-8 command line, program name first.
/// Gives the exit status.
int panelMain(const std::vector<std::string>& args);

}  // namespace winhook::panel

#endif  // WINHOOK_PANEL_PANEL_H_
