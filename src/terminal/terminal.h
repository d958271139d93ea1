// The terminal panel's terminal: raw key input and escape-sequence output.
#ifndef WINHOOK_TERMINAL_TERMINAL_H_
#define WINHOOK_TERMINAL_TERMINAL_H_

#include <cstddef>
#include <functional>
#include <string>

namespace winhook::terminal {

/// A key as it is read: the keys named here, or a character as its own
/// code point (charKey).
enum class Key : int {
  kNone = -1,
  kEscape = 0x1b,
  kUp = 0x100,
  kDown = 0x101,
  kPageUp = 0x102,
  kPageDown = 0x103,
};

/// The key that types the character c.
constexpr Key charKey(char32_t c) { return static_cast<Key>(c); }

/// Puts the terminal into raw mode (no echo, no line buffering) and turns
/// on escape sequences; false when standard input is no terminal.
bool enterRawMode();

/// Restores the terminal as it was.
void leaveRawMode();

/// Waits up to timeout_ms for one key; Key::kNone when none came.
Key readKey(int timeout_ms);

/// How a line typed by readLine ended.
enum class LineEnd {
  kEntered,   // with Enter: the line is what was typed
  kTooLong,   // with Enter, but longer than the limit: nothing is kept
  kCancelled  // end of input on an empty line, meanwhile said stop, or no terminal
};

/// Leaves raw mode for one line that the terminal echoes and edits itself,
/// and goes back to raw mode after it, with anything typed before the line
/// or after its Enter thrown away, so that no typed word reaches the panel
/// as a key. While it waits it calls meanwhile about every wait_ms, and
/// gives up when that gives false. *line gets the line without its end,
/// and is empty unless kEntered.
LineEnd readLine(size_t limit, int wait_ms, const std::function<bool()>& meanwhile,
                 std::string* line);

/// The keys that cancel a line of readLine, in words for a prompt.
const char* cancelLineKeys();

/// The terminal's width and height in character cells; false when they
/// cannot be had (the caller keeps its last or a default).
bool size(int* columns, int* rows);

}  // namespace winhook::terminal

#endif  // WINHOOK_TERMINAL_TERMINAL_H_
