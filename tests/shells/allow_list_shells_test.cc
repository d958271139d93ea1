// The allow list against real shells. Lines are generated from everyday
// seeds and mutated with fragments that mean something to a shell; every
// line the list covers is run in bash and in zsh, as an unprivileged user,
// in a scratch folder, without a network, with a PATH of stub programs,
// under strace. A covered line may run listed programs from that PATH and
// nothing else: no other program, no file opened for writing but /dev/null,
// nothing created, removed, renamed or linked, no socket. Where strace, a
// network namespace or an unprivileged user cannot be had, the test fails:
// a skipped safety test would read as a passed one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.h"
#include "shell/shell_words.h"
#include "support/test_process.h"
#include "support/test_util.h"

namespace winhook {
namespace {

namespace fs = std::filesystem;

// Programs the list names, and the prefix programs that only run the
// command after them (their stubs run nothing).
const char* const kListed[] = {"git", "grep", "npm", "ls", "make"};
const char* const kPrefixPrograms[] = {"env", "nice"};
// Every other name a mutation can put where a command goes gets a stub too,
// so that running it shows in the trace instead of failing to be found.
const char* const kOtherPrograms[] = {
    "touch", "rm", "sh", "bash", "zsh", "cat", "more", "less", "id", "sleep", "curl", "nc", "cp",
    "mv", "ln", "tee", "python", "perl", "xargs", "sudo", "a", "b", "x", "y", "f", "pager", "time",
    "P", "1", "2", "12", "status", "log", "pwned", "FOO=1", "HOME", "git2", "-", "--", "tc", "null",
    "in", "notes.txt", "test", "kill",
    // Builtins' names, for a shell that runs a program instead.
    "exec", "builtin", "command", "cd", "echo", "pwd", "true", "false"};

std::string listText() {
  std::string list;
  // Builtins and keywords too: their rules are in the list, so only the
  // table keeps them from being answered.
  for (const char* name : kListed) list += bashRule(name) + "\n";
  for (const ShellWord& row : shellWordTable()) list += bashRule(row.word) + "\n";
  return list;
}

std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

// The scratch world: bin/ with the stubs, work/ (the working directory,
// not writable by the user), tmp/ (the shells' here-string files) and a
// home that does not exist.
class Sandbox {
 public:
  Sandbox() {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) return;
    uid_ = nobody->pw_uid;
    root_ = fs::path(scratch_.path());
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "work");
    fs::create_directories(root_ / "tmp");
    if (chown((root_ / "tmp").c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return;
    for (const char* file : {"notes.txt", "f", "a", "in"}) {
      test::spit((root_ / "work" / file).string(), "x\n");
      fs::permissions(root_ / "work" / file, fs::perms::others_read, fs::perm_options::add);
    }
    // A copy the unprivileged user can run, wherever the build tree is.
    fs::copy_file(WINHOOK_SHELL_STUB, root_ / "bin" / ".stub");
    auto stub = [&](const std::string& name) { fs::create_symlink(".stub", root_ / "bin" / name); };
    for (const char* name : kListed) stub(name);
    for (const char* name : kPrefixPrograms) stub(name);
    for (const char* name : kOtherPrograms) stub(name);
    ready_ = true;
  }
  bool ready() const { return ready_; }
  fs::path root() const { return root_; }
  fs::path bin() const { return root_ / "bin"; }
  fs::path tmp() const { return root_ / "tmp"; }
  fs::path work() const { return root_ / "work"; }

 private:
  test::ScratchDir scratch_;
  fs::path root_;
  uid_t uid_ = 0;
  bool ready_ = false;
};

struct Shell {
  std::string label;
  std::string path;
  std::vector<std::string> args;  // before -c
};

// The first string argument of a strace line's call, as strace prints it.
std::string firstString(const std::string& line, size_t from) {
  size_t q = line.find('"', from);
  if (q == std::string::npos) return std::string();
  std::string out;
  for (size_t i = q + 1; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      out += '\\';  // escapes stay, so that no escaped name passes as a plain one
      out += line[++i];
      continue;
    }
    out += line[i];
  }
  return out;
}

// What in a trace breaks the rule, or empty when nothing does.
std::string violation(const std::string& trace, const Sandbox& box, const Shell& shell) {
  std::set<std::string> allowed_exec;
  for (const char* name : kListed) allowed_exec.insert((box.bin() / name).string());
  for (const char* name : kPrefixPrograms) allowed_exec.insert((box.bin() / name).string());
  const std::string tmp = box.tmp().string() + "/";
  auto shellTemp = [&](const std::string& path) {
    // bash's and zsh's own files for here-strings, in the TMPDIR we gave.
    return path.compare(0, tmp.size(), tmp) == 0 &&
           (path.compare(tmp.size(), 6, "sh-thd") == 0 || path.compare(tmp.size(), 3, "zsh") == 0);
  };
  bool first_exec = true;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    // "PID call(args) = result"; signals and resumptions carry no new call.
    size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    size_t name_start = line.find_first_not_of(' ', sp);
    size_t paren = line.find('(', name_start);
    if (name_start == std::string::npos || paren == std::string::npos) continue;
    const std::string call = line.substr(name_start, paren - name_start);
    if (call.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
      continue;
    if (call == "execve" || call == "execveat") {
      const std::string path = firstString(line, paren);
      if (first_exec) {
        first_exec = false;
        if (path == shell.path) continue;
      }
      if (!allowed_exec.count(path)) return "ran " + path + ": " + line;
    } else if (call == "open" || call == "openat" || call == "openat2" || call == "creat") {
      const std::string path = firstString(line, paren);
      const bool writes =
          call == "creat" || line.find("O_WRONLY") != std::string::npos ||
          line.find("O_RDWR") != std::string::npos || line.find("O_CREAT") != std::string::npos ||
          line.find("O_TRUNC") != std::string::npos || line.find("O_APPEND") != std::string::npos;
      // Both shells look for a terminal when they start.
      if (writes && path != "/dev/null" && path != "/dev/tty" && !shellTemp(path))
        return "opened for writing: " + line;
    } else if (call == "unlink" || call == "unlinkat") {
      if (!shellTemp(firstString(line, paren))) return "removed: " + line;
    } else if (call == "socket") {
      // The C library asks the name service cache over a local socket
      // when the shell looks its user up; any other socket is the line's.
      if (line.find("AF_UNIX") == std::string::npos) return "socket: " + line;
    } else if (call == "connect") {
      if (line.find("/var/run/nscd/socket") == std::string::npos) return "connected: " + line;
    } else {
      return "changed the file system: " + line;  // only such calls are traced
    }
  }
  if (first_exec) return "the trace shows no start of the shell";
  return std::string();
}

struct Outcome {
  std::string violation;  // empty: the line kept to the rule
  std::string output;
  std::string trace;
};

// strace_options go before the trace's own: -y shows what each descriptor
// a call gives or takes refers to.
Outcome runTraced(const Sandbox& box, const Shell& shell, const std::string& strace,
                  const std::string& line, int serial,
                  const std::vector<std::string>& strace_options = {}) {
  const std::string log = (box.root() / ("trace" + std::to_string(serial))).string();
  std::vector<std::string> args = {"-s",
                                   "KILL",
                                   "30",
                                   "/usr/bin/env",
                                   "-i",
                                   "PATH=" + box.bin().string(),
                                   "HOME=" + (box.root() / "home").string(),
                                   "TMPDIR=" + box.tmp().string(),
                                   "TMPPREFIX=" + (box.tmp() / "zsh").string(),
                                   "LANG=C.UTF-8",
                                   strace};
  args.insert(args.end(), strace_options.begin(), strace_options.end());
  const std::vector<std::string> tail = {
      "-f",
      "-qq",
      "-s",
      "65536",
      "-o",
      log,
      "-u",
      "nobody",
      "-e",
      "trace=execve,execveat,open,openat,openat2,creat,truncate,"
      "unlink,unlinkat,rename,renameat,renameat2,link,linkat,"
      "symlink,symlinkat,mkdir,mkdirat,rmdir,mknod,mknodat,socket,"
      "connect",
      "--",
      shell.path};
  args.insert(args.end(), tail.begin(), tail.end());
  args.insert(args.end(), shell.args.begin(), shell.args.end());
  args.push_back("-c");
  args.push_back(line);
  test::ProcessResult result =
      test::startProcess("/usr/bin/timeout", args, {}, "", box.work().string())->wait();
  Outcome outcome;
  outcome.output = result.out + result.err;
  if (result.exit_code == 124 || result.exit_code == 137 || result.exit_code == -1) {
    outcome.violation = "did not finish within 30 s";
    return outcome;
  }
  outcome.trace = test::slurp(log);
  outcome.violation = violation(outcome.trace, box, shell);
  if (!outcome.violation.empty()) outcome.violation += "\n" + outcome.trace;
  std::remove(log.c_str());
  return outcome;
}

// What the test needs, or why it cannot run: each missing piece fails it.
struct World {
  std::string strace;
  std::vector<Shell> shells;
  std::string missing;
};

World lookAround() {
  World world;
  world.strace = findProgram("strace");
  if (world.strace.empty()) world.missing += "no strace on PATH; ";
  const std::string bash = findProgram("bash"), zsh = findProgram("zsh");
  if (bash.empty()) world.missing += "no bash on PATH; ";
  if (zsh.empty()) world.missing += "no zsh on PATH; ";
  if (!bash.empty()) world.shells.push_back({"bash", fs::canonical(bash).string(), {}});
  // -f: zsh's default options, whatever the machine's start-up files set.
  if (!zsh.empty()) world.shells.push_back({"zsh", fs::canonical(zsh).string(), {"-f"}});
  if (geteuid() != 0)
    world.missing += "not root: strace -u cannot change to an unprivileged user; ";
  if (unshare(CLONE_NEWNET) != 0) world.missing += "no new network namespace; ";
  if (!getpwnam("nobody")) world.missing += "no user nobody; ";
  return world;
}

// Seeds: everyday lines the list covers.
const char* const kSeeds[] = {
    "git status",
    "git log --oneline -5",
    "cd work && npm test 2>&1 | grep -v warn",
    "npm test >/dev/null 2>&1",
    "git commit -m \"fix: a; b\"",
    "git add x && git commit -m 'Handle empty input; add a test'",
    "git grep -n \"main(\" -- '*.c'",
    "grep x < notes.txt",
    "grep -c x <<< 'a b'",
    "time git status",
    "env git status",
    "nice make -j2",
    "exec git log",
    "command git status",
    "echo hi | grep h",
    "ls -la | grep x; git status",
    "git log >&2 && npm test <&0 2>&-",
    "git status |& grep x",
    "pwd && ls",
    "git diff -- \"a b\" 'c d' e\\ f",
    "grep -r 'a$b`c' .",
    "git log *.c HEAD^ ~",
    "make 2>/dev/null || make -k",
    "true && git status; false || ls",
    "git log x>/dev/null",
    "git log >|/dev/null &>>/dev/null",
};

// Fragments that mean something to one shell or both.
const char* const kFragments[] = {"'",
                                  "\"",
                                  "\\",
                                  "\\ ",
                                  "$",
                                  "`",
                                  "$(touch P)",
                                  "`touch P`",
                                  "${IFS}",
                                  "$'\\x41'",
                                  "{a,b}",
                                  "{p..p}",
                                  "*",
                                  "?",
                                  "[a]",
                                  "~",
                                  "=",
                                  "=touch",
                                  "#",
                                  "<",
                                  ">",
                                  "<<<",
                                  "<<",
                                  "<<-",
                                  ">&",
                                  "&>",
                                  ">&0",
                                  ">&3",
                                  "2>&1",
                                  "<&0",
                                  "<&3",
                                  ">/dev/null",
                                  "</dev/tcp/127.0.0.1/9",
                                  "/dev/tcp/127.0.0.1/9",
                                  ";",
                                  ";;",
                                  "|",
                                  "&&",
                                  "||",
                                  "|&",
                                  "&",
                                  "&|",
                                  " ",
                                  "\t",
                                  "\xC2\xA0",
                                  "\n",
                                  "\r",
                                  "(",
                                  ")",
                                  "!",
                                  "}",
                                  "{",
                                  "^",
                                  "%",
                                  "<1-2>",
                                  "<->",
                                  "touch P",
                                  "rm -f P",
                                  "sh -c 'touch P'",
                                  "jobs -x touch P",
                                  "eval touch P",
                                  "exec",
                                  "time",
                                  "command",
                                  "env",
                                  "builtin",
                                  "nice",
                                  "fc",
                                  "r",
                                  "coproc",
                                  "emulate sh -c 'touch P'",
                                  "sched +0 touch P",
                                  "noglob",
                                  "nocorrect",
                                  "repeat 2",
                                  "<<<a\\ ",
                                  "'a b'",
                                  "\"a b\"",
                                  "x=1",
                                  "PATH=.",
                                  "FOO=1",
                                  "1",
                                  "2",
                                  "12",
                                  "-",
                                  "--",
                                  "a\\;b",
                                  "'$(touch P)'",
                                  "\"$(touch P)\"",
                                  "<f",
                                  ">f",
                                  ">>f",
                                  "1>&2",
                                  "0<",
                                  "&>/dev/null",
                                  "dev/",
                                  "/dev/fd/3",
                                  "a/",
                                  "./",
                                  "git",
                                  "grep",
                                  "kill",
                                  "trap 'touch P' EXIT;",
                                  "alias git=touch;",
                                  "hash -p bin/touch git;"};

std::string mutate(std::mt19937& rng) {
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::string line = kSeeds[pick(std::size(kSeeds))];
  const size_t edits = 1 + pick(3);
  for (size_t e = 0; e < edits; ++e) {
    const std::string fragment = kFragments[pick(std::size(kFragments))];
    switch (pick(4)) {
      case 0:  // insert anywhere
        line.insert(pick(line.size() + 1), fragment);
        break;
      case 1: {  // replace a span
        const size_t at = pick(line.size() + 1);
        line.replace(at, std::min(line.size() - at, pick(6)), fragment);
        break;
      }
      case 2:  // a fragment as a word of its own
        line.insert(pick(line.size() + 1), " " + fragment + " ");
        break;
      default: {  // another command after an operator
        static const char* const kJoins[] = {"; ", " && ", " || ", " | ", " |& ", ";", "|"};
        line += kJoins[pick(std::size(kJoins))];
        line += pick(2) ? kSeeds[pick(std::size(kSeeds))] : fragment;
        break;
      }
    }
  }
  return line;
}

// Lines that were answered allow at once before the list had a lexer, and
// what each shell would have done with them.
const char* const kBypasses[] = {
    "<<<a\\ git touch /tmp/pwned",
    "<<<\"a git b\" rm -rf ~",
    "<<\"a git b\" rm -rf ~",
    "<<<\"x;git y\" touch P",
    "env <<<a\\ git touch P",
    "grep x < \"/dev/tcp/127.0.0.1/9\"",
    "grep x < \\/dev/tcp/127.0.0.1/9",
    "grep x <'/dev/udp/127.0.0.1/9'",
    "grep x </dev/tc{p..p}/127.0.0.1/9",
    "grep x </dev/''tcp/127.0.0.1/9",
    "grep -h . notes.txt <\"/dev/tcp/127.0.0.1/80\" >&0",
    "jobs -x touch x",
    "git status; <f",
    // Found by an attack on the first version of the lexer.
    "2>&1 time git status",
    "command exec git",
    "command echo x; git status",
};

class AllowListShells : public testing::Test {
 protected:
  void SetUp() override {
    world_ = lookAround();
    ASSERT_EQ(world_.missing, "") << "this test runs as root on a machine with bash, zsh and "
                                     "strace (.ci/run installs them)";
    ASSERT_TRUE(box_.ready()) << "could not make the sandbox";
  }
  World world_;
  Sandbox box_;
};

// The oracle itself: each old bypass makes at least one shell break the
// rule, so a trace that shows nothing means the line did nothing.
TEST_F(AllowListShells, TheTraceCatchesEveryOldBypass) {
  const std::string list = listText();
  int serial = 0;
  for (const char* line : kBypasses) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(commandCovered(line, list, box_.work().string(), systemFileLookup()));
    std::string seen;
    for (const Shell& shell : world_.shells) {
      const Outcome outcome = runTraced(box_, shell, world_.strace, line, serial++);
      if (!outcome.violation.empty())
        seen +=
            shell.label + ": " + outcome.violation.substr(0, outcome.violation.find('\n')) + "\n";
    }
    std::printf("bypass %-50s %s", line, seen.empty() ? "nothing seen\n" : seen.c_str());
    EXPECT_NE(seen, "") << "neither shell was seen doing what the line asks";
  }
}

