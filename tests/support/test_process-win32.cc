// Starting a child process on Windows, for the process-level tests.
#include <windows.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/platform-win32.h"
#include "support/test_process.h"

namespace winhook::test {

using platform::widen;

namespace {

// Quotes one argument the way the C runtime splits a command line.
void appendQuoted(std::wstring* line, const std::wstring& arg) {
  line->push_back(L'"');
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      line->append(backslashes * 2 + 1, L'\\');
    else
      line->append(backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

class WinChild : public Child {
 public:
  WinChild(PROCESS_INFORMATION info, HANDLE in, HANDLE out, HANDLE err, std::string input)
      : info_(info), input_(std::move(input)) {
    writer_ = std::thread([this, in] {
      const char* p = input_.data();
      size_t left = input_.size();
      while (left > 0) {
        DWORD chunk = left > 65536 ? 65536 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(in, p, chunk, &written, nullptr)) break;
        p += written;
        left -= written;
      }
      CloseHandle(in);
    });
    out_reader_ = std::thread([this, out] { drain(out, &result_.out, &out_mutex_); });
    err_reader_ = std::thread([this, err] { drain(err, &result_.err, &err_mutex_); });
  }
  ~WinChild() override {
    if (writer_.joinable()) wait();
  }

  ProcessResult wait() override {
    writer_.join();
    out_reader_.join();
    err_reader_.join();
    WaitForSingleObject(info_.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    result_.exit_code = static_cast<int>(code);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
    return result_;
  }

  // A console event can be raised only from the child's own console (see
  // consoleCtrlExecutable); without one, only a hard stop is left.
  void requestStop() override { TerminateProcess(info_.hProcess, 1); }
  std::string outputSoFar() override {
    std::lock_guard<std::mutex> lock(out_mutex_);
    return result_.out;
  }
  bool sendSignal(int) override { return false; }
  int pid() const override { return static_cast<int>(info_.dwProcessId); }

 private:
  static void drain(HANDLE handle, std::string* sink, std::mutex* mutex) {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      std::lock_guard<std::mutex> lock(*mutex);
      sink->append(buffer, got);
    }
    CloseHandle(handle);
  }

  PROCESS_INFORMATION info_;
  std::string input_;
  ProcessResult result_;
  std::mutex out_mutex_, err_mutex_;  // result_'s outputs, while the readers run
  std::thread writer_, out_reader_, err_reader_;
};

// A Unix program started by Wine's own spawn, which knows no pipes of
// ours: its outputs and exit code go to files under /tmp (Z: under Wine),
// read when it ends.
class UnixChild : public Child {
 public:
  using Spawn = long(__cdecl*)(char* const argv[], int wait);
  UnixChild(Spawn spawn, const std::string& program, const std::vector<std::string>& args) {
    static int counter = 0;
    const std::string stem = "/tmp/winhook-unix-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(++counter);
    out_ = stem + ".out";
    std::vector<std::string> argv = {
        "/bin/sh", "-c",
        "\"$0\" \"$@\" > " + out_ + " 2> " + stem + ".err; echo $? > " + stem + ".code", program};
    argv.insert(argv.end(), args.begin(), args.end());
    runner_ = std::thread([spawn, argv, stem, this] {
      std::vector<char*> raw;
      for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
      raw.push_back(nullptr);
      spawn(raw.data(), 1);
      result_.out = readWindows(stem + ".out");
      result_.err = readWindows(stem + ".err");
      const std::string code = readWindows(stem + ".code");
      result_.exit_code = code.empty() ? -1 : std::atoi(code.c_str());
      for (const char* ext : {".out", ".err", ".code"})
        DeleteFileW(widen(windowsPath(stem + ext)).c_str());
    });
  }
  ~UnixChild() override {
    if (runner_.joinable()) runner_.join();
  }
  ProcessResult wait() override {
    if (runner_.joinable()) runner_.join();
    return result_;
  }
  std::string outputSoFar() override { return readWindows(out_); }
  void requestStop() override {}
  bool sendSignal(int) override { return false; }
  int pid() const override { return 0; }

 private:
  static std::string windowsPath(std::string path) {
    for (char& c : path)
      if (c == '/') c = '\\';
    return "Z:" + path;
  }
  static std::string readWindows(const std::string& posix_path) {
    HANDLE file = CreateFileW(widen(windowsPath(posix_path)).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
      text.append(buffer, got);
    CloseHandle(file);
    return text;
  }

  std::string out_;
  ProcessResult result_;
  std::thread runner_;
};

}  // namespace

std::unique_ptr<Child> startMachineProgram(const std::string& posix_path,
                                           const std::vector<std::string>& args) {
  // Wine's ntdll has a spawn of Unix programs; Windows has none and needs
  // none, since the program of that name is a Windows one there.
  auto spawn = reinterpret_cast<UnixChild::Spawn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
  if (spawn) return std::make_unique<UnixChild>(spawn, posix_path, args);
  const size_t slash = posix_path.rfind('/');
  return startProcess(posix_path.substr(slash + 1) + ".exe", args, {}, "");
}

std::unique_ptr<Child> startProcess(const std::string& program,
                                    const std::vector<std::string>& args,
                                    const std::vector<std::pair<std::string, std::string>>& env,
                                    const std::string& stdin_data, const std::string& cwd) {
  // Pipe ends meant for one child must not leak into another started at
  // the same time from another thread, or that one would hold them open
  // and the first child's end of input or output would never come.
  static std::mutex spawning;
  std::lock_guard<std::mutex> hold(spawning);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
  if (!CreatePipe(&in_read, &in_write, &inherit, 0) ||
      !CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !CreatePipe(&err_read, &err_write, &inherit, 0))
    throw std::runtime_error("CreatePipe");
  for (HANDLE h : {in_write, out_read, err_read}) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);

  // The environment block: ours, with the overrides applied.
  std::wstring block;
  wchar_t* current = GetEnvironmentStringsW();
  for (wchar_t* e = current; *e; e += wcslen(e) + 1) {
    std::wstring entry = e;
    bool replaced = false;
    for (const auto& [name, value] : env) {
      std::wstring prefix = widen(name) + L"=";
      if (_wcsnicmp(entry.c_str(), prefix.c_str(), prefix.size()) == 0) replaced = true;
    }
    if (!replaced) block.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(current);
  for (const auto& [name, value] : env)
    if (!value.empty()) block.append(widen(name + "=" + value)).push_back(L'\0');
  block.push_back(L'\0');

  std::wstring line;
  appendQuoted(&line, widen(program));
  for (const auto& a : args) {
    line.push_back(L' ');
    appendQuoted(&line, widen(a));
  }

  // Only the three pipe ends are handed down. Other threads of the test
  // open files too, and the C runtime makes those handles inheritable; a
  // child that inherited one would keep that file busy for its lifetime.
  HANDLE inherited[3] = {in_read, out_write, err_write};
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_buffer(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_buffer.data());
  InitializeProcThreadAttributeList(list, 1, 0, &list_size);
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                            nullptr, nullptr);
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in_read;
  startup.StartupInfo.hStdOutput = out_write;
  startup.StartupInfo.hStdError = err_write;
  startup.lpAttributeList = list;
  PROCESS_INFORMATION info = {};
  std::wstring dir = widen(cwd);
  // Wine under load (many sessions starting at once) now and then fails a
  // start that succeeds a moment later; that is the harness's problem, not
  // the program's, so it tries again for a while.
  BOOL ok = FALSE;
  DWORD error = 0;
  for (int attempt = 0; attempt < 50 && !ok; ++attempt) {
    if (attempt > 0) Sleep(100);
    ok = CreateProcessW(widen(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, block.data(),
                        dir.empty() ? nullptr : dir.c_str(), &startup.StartupInfo, &info);
    if (!ok) error = GetLastError();
  }
  DeleteProcThreadAttributeList(list);
  CloseHandle(in_read);
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (!ok)
    throw std::runtime_error("cannot start " + program + " (error " + std::to_string(error) + ")");
  return std::make_unique<WinChild>(info, in_write, out_read, err_read, stdin_data);
}

std::thread holdForReading(const std::string& path, int ms) {
  HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold " + path);
  return std::thread([file, ms] {
    Sleep(static_cast<DWORD>(ms));
    CloseHandle(file);
  });
}

ProcessResult runOnTerminal(const std::string&, const std::vector<std::string>&,
                            const std::vector<std::pair<std::string, std::string>>&,
                            bool* supported) {
  // A console for the child alone is not to be had under Wine without a
  // window; the console check in the hook is one call, tested natively.
  *supported = false;
  return ProcessResult();
}

bool makeFifo(const std::string&) { return false; }

std::vector<std::pair<std::string, int>> terminatingSignals() { return {}; }

}  // namespace winhook::test
