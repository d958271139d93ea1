// The panel's screen: one frame of text from the sessions and the view.
#ifndef WINHOOK_PANEL_RENDER_H_
#define WINHOOK_PANEL_RENDER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "sessions.h"

namespace winhook::panel {

/// What the screen shows besides the sessions, kept between frames.
struct View {
  size_t columns = 80, rows = 24;
  std::string selected;  // the selected request's id, empty for none
  bool whole = false;    // the selected request's whole text, not the list
  size_t scroll = 0;     // first line of the scrolled part
  std::string message;
  std::vector<std::string> settling;  // ids too new to be answered yet
};

/// The frame: the list of sessions with the selected request marked (kept
/// on the screen), or the selected request's whole text; wrapped to the
/// view's width, at most its height, starting from reset attributes.
/// Clamps view->scroll.
std::string render(const std::vector<Session>& sessions, View* view);

/// True when the request id is too new to be answered.
bool isSettling(const View& view, const std::string& id);

}  // namespace winhook::panel

#endif  // WINHOOK_PANEL_RENDER_H_