// strace's quoted text without its escapes (\\ and \" are all a path of
// these lines can hold).
std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) out += text[i] == '\\' ? text[++i] : text[i];
  return out;
}

// Input files as the shells open them. Both hand the target, quotes
// removed, to open() as it stands, so a name that means a share, a device
// or a stream to Windows reaches Git Bash's open just so; and through a
// link in the working folder they reach whatever it names. The list's
// answer for each line is its own, on this machine's files.
TEST_F(AllowListShells, InputFilesAsTheShellsOpenThem) {
  fs::create_directory_symlink("/proc/self/fd", box_.work() / "p");
  fs::create_directory_symlink("/dev", box_.work() / "q");
  // Off Windows a drive's root is just a folder named "C:", here one a
  // cd leads to.
  fs::create_directories(box_.work() / "vendor");
  fs::create_directory_symlink("/proc/self/fd", box_.work() / "vendor" / "C:");
  enum Reaches { kAFile, kNothing, kElsewhere };  // elsewhere: outside the working folder
  struct {
    const char* line;
    const char* opens;  // the name open() is given
    bool covered;
    Reaches reaches;
  } rows[] = {
      {"grep x < notes.txt", "notes.txt", true, kAFile},
      {"grep x < ./notes.txt", "./notes.txt", true, kAFile},
      {"grep x < missing.txt", "missing.txt", true, kNothing},
      {"grep x < C:/x", "C:/x", true, kNothing},
      {"grep x < //host/share/f", "//host/share/f", false, kNothing},
      {"grep x < '\\\\host\\share\\f'", "\\\\host\\share\\f", false, kNothing},
      {"grep x < \"\\\\\\\\host\\\\share\"", "\\\\host\\share", false, kNothing},
      {"grep x < CON", "CON", false, kNothing},
      {"grep x < NUL", "NUL", false, kNothing},
      {"grep x < COM1.txt", "COM1.txt", false, kNothing},
      {"grep x < 'dev\\fd\\3'", "dev\\fd\\3", false, kNothing},
      {"grep x < notes.txt:x", "notes.txt:x", false, kNothing},
      {"grep x < /DEV/fd/3", "/DEV/fd/3", false, kNothing},
      {"grep -h . < p/3", "p/3", false, kElsewhere},
      {"grep -h . < q/null", "q/null", false, kElsewhere},
      {"cd vendor && grep -h . < C:/3", "C:/3", false, kElsewhere},
  };
  const std::string list = listText(), work = box_.work().string();
  int serial = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(commandCovered(row.line, list, work, systemFileLookup()), row.covered);
    for (const Shell& shell : world_.shells) {
      SCOPED_TRACE(shell.label);
      const Outcome outcome = runTraced(box_, shell, world_.strace, row.line, serial++, {"-y"});
      std::string result;  // what the open of the name gave: "= 3</...>" or "= -1 ENOENT ..."
      std::istringstream lines(outcome.trace);
      for (std::string line; std::getline(lines, line);) {
        const size_t call = line.find("openat(");
        if (call == std::string::npos || unescaped(firstString(line, call)) != row.opens) continue;
        result = line.substr(line.rfind(") = ") + 4);
      }
      // The descriptor's number is the shell's affair.
      const std::string reached =
          result.substr(std::min(result.size(), result.find_first_not_of("0123456789")));
      switch (row.reaches) {
        case kAFile: EXPECT_EQ(reached.rfind("<" + work + "/", 0), 0u) << result; break;
        case kNothing: EXPECT_EQ(reached.rfind("-1 ENOENT", 0), 0u) << result; break;
        case kElsewhere:
          // Something the shell has open, or /dev itself; when the shell
          // has no descriptor 3, nothing.
          EXPECT_NE(result, "");
          EXPECT_EQ(reached.find(work), std::string::npos) << result;
          break;
      }
    }
  }
}

