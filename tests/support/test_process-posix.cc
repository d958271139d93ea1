// Starting a child process on POSIX, for the process-level tests.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/test_process.h"

extern char** environ;

namespace winhook::test {

namespace {

// PosixChild owns the parent's ends of the three pipes and a pump thread that runs from
// construction until all three are closed. wait() joins that thread and then reaps the process.
class PosixChild : public Child {
 public:
  PosixChild(pid_t pid, int in, int out, int err, std::string input)
      : pid_(pid), in_(in), out_(out), err_(err), input_(std::move(input)) {
    // The pump starts in the constructor body, after every member it touches has been initialized.
    pump_ = std::thread([this] { pump(); });
  }
  ~PosixChild() override {
    // A child that nobody waited for is still pumped to the end and reaped here. After wait() the
    // thread is no longer joinable, so this branch is skipped.
    if (pump_.joinable()) wait();
  }

  ProcessResult wait() override {
    // The pump is joined first, so out and err hold everything the child wrote before its pipe
    // ends closed.
    pump_.join();
    int status = 0;
    // Only an interrupted waitpid is retried.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // A normal exit gives its status, and a death by signal gives 128 plus the signal number. For
    // example, SIGTERM (15) gives 143.
    result_.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result_;
  }

  std::string outputSoFar() override {
    // The pump appends to result_.out under this same lock. result_.err has no lock, so it is read
    // only after wait().
    std::lock_guard<std::mutex> lock(out_mutex_);
    return result_.out;
  }

  // The child may catch or ignore SIGTERM, so wait() can still block after this.
  void requestStop() override { kill(pid_, SIGTERM); }
  // true means kill() accepted the signal, not that the child acted on it.
  bool sendSignal(int signal_number) override { return kill(pid_, signal_number) == 0; }
  int pid() const override { return static_cast<int>(pid_); }

 private:
  // One poll covers stdin and both outputs. Each wake-up does at most one write and one read per
  // ready descriptor, so neither side can stall the other.
  void pump() {
    ProcessResult& result = result_;
    // Feed stdin and drain both outputs together, so a large input cannot
    // deadlock against a full output pipe.
    size_t written = 0;
    // With nothing to feed, stdin closes at once and the child sees end of input immediately.
    if (input_.empty()) closeFd(&in_);
    // stdin closes when all input is written or a write fails. An output closes at end of file or
    // on a read error.
    while (in_ >= 0 || out_ >= 0 || err_ >= 0) {
      struct pollfd fds[3];
      int n = 0;
      // Closed descriptors are left out of fds, so positions shift. The slots map revents back to
      // each descriptor: with stdin closed, stdout is slot 0 and stderr slot 1.
      int in_slot = -1, out_slot = -1, err_slot = -1;
      if (in_ >= 0) {
        in_slot = n;
        fds[n++] = {in_, POLLOUT, 0};
      }
      if (out_ >= 0) {
        out_slot = n;
        fds[n++] = {out_, POLLIN, 0};
      }
      if (err_ >= 0) {
        err_slot = n;
        fds[n++] = {err_, POLLIN, 0};
      }
      // The timeout is infinite. An interrupted poll is retried; any other poll error stops the
      // pump.
      if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Any revents, including POLLERR or POLLHUP, leads to a write attempt. Because SIGPIPE is
      // ignored, a write to a reader that has exited fails instead of killing the test, and stdin
      // is then closed.
      if (in_slot >= 0 && fds[in_slot].revents) {
        ssize_t w =
            write(in_, input_.data() + written, std::min<size_t>(input_.size() - written, 65536));
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == input_.size()) closeFd(&in_);
      }
      if (out_slot >= 0 && fds[out_slot].revents) {
        // Only stdout is locked, because outputSoFar reads only stdout.
        std::lock_guard<std::mutex> lock(out_mutex_);
        drain(&out_, &result.out);
      }
      if (err_slot >= 0 && fds[err_slot].revents) drain(&err_, &result.err);
    }
  }

  static void closeFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  // Each call does a single read. A read of 0 is end of file, and errors other than EINTR also
  // close the descriptor. After EINTR the descriptor stays open for the next poll.
  static void drain(int* fd, std::string* sink) {
    char buffer[65536];
    ssize_t n = read(*fd, buffer, sizeof buffer);
    if (n > 0) {
      sink->append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      closeFd(fd);
    }
  }

