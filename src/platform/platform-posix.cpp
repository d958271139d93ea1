// POSIX side of the platform layer (Linux, macOS).
#include "platform/platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace winhook::platform {

namespace {

// Self-pipe: a stop signal writes one byte so that a sleeping poll() wakes
// at once instead of finishing its 300 ms.
int g_stop_pipe[2] = {-1, -1};
volatile sig_atomic_t g_stop_requested = 0;

void onStopSignal(int) {
  int saved = errno;
  g_stop_requested = 1;
  if (g_stop_pipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = write(g_stop_pipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool readAll(int fd, std::string* out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out->append(buffer, static_cast<size_t>(n));
  }
}

// The signals catchStopRequests turns into a stop request.
std::vector<int> stopSignals() {
  // Every signal whose default action ends the process and that can be
  // caught, except those raised by a fault in this process itself (SIGSEGV,
  // SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP, SIGABRT): returning from their
  // handler would run the faulting instruction again.
  std::vector<int> signals = {SIGTERM, SIGINT,    SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                              SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};
#ifdef SIGIO
  signals.push_back(SIGIO);
#endif
#if defined(SIGPOLL) && (!defined(SIGIO) || SIGPOLL != SIGIO)
  signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGLOST
  signals.push_back(SIGLOST);
#endif
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
#endif
  return signals;
}

}  // namespace

char pathSeparator() { return '/'; }

bool windowsFileNames() { return false; }

void initProcess() {
  // A host that closed its end of stdout must not kill us mid-clean-up.
  signal(SIGPIPE, SIG_IGN);
}

std::string homeDirectory() { return environmentVariable("HOME"); }

std::string readStandardInput() {
  std::string text;
  readAll(STDIN_FILENO, &text);  // a read error keeps what came before it
  return text;
}

bool writeStandardOutput(std::string_view bytes) { return writeAll(STDOUT_FILENO, bytes); }

namespace {

// Opens a file of the exchange directory. O_NONBLOCK: a FIFO put in place of
// a record must not hold the run up; only regular files are used at all, so
// a FIFO, a device or a directory reads as unreadable and takes no write.
// New files are the user's alone: a pending request carries the whole tool
// input, tokens and file contents included.
// *st is what the check saw, so callers need no second look.
int openRegular(int dir, const char* name, int flags, struct stat* st) {
  int fd = openat(dir, name, flags | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Writes never go through a link in place of the hook's own file: it could
// point anywhere outside the exchange directory. A hard link cannot be told
// from the file itself by its name, only by its link count, so a file with
// a second name is left alone too; and truncation waits until the open file
// is known to be ours to write.
bool writeRegular(int dir, const char* name, bool truncate, int flags, std::string_view bytes) {
  struct stat st;
  int fd = openRegular(dir, name, O_WRONLY | O_CREAT | O_NOFOLLOW | flags, &st);
  if (fd < 0) return false;
  // A new file is empty already: no truncation call on that path.
  bool ok = st.st_nlink == 1 && (!truncate || st.st_size == 0 || ftruncate(fd, 0) == 0) &&
            writeAll(fd, bytes);
  return close(fd) == 0 && ok;
}

// Reads at most limit bytes of the open regular file (st is what fstat
// saw) and closes it.
bool readHeadOf(int fd, const struct stat& st, size_t limit, std::string* out, bool* complete) {
  out->clear();
  // Sized by the file, not by the limit: a large limit must cost nothing
  // for the small file it nearly always meets.
  if (st.st_size > 0)
    out->reserve(static_cast<size_t>(st.st_size) < limit ? static_cast<size_t>(st.st_size) + 1
                                                         : limit + 1);
  char buffer[16384];
  bool ok = true;
  // One byte beyond the limit tells whether more follows.
  while (out->size() <= limit) {
    size_t want = limit + 1 - out->size();
    ssize_t n = read(fd, buffer, want < sizeof buffer ? want : sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  *complete = out->size() <= limit;
  if (!*complete) out->resize(limit);
  return ok;
}

}  // namespace

bool readFileHead(const std::string& path, size_t limit, std::string* out, bool* complete) {
  struct stat st;
  const int fd = openRegular(AT_FDCWD, path.c_str(), O_RDONLY, &st);
  return fd >= 0 && readHeadOf(fd, st, limit, out, complete);
}

bool writeFile(const std::string& path, std::string_view bytes) {
  return writeRegular(AT_FDCWD, path.c_str(), true, 0, bytes);
}

void removeFile(const std::string& path) { unlink(path.c_str()); }

void makeDirectories(const std::string& path) {
  if (path.empty()) return;
  // Usually everything exists already: one call settles that.
  // The user's alone, like the files (an existing folder keeps its mode).
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (path[i - 1] == '/') continue;
      std::string prefix = path.substr(0, i);
      mkdir(prefix.c_str(), 0700);  // an existing prefix fails: fine
    }
  }
}

namespace {

FileInfo infoOf(const struct stat& st) {
#if defined(__APPLE__)
  const struct timespec& ts = st.st_mtimespec;
#else
  const struct timespec& ts = st.st_mtim;
#endif
  return FileInfo{static_cast<int64_t>(st.st_size),
                  static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec};
}

FileIdentity identityOf(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      infoOf(st).mtime_ns, static_cast<uint64_t>(st.st_nlink)};
}

}  // namespace

bool fileInfo(const std::string& path, FileInfo* out) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *out = infoOf(st);
  return true;
}

uint64_t linkCount(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_nlink) : 0;
}

FileOwner fileOwner(const std::string& path) {
  FileOwner owner;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return owner;
  owner.known = true;
  owner.owner = st.st_uid;
  owner.self = geteuid();
  return owner;
}

std::string environmentVariable(const char* name) {
  const char* value = getenv(name);
  return value ? std::string(value) : std::string();
}

bool isDanglingLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0 &&
         errno == ENOENT;
}

