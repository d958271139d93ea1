#include "terminal/terminal.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <utility>

namespace winhook::terminal {

namespace {
struct termios g_saved, g_raw_mode;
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
  g_raw_mode = raw;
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

LineEnd readLine(size_t limit, int wait_ms, const std::function<bool()>& meanwhile,
                 std::string* line) {
  line->clear();
  if (!g_raw) return LineEnd::kCancelled;
  // The terminal's own line editing as the user had it before the panel
  // started (its erase and kill characters), with echo and whole lines
  // even if it had neither. Keys typed before the prompt was drawn were
  // meant for the panel: they are dropped, not made the start of the words.
  struct termios cooked = g_saved;
  cooked.c_lflag |= ICANON | ECHO;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &cooked) != 0) return LineEnd::kCancelled;
  std::string got;
  bool over = false, ended = false;
  // In canonical mode the terminal is readable only once a line is done
  // (or Ctrl-D hands over what is typed so far), so the wait leaves the
  // heartbeat to meanwhile while the user edits.
  while (meanwhile()) {
    struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&fd, 1, wait_ms);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    if (ready < 0) break;
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of input on an empty line
    const size_t count = static_cast<size_t>(n);
    ended = buffer[count - 1] == '\n';
    const size_t text = ended ? count - 1 : count;
    if (got.size() + text > limit) over = true;
    if (!over) got.append(buffer, text);
    if (ended) break;
  }
  // Back to raw mode with nothing left over: what was typed after the
  // Enter, or after a cancelled line, would otherwise be read as keys, and
  // a word's letters are the panel's keys.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_raw_mode);
  if (!ended) return LineEnd::kCancelled;
  if (over) return LineEnd::kTooLong;
  *line = std::move(got);
  return LineEnd::kEntered;
}

const char* cancelLineKeys() { return "Ctrl-D on an empty line"; }

bool size(int* columns, int* rows) {
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  *columns = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}

}  // namespace winhook::terminal
