#include "install/settings.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "exchange/exchange.h"
#include "platform/platform.h"
#include "text/common.h"

namespace winhook::panel {

namespace {

namespace fs = std::filesystem;

// The separators a path may hold here.
const char* separators() { return platform::windowsFileNames() ? "/\\" : "/"; }

std::string folderOf(const std::string& path) {
  const size_t cut = path.find_last_of(separators());
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// A file a shell would start: a regular file, on POSIX one that someone
// may execute.
bool isProgram(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(nativePath(path), error);
  if (error || !fs::is_regular_file(status)) return false;
  const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  return platform::windowsFileNames() || (status.permissions() & exec) != fs::perms::none;
}

// The path the panel was started by, made absolute (below cwd) without
// following a link: a path as invoked names it, or a bare name where a
// shell finds it on search_path. Empty when it can be neither.
std::string startedFrom(const std::string& invoked, const std::string& search_path,
                        const std::string& cwd) {
  const bool windows = platform::windowsFileNames();
  auto absolute = [&](const std::string& path) {
    fs::path p = nativePath(path);
    if (!p.is_absolute()) {
      if (cwd.empty()) return std::string();
      p = nativePath(cwd) / p;
    }
    return utf8Path(p.lexically_normal());
  };
  if (invoked.empty()) return std::string();
  if (invoked.find_first_of(separators()) != std::string::npos) return absolute(invoked);
  std::vector<std::string> folders;
  // Windows' command line looks in the current folder first.
  if (windows) folders.push_back(cwd);
  const char list_separator = windows ? ';' : ':';
  for (size_t start = 0;;) {
    const size_t end = search_path.find(list_separator, start);
    std::string folder = search_path.substr(start, end - start);
    if (windows && folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
      folder = folder.substr(1, folder.size() - 2);
    // An empty entry is the current folder to a POSIX shell.
    if (!folder.empty() || !windows) folders.push_back(folder.empty() ? "." : folder);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<std::string> names = {invoked};
  if (windows && invoked.find('.') == std::string::npos) names.push_back(invoked + ".exe");
  for (const std::string& folder : folders) {
    for (const std::string& name : names) {
      std::string candidate = absolute(joinPath(folder, name, platform::pathSeparator()));
      if (!candidate.empty() && isProgram(candidate)) return candidate;
    }
  }
  return std::string();
}

bool sameFile(const std::string& a, const std::string& b) {
  const std::string ra = platform::resolvedPath(a), rb = platform::resolvedPath(b);
  return platform::windowsFileNames() ? equalsIgnoringAsciiCase(ra, rb) : ra == rb;
}

}  // namespace

std::string userSettingsPath() {
  const char sep = platform::pathSeparator();
  const std::string home = platform::homeDirectory();
  if (home.empty() || !nativePath(home).is_absolute()) return std::string();
  return joinPath(joinPath(home, ".claude", sep), "settings.json", sep);
}

const char* homeVariable() { return platform::windowsFileNames() ? "USERPROFILE" : "HOME"; }

std::string hookBeside(const std::string& invoked, const std::string& executable,
                       const std::string& search_path, const std::string& cwd) {
  // On Windows the host's settings name the windowless build: the console
  // one would flash a window on every tool use of a host without a console.
  const char* name = platform::windowsFileNames() ? "winhookw.exe" : "winhook";
  const char sep = platform::pathSeparator();
  std::string beside = joinPath(folderOf(executable), name, sep);
  // Started through a package manager's link (/usr/local/bin/winhook-panel
  // to ../Cellar/winhook/0.1.0/bin/winhook-panel), the settings name the
  // link beside it, which the next upgrade points at the new version,
  // rather than the versioned path, which that upgrade removes. Only while
  // the two lead to the same file: the link's folder may hold another
  // build's hook, or none.
  const std::string started = startedFrom(invoked, search_path, cwd);
  if (started.empty()) return beside;
  const std::string neighbour = joinPath(folderOf(started), name, sep);
  return isRegularFile(neighbour) && sameFile(neighbour, beside) ? neighbour : beside;
}

std::string hookBesidePanel(const std::string& invoked) {
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  return hookBeside(invoked, platform::executablePath(), platform::environmentVariable("PATH"),
                    error ? std::string() : utf8Path(cwd));
}

}  // namespace winhook::panel
