// Starts the hook the way a parent without a console starts it, as an
// editor or a desktop app does, and reports what the hook got:
//   winhook_console_probe console HOOK
//     no console here, no CREATE_NO_WINDOW, a pipe held open as standard
//     input; prints "console" when the hook has a console of its own (the
//     window a user would see flash), "none" when it has none.
//   winhook_console_probe no-handles|bad-handles HOOK ARG...
//     no standard handles at all, or three that name nothing; exits with
//     the hook's exit status.
// Either exits 124 when the hook did not end within 10 s, 125 when it could
// not be driven.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

std::wstring commandLine(int argc, wchar_t** argv, int first) {
  std::wstring line;
  for (int i = first; i < argc; ++i) {
    if (!line.empty()) line += L' ';
    line += L'"' + std::wstring(argv[i]) + L'"';
  }
  return line;
}

int finish(HANDLE process) {
  if (WaitForSingleObject(process, 10000) != WAIT_OBJECT_0) {
    TerminateProcess(process, 124);
    return 124;
  }
  DWORD code = 125;
  GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

void say(HANDLE out, const char* text) {
  DWORD written = 0;
  WriteFile(out, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 125;
  const bool probe_console = std::wcscmp(argv[1], L"console") == 0;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE keep_open = nullptr;
  // Taken before the console calls below, which may change the handles.
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (probe_console) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    if (!CreatePipe(&read_end, &keep_open, &inherit, 0)) return 125;
    SetHandleInformation(keep_open, HANDLE_FLAG_INHERIT, 0);
    startup.hStdInput = read_end;
    // Our own console, if any, must not be the one the hook shares.
    FreeConsole();
  }
  if (std::wcscmp(argv[1], L"bad-handles") == 0) {
    // Values no handle of the child can have: each call on them fails.
    startup.hStdInput = startup.hStdOutput = startup.hStdError =
        reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x7ff0));
  }
  // no-handles: all three stay null, and nothing is inherited.
  std::wstring line = commandLine(argc, argv, 2) + (probe_console ? L" status idle" : L"");
  PROCESS_INFORMATION hook = {};
  if (!CreateProcessW(argv[2], line.data(), nullptr, nullptr, probe_console, 0, nullptr, nullptr,
                      &startup, &hook))
    return 125;
  if (probe_console) CloseHandle(startup.hStdInput);
  if (!probe_console) return finish(hook.hProcess);

  // The hook waits for the end of its input meanwhile. Its console, if it
  // gets one, is there once it has started; give it two seconds.
  bool attached = false;
  for (int i = 0; i < 100 && !attached; ++i) {
    attached = AttachConsole(hook.dwProcessId) != 0;
    if (!attached) Sleep(20);
  }
  if (attached) FreeConsole();
  CloseHandle(keep_open);
  int code = finish(hook.hProcess);
  if (code != 0) return code;
  say(out, attached ? "console" : "none");
  return 0;
}
