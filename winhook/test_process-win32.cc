// Starting a child process on Windows, for the process-level tests.
#include <windows.h>

#include <stdexcept>
#include <thread>

#include "test_util.h"

namespace winhook::test {

namespace {

// Converts UTF-8 to UTF-16 in two passes: the first call only measures the result, the second
// fills a buffer of that size; the early return keeps a zero length away from the measuring call.
std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                              nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), n);
  return wide;
}

// Quotes one argument the way the C runtime splits a command line.
void appendQuoted(std::wstring* line, const std::wstring& arg) {
  line->push_back(L'"');
  // Backslashes are counted and written only once the next character is known, since their meaning
  // depends on whether a quote follows.
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote each backslash is doubled and one more escapes the quote: a\"b becomes
    // "a\\\"b".
    if (c == L'"') line->append(backslashes * 2 + 1, L'\\');
    else line->append(backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

// Owns the child's process and thread handles plus the parent ends of its three pipes; one thread
// feeds stdin while two others drain stdout and stderr concurrently, so a child blocked on a full
// pipe cannot stall the test.
class WinChild : public Child {
 public:
  WinChild(PROCESS_INFORMATION info, HANDLE in, HANDLE out, HANDLE err,
           std::string input)
      : info_(info), input_(std::move(input)) {
    writer_ = std::thread([this, in] {
      const char* p = input_.data();
      size_t left = input_.size();
      while (left > 0) {
        // Writes in pieces of at most 65536 bytes; a failed write stops feeding, and closing the
        // handle afterwards gives the child end-of-file on stdin.
        DWORD chunk = left > 65536 ? 65536 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(in, p, chunk, &written, nullptr)) break;
        p += written;
        left -= written;
      }
      CloseHandle(in);
    });
    out_reader_ = std::thread([this, out] { drain(out, &result_.out); });
    err_reader_ = std::thread([this, err] { drain(err, &result_.err); });
  }
  // Waits only if wait() has not run yet, since destroying a joinable std::thread terminates the
  // program; wait() itself may be called at most once.
  ~WinChild() override {
    if (writer_.joinable()) wait();
  }

  ProcessResult wait() override {
    writer_.join();
    out_reader_.join();
    err_reader_.join();
    // The process is awaited only after both readers have reached end-of-file, so all output is
    // already collected.
    WaitForSingleObject(info_.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    result_.exit_code = static_cast<int>(code);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
    return result_;
  }

  void requestStop() override {
    // The child was created with CREATE_NEW_PROCESS_GROUP, so its pid is also its group id, and
    // the break event reaches only that group.
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, info_.dwProcessId);
  }
  int pid() const override { return static_cast<int>(info_.dwProcessId); }

 private:
  static void drain(HANDLE handle, std::string* sink) {
    char buffer[65536];
    DWORD got = 0;
    // Ends when ReadFile fails, which happens once the child's write end is closed, or when it
    // reads zero bytes.
    while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0)
      sink->append(buffer, got);
    CloseHandle(handle);
  }

  PROCESS_INFORMATION info_;
  std::string input_;
  ProcessResult result_;
  std::thread writer_, out_reader_, err_reader_;
};

}  // namespace

std::unique_ptr<Child> startProcess(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env,
    const std::string& stdin_data, const std::string& cwd) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
  if (!CreatePipe(&in_read, &in_write, &inherit, 0) ||
      !CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !CreatePipe(&err_read, &err_write, &inherit, 0))
    throw std::runtime_error("CreatePipe");
  // The parent's ends must not be inherited; otherwise the child would hold a write end of its own
  // stdin pipe and the readers would never see end-of-file.
  for (HANDLE h : {in_write, out_read, err_read})
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);

  // The environment block: ours, with the overrides applied.
  std::wstring block;
  wchar_t* current = GetEnvironmentStringsW();
  for (wchar_t* e = current; *e; e += wcslen(e) + 1) {
    std::wstring entry = e;
    bool replaced = false;
    // Names match case-insensitively, and any inherited variable with an overridden name is
    // dropped here.
    for (const auto& [name, value] : env) {
      std::wstring prefix = widen(name) + L"=";
      if (_wcsnicmp(entry.c_str(), prefix.c_str(), prefix.size()) == 0)
        replaced = true;
    }
    if (!replaced) block.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(current);
  // Overrides are appended afterwards; an empty value only removes the variable, e.g. {"HOME", ""}
  // drops HOME entirely.
  for (const auto& [name, value] : env)
    if (!value.empty()) block.append(widen(name + "=" + value)).push_back(L'\0');
  // The block ends with an extra null after the last entry's terminator.
  block.push_back(L'\0');

  std::wstring line;
  appendQuoted(&line, widen(program));
  for (const auto& a : args) {
    line.push_back(L' ');
    appendQuoted(&line, widen(a));
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION info = {};
  std::wstring dir = widen(cwd);
  // The command line buffer is passed writable because CreateProcessW may modify it; program is
  // also given as the application name, so no search path is used.
  BOOL ok = CreateProcessW(widen(program).c_str(), line.data(), nullptr, nullptr,
                           TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP,
                           block.data(), dir.empty() ? nullptr : dir.c_str(),
                           &startup, &info);
  // Once the child holds its own copies, the parent's copies of the child ends are closed so
  // end-of-file can be seen.
  CloseHandle(in_read);
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (!ok) throw std::runtime_error("cannot start " + program);
  return std::make_unique<WinChild>(info, in_write, out_read, err_read, stdin_data);
}

}  // namespace winhook::test