namespace {

// A file name as the calls relative to a folder take it, made in place (a
// name of one element is never longer than the file system allows, 255
// bytes): these calls run on every tool use. Empty when it does not fit or
// holds a NUL, which no call then finds.
class CName {
 public:
  explicit CName(std::string_view name) {
    text_[0] = '\0';
    if (name.size() < sizeof text_ && name.find('\0') == std::string_view::npos) {
      std::memcpy(text_, name.data(), name.size());
      text_[name.size()] = '\0';
    }
  }
  const char* get() const { return text_; }

 private:
  char text_[256];
};

}  // namespace

void Folder::release() noexcept {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
}

namespace {

// Refused when a link or anything but a folder stands at the name
// (O_NOFOLLOW gives ELOOP for a link, O_DIRECTORY ENOTDIR for the rest),
// missing when nothing does.
FolderState folderState(int fd) {
  if (fd >= 0) return FolderState::kOpen;
  return errno == ENOENT ? FolderState::kMissing : FolderState::kRefused;
}

}  // namespace

Folder Folder::open(const std::string& path) {
  Folder folder;
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  folder.handle_ = fd;
  folder.state_ = folderState(fd);
  return folder;
}

Folder Folder::openInside(const Folder& parent, std::string_view name) {
  Folder folder;
  if (!parent.isOpen()) return folder;
  // O_NOFOLLOW: a link in the folder's place is refused, not followed;
  // everything below then goes relative to this descriptor, so the
  // folder cannot be swapped for a link between two calls either.
  const CName n(name);
  const int fd = openat(static_cast<int>(parent.handle_), n.get(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  folder.handle_ = fd;
  folder.state_ = folderState(fd);
  return folder;
}

bool Folder::readFileHead(std::string_view name, size_t limit, std::string* out,
                          bool* complete) const {
  if (!isOpen()) return false;
  struct stat st;
  const CName n(name);
  const int fd = openRegular(static_cast<int>(handle_), n.get(), O_RDONLY | O_NOFOLLOW, &st);
  return fd >= 0 && readHeadOf(fd, st, limit, out, complete);
}

bool Folder::readInPieces(std::string_view name,
                          const std::function<bool(std::string_view piece)>& take) const {
  if (!isOpen()) return false;
  struct stat st;
  const CName n(name);
  const int fd = openRegular(static_cast<int>(handle_), n.get(), O_RDONLY | O_NOFOLLOW, &st);
  if (fd < 0) return false;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    if (!take(std::string_view(buffer, static_cast<size_t>(got)))) {
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}

bool Folder::createFile(std::string_view name, std::string_view bytes) const {
  if (!isOpen()) return false;
  // O_EXCL: nothing may stand at the name, not even a link to nowhere; so
  // the file is this call's own, and what a failed write left of it goes.
  const CName n(name);
  const int dir = static_cast<int>(handle_);
  const int fd = ::openat(dir, n.get(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = writeAll(fd, bytes);
  if (close(fd) == 0 && written) return true;
  unlinkat(dir, n.get(), 0);
  return false;
}

bool Folder::appendFile(std::string_view name, std::string_view bytes) const {
  if (!isOpen()) return false;
  const CName n(name);
  return writeRegular(static_cast<int>(handle_), n.get(), false, O_APPEND, bytes);
}

void Folder::removeFile(std::string_view name) const {
  if (!isOpen()) return;
  const CName n(name);
  unlinkat(static_cast<int>(handle_), n.get(), 0);
}

namespace {

// The attributes of the regular file name in the folder, never through a
// link; false for anything else.
bool statRegular(intptr_t folder, std::string_view name, struct stat* st) {
  const CName n(name);
  return fstatat(static_cast<int>(folder), n.get(), st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st->st_mode);
}

}  // namespace

bool Folder::fileInfo(std::string_view name, FileInfo* out) const {
  struct stat st;
  if (!isOpen() || !statRegular(handle_, name, &st)) return false;
  *out = infoOf(st);
  return true;
}

bool Folder::fileIdentity(std::string_view name, FileIdentity* out) const {
  struct stat st;
  if (!isOpen() || !statRegular(handle_, name, &st)) return false;
  *out = identityOf(st);
  return true;
}

bool Folder::removeFileIfSame(std::string_view name, const FileIdentity& expected) const {
  // No call removes a name only while it stands for a given file: this is
  // a look, then a removal by name.
  FileIdentity now;
  if (!fileIdentity(name, &now) || !sameFileAndTime(now, expected)) return false;
  const CName n(name);
  return unlinkat(static_cast<int>(handle_), n.get(), 0) == 0;
}

std::vector<DirectoryEntry> Folder::list() const {
  std::vector<DirectoryEntry> entries;
  if (!isOpen()) return entries;
  // A descriptor of its own for the listing: closedir closes it.
  const int fd = openat(static_cast<int>(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return entries;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return entries;
  }
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    entries.push_back(DirectoryEntry{std::move(name), infoOf(st)});
  }
  closedir(dir);
  return entries;
}

void Folder::touchNow(std::string_view name) const {
  if (!isOpen()) return;
  // Through a descriptor that is known to be the one regular file of that
  // name: a second hard link in its place would be some file outside.
  const CName n(name);
  struct stat st;
  const int fd = openRegular(static_cast<int>(handle_), n.get(), O_RDONLY | O_NOFOLLOW, &st);
  if (fd < 0) return;
  // A null times array means "now" at the clock's full precision.
  if (st.st_nlink == 1) futimens(fd, nullptr);
  close(fd);
}

bool renameFile(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                std::string_view to) {
  if (!from_folder.isOpen() || !to_folder.isOpen()) return false;
  const CName f(from), t(to);
  // A link at the target is replaced itself, never followed.
  return renameat(static_cast<int>(from_folder.handle_), f.get(),
                  static_cast<int>(to_folder.handle_), t.get()) == 0;
}

int processId() { return static_cast<int>(getpid()); }

uint64_t randomNumber() {
  uint64_t value = 0;
  if (getentropy(&value, sizeof value) != 0) {
    // No entropy source at all: the clock and the pid still differ between
    // two processes far more often than the pid alone.
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    value = (static_cast<uint64_t>(ts.tv_nsec) << 32) ^ static_cast<uint64_t>(ts.tv_sec) ^
            static_cast<uint64_t>(getpid());
  }
  return value;
}

bool secureRandom(unsigned char* out, size_t size) {
  // getentropy gives at most 256 bytes a call.
  for (size_t done = 0; done < size;) {
    const size_t n = std::min<size_t>(256, size - done);
    if (getentropy(out + done, n) != 0) return false;
    done += n;
  }
  return true;
}

int64_t unixSeconds() { return static_cast<int64_t>(time(nullptr)); }

int64_t unixNanoseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t monotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void catchStopRequests() {
  if (g_stop_pipe[0] < 0) {
    if (pipe(g_stop_pipe) != 0) {
      g_stop_pipe[0] = g_stop_pipe[1] = -1;
    } else {
      for (int fd : g_stop_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
    }
  }
  struct sigaction action = {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : stopSignals()) sigaction(sig, &action, nullptr);
}

bool stopRequested() { return g_stop_requested != 0; }

void writeStandardError(std::string_view bytes) { writeAll(STDERR_FILENO, bytes); }

std::string resolvedPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string resolved = real;
  free(real);
  return resolved;
}

std::string executablePath() {
#if defined(__APPLE__)
  char buffer[4096];
  uint32_t size = sizeof buffer;
  if (_NSGetExecutablePath(buffer, &size) != 0) return std::string();
  char* real = realpath(buffer, nullptr);
#else
  char* real = realpath("/proc/self/exe", nullptr);
#endif
  if (!real) return std::string();
  std::string path = real;
  free(real);
  return path;
}

bool standardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool sleepMs(int ms) {
  if (g_stop_requested) return false;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    struct timespec current;
    clock_gettime(CLOCK_MONOTONIC, &current);
    int64_t elapsed =
        (current.tv_sec - start.tv_sec) * 1000 + (current.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= ms) break;
    struct pollfd fd = {g_stop_pipe[0], POLLIN, 0};
    int n = poll(&fd, g_stop_pipe[0] >= 0 ? 1 : 0, static_cast<int>(ms - elapsed));
    if (g_stop_requested) return false;
    if (n == 0) break;
  }
  return !g_stop_requested;
}

PathKind pathKindNoFollow(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? PathKind::kMissing : PathKind::kOther;
  if (S_ISLNK(st.st_mode)) return PathKind::kLink;
  if (S_ISDIR(st.st_mode)) return PathKind::kDirectory;
  return S_ISREG(st.st_mode) ? PathKind::kRegularFile : PathKind::kOther;
}

}  // namespace winhook::platform