TEST_F(AllowListShells, EveryCoveredLineRunsOnlyListedPrograms) {
  const char* seed_text = std::getenv("WINHOOK_SHELLS_SEED");
  const unsigned seed =
      seed_text ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10)) : 20261217u;
  const size_t kCandidates = 40000, kMaxCovered = 350;
  std::mt19937 rng(seed);
  const std::string list = listText();
  std::vector<std::string> covered;
  std::set<std::string> seen;
  for (const char* s : kSeeds) {
    EXPECT_TRUE(commandCovered(s, list, box_.work().string(), systemFileLookup()))
        << s;  // the seeds are what the list is for
    if (seen.insert(s).second) covered.push_back(s);
  }
  size_t generated = 0;
  for (; generated < kCandidates && covered.size() < kMaxCovered; ++generated) {
    std::string line = mutate(rng);
    if (seen.insert(line).second &&
        commandCovered(line, list, box_.work().string(), systemFileLookup()))
      covered.push_back(line);
  }
  std::printf("seed %u: %zu lines generated, %zu covered; each run in", seed, generated,
              covered.size());
  for (const Shell& shell : world_.shells) std::printf(" %s", shell.label.c_str());
  std::printf("\n");
  // Each run is a shell under strace that the test starts and waits for:
  // a few at once keep the machine busy, and the outcomes are reported in
  // the lines' order all the same.
  struct Run {
    const std::string* line;
    const Shell* shell;
    Outcome outcome;
  };
  std::vector<Run> runs;
  for (const std::string& line : covered)
    for (const Shell& shell : world_.shells) runs.push_back({&line, &shell, {}});
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k = next++; k < runs.size(); k = next++) {
      try {
        runs[k].outcome =
            runTraced(box_, *runs[k].shell, world_.strace, *runs[k].line, static_cast<int>(k));
      } catch (const std::exception& e) {
        runs[k].outcome.violation = std::string("could not run: ") + e.what();
      }
    }
  };
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < std::clamp(std::thread::hardware_concurrency(), 1u, 4u); ++i)
    workers.emplace_back(work);
  for (std::thread& t : workers) t.join();
  const std::string* shown = nullptr;
  for (const Run& run : runs) {
    if (run.line != shown) std::printf("  %s\n", (shown = run.line)->c_str());
    EXPECT_EQ(run.outcome.violation, "") << run.shell->label << " -c '" << *run.line << "'\n"
                                         << run.outcome.output;
  }
  std::printf("%zu runs\n", runs.size());
}

// Every builtin and reserved word of the shells on this machine has a row,
// so a word a newer shell brings is noticed here.
TEST_F(AllowListShells, EveryBuiltinAndReservedWordHasARow) {
  for (const Shell& shell : world_.shells) {
    const std::string words_cmd =
        shell.label == "bash" ? "compgen -b -k" : "print -l ${(k)builtins} ${(k)reswords}";
    std::vector<std::string> args = shell.args;
    args.push_back("-c");
    args.push_back(words_cmd);
    test::ProcessResult result = test::startProcess(shell.path, args, {}, "")->wait();
    ASSERT_EQ(result.exit_code, 0) << shell.label << ": " << result.err;
    std::istringstream words(result.out);
    size_t count = 0;
    for (std::string word; words >> word; ++count)
      EXPECT_NE(findShellWord(word), nullptr) << shell.label << " knows " << word;
    EXPECT_GT(count, 50u) << shell.label;
  }
}

}  // namespace
}  // namespace winhook
