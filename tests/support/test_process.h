// Starting a child process for the process-level tests, and what only a
// platform's own calls can do to one: signals, terminals, shared opens.
// Implemented once for POSIX and once for Windows.
#ifndef WINHOOK_TEST_PROCESS_H_
#define WINHOOK_TEST_PROCESS_H_

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace winhook::test {

/// What a finished process did.
struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

/// A started process whose standard output and error are collected.
class Child {
 public:
  virtual ~Child() = default;
  /// Waits for the end and gives what it printed.
  virtual ProcessResult wait() = 0;
  /// What it has printed on standard output so far, while it runs.
  virtual std::string outputSoFar() = 0;
  /// Asks the process to stop: SIGTERM (on Windows a hard stop; console
  /// events go through consoleCtrlExecutable).
  virtual void requestStop() = 0;
  /// Sends a POSIX signal; false where there are none.
  virtual bool sendSignal(int signal_number) = 0;
  /// The process identifier.
  virtual int pid() const = 0;
};

/// Starts program with args (program name not included), the extra
/// environment variables set (an empty value unsets one), and stdin_data
/// fed to its standard input, in working directory cwd (empty: ours).
std::unique_ptr<Child> startProcess(const std::string& program,
                                    const std::vector<std::string>& args,
                                    const std::vector<std::pair<std::string, std::string>>& env,
                                    const std::string& stdin_data, const std::string& cwd = "");

/// Starts a program of the machine the tests run on, given by its POSIX
/// path, with args: on POSIX startProcess; under Wine the Unix program
/// itself (through Wine's own spawn), its output kept in files until it
/// ends; on Windows proper, the program of that name on the PATH. Its
/// Child cannot be stopped.
std::unique_ptr<Child> startMachineProgram(const std::string& posix_path,
                                           const std::vector<std::string>& args);

/// Opens path for reading sharing only reading, as common file APIs on
/// Windows do, and closes it after ms milliseconds on the returned thread;
/// a thread that is not joinable where files have no share modes.
std::thread holdForReading(const std::string& path, int ms);

/// Runs program with a terminal as its standard input (a pseudo-terminal)
/// and the extra environment; a program still running after 10 s is killed
/// and reported with exit code -1. *supported is false where the harness
/// has no terminal to give.
ProcessResult runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::pair<std::string, std::string>>& env,
                            bool* supported);

/// The catchable signals whose default action ends a process and that no
/// fault raises: each must end a hook's wait as SIGTERM does. Empty on
/// Windows.
std::vector<std::pair<std::string, int>> terminatingSignals();

/// Makes a FIFO at path; false where the platform has none.
bool makeFifo(const std::string& path);

}  // namespace winhook::test

#endif  // WINHOOK_TEST_PROCESS_H_
