/*
 * Shared helpers for the tests. They convert between UTF-8 strings and filesystem paths, make and
 * remove a random scratch directory, and read and write files through the platform layer so the
 * hook is not kept from its files. They also locate the built executables, rewriting Unix paths
 * for Wine, and start the hook with only its home variable overridden. Companion plays the other
 * side of the exchange: a thread keeps its heartbeats fresh every 200 ms, while the test polls the
 * pending and question files and writes decisions and answers back.
 */
#include "support/test_util.h"

#include <chrono>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>

#include "exchange/exchange.h"
#include "platform/platform.h"
#include "text/common.h"
#include "text/json.h"

namespace fs = std::filesystem;

namespace winhook::test {

// Our strings are UTF-8; a narrow std::filesystem path on Windows would be
// read in the ANSI code page instead.
fs::path toPath(const std::string& utf8) {
  // The bytes go in as UTF-8 code units, so the path is read as UTF-8 on every platform.
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fromPath(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// create_directory returns false when the name already exists, so a collision just tries another
// random name, up to 8 times. The last error goes into the exception.
ScratchDir::ScratchDir() {
  std::random_device random;
  std::error_code error;
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("winhook-test-" + std::to_string(random()));
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw fs::filesystem_error("no scratch directory", fs::temp_directory_path(), error);
}

ScratchDir::~ScratchDir() {
  std::error_code error;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  fs::remove_all(path_, error);
}

bool readFile(const std::string& path, std::string* out) {
  // Through the hook's own reader: on Windows it shares delete access, so a
  // test reading a file never keeps the hook from removing it. With no
  // limit short of the largest size (one byte beyond it is asked for), it
  // reads whatever the file holds.
  bool complete = false;
  // A limit of max() - 1 makes the one extra byte asked for exactly max(), without overflow. The
  // complete flag is not used.
  return platform::readFileHead(path, std::numeric_limits<size_t>::max() - 1, out, &complete);
}

bool modificationTimeNs(const std::string& path, int64_t* out) {
  platform::FileInfo info;
  if (!platform::fileInfo(path, &info)) return false;
  *out = info.mtime_ns;
  return true;
}

std::string slurp(const std::string& path) {
  std::string content;
  // A failed read yields an empty string, the same as an empty file.
  readFile(path, &content);
  return content;
}

bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(toPath(path), error);
}

void spit(const std::string& path, const std::string& content) {
  fs::path p = toPath(path);
  // Unlike the other helpers here, create_directories throws on failure.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  // The hook's own writer: its handles are never inherited by a child.
  platform::writeFile(path, content);
}

// Keys are paths relative to dir with '/' on every platform, and values are file contents. A
// missing dir gives an empty map.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  std::error_code error;
  fs::path root = toPath(dir);
  if (!fs::exists(root, error)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::u8string name = fs::relative(entry.path(), root).generic_u8string();
    files[std::string(name.begin(), name.end())] = slurp(fromPath(entry.path()));
  }
  return files;
}

namespace {

std::string builtExecutable(std::string path) {
  // For example, "/build/winhook" becomes "Z:\build\winhook" when Windows file names are in use.
  // Relative or empty paths pass through unchanged.
  if (platform::windowsFileNames() && !path.empty() && path[0] == '/') {
    // Built on the Unix side; Wine shows the Unix root as drive Z:.
    path = "Z:" + path;
    for (char& c : path)
      if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace

std::string hookExecutable() { return builtExecutable(WINHOOK_EXE); }

std::vector<HookBuild> hookBuilds() {
  std::vector<HookBuild> builds = {{"console", hookExecutable()}};
  // An empty build path adds no windowless build, leaving only the console one.
  if (*WINHOOK_WINDOWLESS_EXE)
    builds.push_back({"windowless", builtExecutable(WINHOOK_WINDOWLESS_EXE)});
  return builds;
}

std::string panelExecutable() { return builtExecutable(WINHOOK_PANEL_EXE); }

std::string consoleCtrlExecutable() { return builtExecutable(WINHOOK_CONSOLE_CTRL_EXE); }

std::string consoleProbeExecutable() { return builtExecutable(WINHOOK_CONSOLE_PROBE_EXE); }

const char* homeVariable() { return platform::windowsFileNames() ? "USERPROFILE" : "HOME"; }

std::unique_ptr<Child> startHook(const std::string& home, const std::vector<std::string>& args,
                                 const std::string& stdin_data, const std::string& program) {
  // Only the home variable is overridden, so the hook keeps the rest of the test's environment and
  // its working directory.
  return startProcess(program, args, {{homeVariable(), home}}, stdin_data);
}

ProcessResult runHook(const std::string& home, const std::vector<std::string>& args,
                      const std::string& stdin_data, const std::string& program) {
  // This blocks until the hook exits, then destroys the Child.
  return startHook(home, args, stdin_data, program)->wait();
}

std::string exchangeDir(const std::string& home) {
  return exchangePaths(home, platform::pathSeparator()).dir;
}

std::string inside(const std::string& dir, const std::string& relative) {
  std::string path = dir;
  // Every '/' in the prefixed relative part becomes the platform separator. With '\\', inside("a",
  // "b/c") gives "a\\b\\c".
  for (char c : "/" + relative) path.push_back(c == '/' ? platform::pathSeparator() : c);
  return path;
}

// These are the exact decision lines, newline included, that a test compares with the hook's
// standard output.
const char kAllowLine[] =
    "{\"hookSpecificOutput\":{\"hookEventName\":\"PermissionRequest\","
    "\"decision\":{\"behavior\":\"allow\"}}}\n";
const char kDenyLine[] =
    "{\"hookSpecificOutput\":{\"hookEventName\":\"PermissionRequest\","
    "\"decision\":{\"behavior\":\"deny\",\"message\":\"Denied from the "
    "Stream Deck.\"}}}\n";

// The link is replaced by a directory symlink to target. The result is true only when the Folder
// layer refuses to open it, and false when creation fails.
bool linkFolderTo(const std::string& link, const std::string& target) {
  std::error_code error;
  std::filesystem::remove_all(toPath(link), error);
  std::filesystem::create_directory_symlink(toPath(target), toPath(link), error);
  if (error) return false;
  const std::filesystem::path where = toPath(link);
  const platform::Folder parent = platform::Folder::open(fromPath(where.parent_path()));
  return platform::Folder::openInside(parent, fromPath(where.filename())).state() ==
         platform::FolderState::kRefused;
}

std::string bashInput(const std::string& command) {
  std::string text = "{\"command\":";
  // The command is escaped as a JSON string, while bashEvent inserts session as is, so session ids
  // must need no escaping.
  json::appendString(&text, command);
  return text + "}";
}

std::string bashEvent(const std::string& session, const std::string& command) {
  return "{\"session_id\":\"" + session +
         "\",\"cwd\":\"/w\",\"tool_name\":\"Bash\",\"tool_input\":" + bashInput(command) + "}";
}

Companion::Companion(const std::string& home, bool answers_questions)
    : paths_(exchangePaths(home, platform::pathSeparator())),
      answers_questions_(answers_questions) {
  // The heartbeats are written once before the thread starts, so the companion counts as alive
  // from the first moment.
  makeExchangeDirectories(paths_);
  writeHeartbeat(Exchange(paths_), now());
  if (answers_questions_) writeAnswersHeartbeat(Exchange(paths_), now());
  beater_ = std::thread([this] {
    // An exchange of the thread's own: one is used by one thread.
    const Exchange exchange(paths_);
    while (!done_) {
      if (beating_) writeHeartbeat(exchange, now());
      if (beating_ && answers_questions_) writeAnswersHeartbeat(exchange, now());
      // This loop writes a beat every 200 ms until the destructor sets done_, which then joins the
      // thread.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
}

Companion::~Companion() {
  done_ = true;
  beater_.join();
}

void Companion::stopAnsweringQuestions() {
  // 250 ms is longer than a beat period, so any write under way has finished before "0" is
  // written. Because the flag is cleared first, no later beat overwrites it.
  answers_questions_ = false;
  // After the beater's last write, which may be under way.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  spit(paths_.answersAlive(), "0");
}

void Companion::stopBeating() {
  // Unlike stopAnsweringQuestions, this does not wait; a beat already under way can still land
  // after the "0".
  beating_ = false;
  spit(paths_.alive, "0");
}

std::string Companion::awaitRequest(const std::string& session, const std::string& not_id) {
  std::string path = pendingPath(session);
  // Polls 3000 times at 10 ms, about 30 s, then gives up with an empty id. not_id lets a caller
  // wait for the request after one it has already handled.
  for (int i = 0; i < 3000; ++i) {
    std::string id = pendingId(slurp(path));
    if (!id.empty() && id != not_id) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::string();
}

std::string Companion::pendingPath(const std::string& session) const {
  return joinPath(paths_.pending, pendingFileName(session), platform::pathSeparator());
}

std::string Companion::awaitQuestion(const std::string& session) {
  const std::string path =
      joinPath(paths_.questions(), pendingFileName(session), platform::pathSeparator());
  for (int i = 0; i < 3000; ++i) {
    std::string id = pendingId(slurp(path));
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::string();
}

void Companion::answerQuestion(const std::string& id, const std::string& text) {
  // Each call builds a fresh Exchange, and a failed write becomes an exception naming the id.
  if (!writeAnswer(Exchange(paths_), id, text))
    throw std::runtime_error("cannot write the answer for " + id);
}

void Companion::answer(const std::string& id, const std::string& word) {
  if (!writeDecision(Exchange(paths_), id, word))
    throw std::runtime_error("cannot write the decision for " + id);
}

}  // namespace winhook::test
