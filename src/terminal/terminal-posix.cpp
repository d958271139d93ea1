#include "terminal/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace winhook::terminal {

namespace {
struct termios g_saved;
bool g_raw = false;

int readByte(int timeout_ms) {
  struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return -1;
  unsigned char c;
  return read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
}
}  // namespace

bool enterRawMode() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0) return false;
  struct termios raw = g_saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_raw = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  return g_raw;
}

void leaveRawMode() {
  if (g_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  g_raw = false;
}

Key readKey(int timeout_ms) {
  int c = readByte(timeout_ms);
  if (c != 0x1b) return c < 0 ? Key::kNone : charKey(static_cast<char32_t>(c));
  // Arrow keys arrive as ESC [ A / ESC [ B, page keys as ESC [ 5 ~ / 6 ~.
  if (readByte(20) != '[') return Key::kEscape;
  switch (readByte(20)) {
    case 'A': return Key::kUp;
    case 'B': return Key::kDown;
    case '5': return readByte(20) == '~' ? Key::kPageUp : Key::kNone;
    case '6': return readByte(20) == '~' ? Key::kPageDown : Key::kNone;
    default: return Key::kNone;
  }
}

bool size(int* columns, int* rows) {
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  *columns = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}

}  // namespace winhook::terminal
