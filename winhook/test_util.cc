/*
 * Provides test helpers: UTF-8 path conversion, a self-deleting temporary directory, whole-file
 * reading, writing and directory snapshots, and locating and running the hook executable with the
 * platform's home variable pointed at a given directory. Every file helper goes through toPath, so
 * UTF-8 names are preserved on Windows too.
 */
#include "test_util.h"

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "exchange.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace winhook::test {

// Our strings are UTF-8; a narrow std::filesystem path on Windows would be
// read in the ANSI code page instead.
fs::path toPath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fromPath(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Tries random names until create_directory succeeds; a name that already exists returns false and
// the loop draws another.
ScratchDir::ScratchDir() {
  std::random_device random;
  for (;;) {
    fs::path candidate = fs::temp_directory_path() /
                         ("winhook-test-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
}

ScratchDir::~ScratchDir() {
  std::error_code error;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(path_, error);
}

std::string slurp(const std::string& path) {
  std::ifstream in(toPath(path), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(toPath(path), error);
}

void spit(const std::string& path, const std::string& content) {
  fs::path p = toPath(path);
  // Creates any missing parent directories first, so spit("a/b/c.txt", ...) works in an empty
  // directory.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  std::error_code error;
  fs::path root = toPath(dir);
  // A missing directory yields an empty map rather than an error.
  if (!fs::exists(root, error)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // Keys are relative to the root with forward slashes, so root/a/b.txt becomes "a/b.txt" on
    // every platform.
    std::u8string name = fs::relative(entry.path(), root).generic_u8string();
    files[std::string(name.begin(), name.end())] = slurp(fromPath(entry.path()));
  }
  return files;
}

std::string hookExecutable() {
  std::string path = WINHOOK_EXE;
  // For example, /build/winhook.exe becomes Z:\build\winhook.exe.
  if (platform::windowsFileNames() && !path.empty() && path[0] == '/') {
    // Built on the Unix side; Wine shows the Unix root as drive Z:.
    path = "Z:" + path;
    for (char& c : path)
      if (c == '/') c = '\\';
  }
  return path;
}

const char* homeVariable() {
  return platform::windowsFileNames() ? "USERPROFILE" : "HOME";
}

std::unique_ptr<Child> startHook(const std::string& home,
                                 const std::vector<std::string>& args,
                                 const std::string& stdin_data) {
  // Only the home variable is overridden; the rest of the environment is inherited and the working
  // directory is left at its default.
  return startProcess(hookExecutable(), args, {{homeVariable(), home}},
                      stdin_data);
}

ProcessResult runHook(const std::string& home,
                      const std::vector<std::string>& args,
                      const std::string& stdin_data) {
  return startHook(home, args, stdin_data)->wait();
}

std::string exchangeDir(const std::string& home) {
  return exchangePaths(home, platform::pathSeparator()).dir;
}

int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace winhook::test
