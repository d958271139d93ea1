#include "terminal/terminal.h"

#include <windows.h>

namespace winhook::terminal {

namespace {
DWORD g_saved_in = 0, g_saved_out = 0;
bool g_raw = false;
}  // namespace

bool enterRawMode() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!GetConsoleMode(in, &g_saved_in)) return false;
  GetConsoleMode(out, &g_saved_out);
  SetConsoleMode(in, g_saved_in & ~DWORD{ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT});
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

bool size(int* columns, int* rows) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return false;
  *columns = info.srWindow.Right - info.srWindow.Left + 1;
  *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return *columns > 0 && *rows > 0;
}

}  // namespace winhook::terminal
