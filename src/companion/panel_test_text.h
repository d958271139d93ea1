// What the panel's text tests share: a frame or a line as plain text, and
// a session that asks something.
#ifndef WINHOOK_COMPANION_PANEL_TEST_TEXT_H_
#define WINHOOK_COMPANION_PANEL_TEST_TEXT_H_

#include <string>
#include <string_view>

#include "companion/screen.h"
#include "companion/sessions.h"

namespace winhook {

// Every escape sequence in a frame is one of the panel's own.
inline std::string withoutOwnSequences(std::string frame) {
  for (std::string_view own : {"\x1b[0m", "\x1b[H", "\x1b[K", "\x1b[J", "\x1b[7m", "\x1b[27m"}) {
    for (size_t at; (at = frame.find(own)) != std::string::npos;) frame.erase(at, own.size());
  }
  for (size_t at; (at = frame.find("\r\n")) != std::string::npos;) frame.replace(at, 2, "\n");
  return frame;
}

// What a line shows, marks written as [NAME].
inline std::string asText(std::string line) {
  for (size_t at; (at = line.find(panel::kMarkOn)) != std::string::npos;)
    line.replace(at, panel::kMarkOn.size(), "[");
  for (size_t at; (at = line.find(panel::kMarkOff)) != std::string::npos;)
    line.replace(at, panel::kMarkOff.size(), "]");
  return line;
}

inline panel::Session askingSession(const std::string& name, const std::string& id,
                                    const std::string& tool, const std::string& input,
                                    const std::string& rule) {
  panel::Session s;
  s.name = name;
  s.has_request = true;
  s.request.ID = id;
  s.request.TOOL = tool;
  s.request.INPUT = input;
  s.request.RULE = rule;
  return s;
}

}  // namespace winhook

#endif  // WINHOOK_COMPANION_PANEL_TEST_TEXT_H_