  pid_t pid_;
  int in_, out_, err_;
  std::string input_;
  ProcessResult result_;
  std::mutex out_mutex_;  // result_.out, while the pump runs
  std::thread pump_;
};

// Our environment with the overrides applied (an empty value unsets).
std::vector<std::string> withOverrides(
    const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // The match is on the name plus '=', so an override of PATH does not drop PATHEXT.
    for (const auto& [name, value] : env)
      if (entry.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    if (!replaced) environment.push_back(entry);
  }
  // Overrides are appended after the inherited entries. An empty value only removes the variable:
  // {HOME,"/h"} turns HOME=/root into HOME=/h, while {HOME,""} drops it.
  for (const auto& [name, value] : env)
    if (!value.empty()) environment.push_back(name + "=" + value);
  return environment;
}

// The program path doubles as argv[0]. The pointers refer into the caller's strings, which must
// outlive the spawn, and the const_cast only fits the char* const[] signature of posix_spawn.
std::vector<char*> pointers(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The null-ended array exec wants, pointing into entries.
std::vector<char*> pointers(std::vector<std::string>* entries) {
  std::vector<char*> out;
  // data() is non-const since C++17. The pointers stay valid while entries is not resized.
  for (auto& e : *entries) out.push_back(e.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::unique_ptr<Child> startMachineProgram(const std::string& posix_path,
                                           const std::vector<std::string>& args) {
  // Here a machine program is an ordinary process, with no environment changes and no input.
  return startProcess(posix_path, args, {}, "");
}

std::unique_ptr<Child> startProcess(const std::string& program,
                                    const std::vector<std::string>& args,
                                    const std::vector<std::pair<std::string, std::string>>& env,
                                    const std::string& stdin_data, const std::string& cwd) {
  // Ignore SIGPIPE in the test process: a child may exit before reading.
  signal(SIGPIPE, SIG_IGN);
  // Pipe ends meant for one child must not leak into another started at
  // the same time from another thread, or that one would hold them open
  // and the first child's end of input or output would never come.
  static std::mutex spawning;
  // The lock covers the gap between pipe() and the FD_CLOEXEC calls, which is not atomic, as well
  // as the spawn itself.
  std::lock_guard<std::mutex> hold(spawning);
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
  // Only the parent's ends get close-on-exec. The child's ends must survive into this child
  // through the dup2 actions below.
  for (int fd : {in[1], out[0], err[0]}) fcntl(fd, F_SETFD, FD_CLOEXEC);

  std::vector<std::string> environment = withOverrides(env);
  std::vector<char*> argv = pointers(program, args);
  std::vector<char*> envp = pointers(&environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The originals are closed in the child after dup2, so it holds each pipe only as 0, 1 and 2.
  for (int fd : {in[0], out[1], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::string start_dir = cwd;
  if (!start_dir.empty()) {
#if defined(__GLIBC__)
    // Without glibc this step is skipped and the child starts in the test's own directory.
    posix_spawn_file_actions_addchdir_np(&actions, start_dir.c_str());
#endif
  }
  pid_t pid;
  // posix_spawn, not posix_spawnp, so program is used as given with no PATH search.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends so that end of file arrives once the child exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  // The parent's three ends now belong to the PosixChild.
  return std::make_unique<PosixChild>(pid, in[1], out[0], err[0], stdin_data);
}

ProcessResult runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::pair<std::string, std::string>>& env,
                            bool* supported) {
  *supported = true;
  // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (terminal < 0) throw std::runtime_error("cannot open the pseudo-terminal");
  // Standard output and error go to a pipe, so the result holds what was
  // printed and nothing the terminal echoes.
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  // The master and the pipe's read end are close-on-exec, so the child inherits only the terminal
  // and out[1].
  fcntl(out[0], F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  std::vector<std::string> environment = withOverrides(env);
  std::vector<char*> argv = pointers(program, args);
  std::vector<char*> envp = pointers(&environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, terminal, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Standard error shares the output pipe, so result.err stays empty and both streams interleave
  // in out.
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, terminal);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(terminal);
  close(out[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  ProcessResult result;
  int status = 0;
  bool ended = false;
  // This polls every 10 ms for up to 10000 ms. Output is read only after the child ends, so
  // meanwhile it must fit in the pipe's buffer.
  for (int waited = 0; waited < 10000 && !ended; waited += 10) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) usleep(10000);
  }
  if (!ended) {
    // The killed child is still reaped, and ended stays false.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  char buffer[4096];
  ssize_t n;
  // Reads run until end of file, which comes once every holder of the write end is gone.
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    result.out.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  close(master);
  // A timeout and a signal death both give -1, unlike the 128-plus-signal code of Child::wait.
  result.exit_code = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// With no share modes here, the returned thread is default-constructed and not joinable.
std::thread holdForReading(const std::string&, int) { return std::thread(); }

// The process umask still applies to the 0644 mode.
bool makeFifo(const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }

std::vector<std::pair<std::string, int>> terminatingSignals() {
  std::vector<std::pair<std::string, int>> signals = {
      {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT},   {"SIGHUP", SIGHUP},   {"SIGQUIT", SIGQUIT},
      {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM}, {"SIGVTALRM", SIGVTALRM},
      {"SIGPROF", SIGPROF}, {"SIGXCPU", SIGXCPU}, {"SIGXFSZ", SIGXFSZ}, {"SIGIO", SIGIO}};
#ifdef SIGPWR
  signals.push_back({"SIGPWR", SIGPWR});
#endif
#ifdef SIGRTMIN
  // SIGRTMIN and SIGRTMAX need not be compile-time constants, so they are appended at run time.
  signals.push_back({"SIGRTMIN", SIGRTMIN});
  signals.push_back({"SIGRTMIN+5", SIGRTMIN + 5});
  signals.push_back({"SIGRTMAX", SIGRTMAX});
#endif
  return signals;
}

}  // namespace winhook::test
