// Runs the hook the way a console window does, with a console of its own,
// and sends it Ctrl-C or Ctrl-Break once its request is published, from a
// process on that console: only such a process can raise the event, so
// this is a program of its own and not a call inside the test.
//   winhook_console_ctrl HOOK EVENT-FILE PENDING-FILE c|break
// Exits with the hook's exit status, 124 when the hook did not end within
// 10 s of the event, or 125 when it could not be driven at all.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return 125;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return 125;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line = L"\"" + std::wstring(argv[1]) + L"\" permission";
  PROCESS_INFORMATION hook = {};
  if (!CreateProcessW(argv[1], line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr,
                      nullptr, &startup, &hook))
    return 125;
  CloseHandle(in);
  // The handler is in place once the request is published.
  for (int i = 0; i < 3000 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i)
    Sleep(10);
  DWORD event = std::wcscmp(argv[4], L"break") == 0 ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
  FreeConsole();
  bool sent = AttachConsole(hook.dwProcessId) &&
              SetConsoleCtrlHandler(nullptr, TRUE) &&  // the event is not for us
              GenerateConsoleCtrlEvent(event, 0);
  if (!sent || WaitForSingleObject(hook.hProcess, 10000) != WAIT_OBJECT_0) {
    TerminateProcess(hook.hProcess, 124);
    return sent ? 124 : 125;
  }
  DWORD code = 125;
  GetExitCodeProcess(hook.hProcess, &code);
  return static_cast<int>(code);
}
