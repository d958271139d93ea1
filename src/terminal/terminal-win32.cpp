#include "terminal/terminal.h"

#include <windows.h>

#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

namespace winhook::terminal {

namespace {
DWORD g_saved_in = 0, g_saved_out = 0, g_raw_in = 0;
bool g_raw = false;

// One console line, read by a thread of its own: ReadConsoleW returns only
// at Enter, and the panel keeps its heartbeat while the user types.
struct ConsoleLine {
  HANDLE in = nullptr;
  wchar_t text[16384] = {};
  DWORD got = 0;
  BOOL ok = FALSE;
};

// The buffer of a read whose thread would not end: that thread may still
// write into it, so it is never freed.
ConsoleLine* g_left_to_thread = nullptr;

DWORD WINAPI readConsoleLine(LPVOID arg) {
  auto* line = static_cast<ConsoleLine*>(arg);
  line->ok = ReadConsoleW(line->in, line->text, static_cast<DWORD>(std::size(line->text)),
                          &line->got, nullptr);
  return 0;
}

// Ends a console read that is still waiting: cancelled, or else given an
// Enter of its own, whose line is then thrown away. False when the thread
// did not end even so.
bool endConsoleRead(HANDLE thread, HANDLE in) {
  CancelSynchronousIo(thread);
  if (WaitForSingleObject(thread, 200) == WAIT_OBJECT_0) return true;
  INPUT_RECORD enter[2] = {};
  for (int k = 0; k < 2; ++k) {
    enter[k].EventType = KEY_EVENT;
    enter[k].Event.KeyEvent.bKeyDown = k == 0;
    enter[k].Event.KeyEvent.wRepeatCount = 1;
    enter[k].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    enter[k].Event.KeyEvent.uChar.UnicodeChar = L'\r';
  }
  DWORD written = 0;
  WriteConsoleInputW(in, enter, 2, &written);
  return WaitForSingleObject(thread, 2000) == WAIT_OBJECT_0;
}

}  // namespace

bool enterRawMode() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!GetConsoleMode(in, &g_saved_in)) return false;
  GetConsoleMode(out, &g_saved_out);
  g_raw_in = g_saved_in & ~DWORD{ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT};
  SetConsoleMode(in, g_raw_in);
  SetConsoleMode(out, g_saved_out | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  SetConsoleOutputCP(CP_UTF8);
  g_raw = true;
  return true;
}

void leaveRawMode() {
  if (!g_raw) return;
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), g_saved_in);
  SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), g_saved_out);
  g_raw = false;
}

Key readKey(int timeout_ms) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (WaitForSingleObject(in, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) return Key::kNone;
  INPUT_RECORD record;
  DWORD got = 0;
  while (PeekConsoleInputW(in, &record, 1, &got) && got == 1) {
    ReadConsoleInputW(in, &record, 1, &got);
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    switch (record.Event.KeyEvent.wVirtualKeyCode) {
      case VK_UP: return Key::kUp;
      case VK_DOWN: return Key::kDown;
      case VK_PRIOR: return Key::kPageUp;
      case VK_NEXT: return Key::kPageDown;
      default: break;
    }
    wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
    if (c != 0) return charKey(static_cast<char32_t>(c));
  }
  return Key::kNone;
}

LineEnd readLine(size_t limit, int wait_ms, const std::function<bool()>& meanwhile,
                 std::string* line) {
  line->clear();
  if (!g_raw) return LineEnd::kCancelled;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  // Keys typed before the prompt was drawn were meant for the panel.
  FlushConsoleInputBuffer(in);
  SetConsoleMode(in, g_saved_in | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  auto read = std::make_unique<ConsoleLine>();
  read->in = in;
  HANDLE thread = CreateThread(nullptr, 0, readConsoleLine, read.get(), 0, nullptr);
  bool done = false;
  if (thread) {
    while (!done && meanwhile())
      done = WaitForSingleObject(thread, static_cast<DWORD>(wait_ms)) == WAIT_OBJECT_0;
    // A thread that would not end still writes into its buffer: it is
    // left to it.
    if (!done && !endConsoleRead(thread, in)) g_left_to_thread = read.release();
    CloseHandle(thread);
  }
  // Back to raw mode with nothing left over: a word's letters are the
  // panel's keys.
  FlushConsoleInputBuffer(in);
  SetConsoleMode(in, g_raw_in);
  if (!done || !read || !read->ok) return LineEnd::kCancelled;
  std::wstring_view text(read->text, read->got);
  const size_t end = text.find(L'\n');
  // No line end: longer than the buffer, and the rest is gone.
  if (end == std::wstring_view::npos) return LineEnd::kTooLong;
  text = text.substr(0, end);
  if (!text.empty() && text.back() == L'\r') text.remove_suffix(1);
  // Ctrl-Z at the start of a line is the console's end of input.
  if (!text.empty() && text.front() == L'\x1a') return LineEnd::kCancelled;
  std::string utf8;
  if (!text.empty()) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0) return LineEnd::kCancelled;
    utf8.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
  }
  if (utf8.size() > limit) return LineEnd::kTooLong;
  *line = std::move(utf8);
  return LineEnd::kEntered;
}

const char* cancelLineKeys() { return "Ctrl-Z and Enter"; }

bool size(int* columns, int* rows) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return false;
  *columns = info.srWindow.Right - info.srWindow.Left + 1;
  *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return *columns > 0 && *rows > 0;
}

}  // namespace winhook::terminal
