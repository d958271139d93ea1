// Every operating-system call the hook makes goes through here, so the
// logic units stay free of OS headers and behave the same everywhere.
// Paths and texts are UTF-8; the Windows side converts at this boundary.
#ifndef WINHOOK_PLATFORM_PLATFORM_H_
#define WINHOOK_PLATFORM_PLATFORM_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace winhook::platform {

/// The character that joins path elements on this platform.
char pathSeparator();

/// True where file names follow Windows rules (device names, stripped dots).
bool windowsFileNames();

/// Process-wide set-up done once at entry: binary stdio, no SIGPIPE death,
/// no error dialogs.
void initProcess();

/// The user's home directory (USERPROFILE on Windows, HOME elsewhere);
/// empty when unset or empty.
std::string homeDirectory();

/// All of standard input up to its end or a read error.
std::string readStandardInput();

/// Writes bytes to standard output unchanged; false when that failed.
bool writeStandardOutput(std::string_view bytes);

/// Reads at most limit bytes of a regular file into *out; *complete tells
/// whether that was the whole file. False when it cannot be read or is no
/// regular file (a FIFO, a device, a directory). Never blocks.
bool readFileHead(const std::string& path, size_t limit, std::string* out, bool* complete);

/// Creates (0600) or truncates the regular file and writes the bytes; a
/// link, a file with a second hard link or a special file in its place is
/// neither followed nor written.
bool writeFile(const std::string& path, std::string_view bytes);

/// Removes a file; failure is not reported.
void removeFile(const std::string& path);

/// Creates a directory and all missing parents (0700); failure is ignored.
void makeDirectories(const std::string& path);

/// A file's size in bytes and modification time in nanoseconds since the
/// Unix epoch.
struct FileInfo {
  int64_t size = 0;
  int64_t mtime_ns = 0;
};

/// Which file a name stands for: its device and number stay the file's
/// for as long as it exists, a rename included; with its modification
/// time and how many names (hard links) it has.
struct FileIdentity {
  uint64_t device = 0;  // the device, or the volume's serial number
  uint64_t number = 0;  // the inode, or the file index on the volume
  int64_t mtime_ns = 0;
  uint64_t links = 0;
};

/// True when a and b are one file at one modification time (however many
/// names each saw).
inline bool sameFileAndTime(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.number == b.number && a.mtime_ns == b.mtime_ns;
}

/// Examines the file (following links); false when it cannot be.
bool fileInfo(const std::string& path, FileInfo* out);

/// A directory entry: a regular file and what fileInfo gives for it.
struct DirectoryEntry {
  std::string name;
  FileInfo info;
};

/// How a folder's opening went.
enum class FolderState { kOpen, kMissing, kRefused };

/// A folder opened once and used by the names of its files. A folder
/// opened inside another is refused when it is a link, a junction or any
/// other reparse point, or no folder at all; on Windows it is held so
/// that it cannot be renamed or removed while open. A file is never
/// reached through a link, and only regular files are read, listed or
/// written; every operation on a folder that is not open fails.
class Folder {
 public:
  Folder() = default;
  ~Folder() { release(); }
  Folder(Folder&& other) noexcept
      : handle_(other.handle_), path_(std::move(other.path_)), state_(other.state_) {
    other.handle_ = -1;
    other.state_ = FolderState::kMissing;
  }
  Folder& operator=(Folder&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = other.handle_;
      path_ = std::move(other.path_);
      state_ = other.state_;
      other.handle_ = -1;
      other.state_ = FolderState::kMissing;
    }
    return *this;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  /// The folder at path, links on the way to it followed.
  static Folder open(const std::string& path);
  /// The folder name inside parent, never through a link (see above).
  static Folder openInside(const Folder& parent, std::string_view name);

  FolderState state() const { return state_; }
  bool isOpen() const { return state_ == FolderState::kOpen; }

  /// Reads at most limit bytes of the regular file name into *out;
  /// *complete tells whether that was all. Never blocks on a FIFO.
  bool readFileHead(std::string_view name, size_t limit, std::string* out, bool* complete) const;
  /// Reads the regular file name from its start to its end, handing each
  /// piece in turn to take (a few KiB each, never the whole file at once);
  /// false when it cannot be read or take gave false. Never blocks on a
  /// FIFO.
  bool readInPieces(std::string_view name,
                    const std::function<bool(std::string_view piece)>& take) const;
  /// Creates the file (0600), which must not exist in any form, and writes
  /// the bytes.
  bool createFile(std::string_view name, std::string_view bytes) const;
  /// Appends to the regular file (created 0600 when missing); a file with
  /// a second hard link is not written.
  bool appendFile(std::string_view name, std::string_view bytes) const;
  /// Removes the entry name (a link itself, never its target).
  void removeFile(std::string_view name) const;
  /// Size and modification time of the regular file name.
  bool fileInfo(std::string_view name, FileInfo* out) const;
  /// The identity of the regular file name, never through a link.
  bool fileIdentity(std::string_view name, FileIdentity* out) const;
  /// Removes the regular file name only while it is the file expected
  /// names, at its time (sameFileAndTime); false when nothing was removed.
  /// On POSIX another writer's rename can land between the look and the
  /// removal, and its file goes instead; on Windows what is removed is the
  /// file looked at.
  bool removeFileIfSame(std::string_view name, const FileIdentity& expected) const;
  /// The regular files in the folder, links and folders left out.
  std::vector<DirectoryEntry> list() const;
  /// Sets the regular file's access and modification times to now, at
  /// full precision.
  void touchNow(std::string_view name) const;

  /// Moves from's file over to's, replacing it at once; on Windows tried
  /// again for a moment while a reader holds the target.
  friend bool renameFile(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                         std::string_view to);

 private:
  /// Closes the handle, if one is open (each platform's own call).
  void release() noexcept;

  std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE on Windows
  std::string path_;           // where Windows' full-path calls need it
  FolderState state_ = FolderState::kMissing;
};

bool renameFile(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                std::string_view to);

/// This process's identifier.
int processId();

/// 64 bits from the system's random source (never a fixed value).
uint64_t randomNumber();

/// Fills out[0, size) from the system's cryptographic random source; false
/// (and nothing to rely on) when there is none. For secrets: no fallback.
bool secureRandom(unsigned char* out, size_t size);

/// The wall clock in whole seconds since the Unix epoch.
int64_t unixSeconds();

/// The wall clock in nanoseconds since the Unix epoch, as precise as the
/// system gives it (comparable with file modification times).
int64_t unixNanoseconds();

/// A clock in milliseconds that never jumps; its start is arbitrary.
int64_t monotonicMs();

/// From now on, a stop request (a signal that would end the process
/// without a fault of its own, or a console control event on Windows) no
/// longer kills the process but is recorded, so that the caller can clean
/// up and exit on its own.
void catchStopRequests();

/// Sleeps for the given milliseconds or until a stop request arrives;
/// false when a stop has been requested.
bool sleepMs(int ms);

/// True once a stop has been requested (after catchStopRequests).
bool stopRequested();

/// Writes bytes to standard error unchanged (the panel's messages; the hook
/// never writes there).
void writeStandardError(std::string_view bytes);

/// The absolute path of the running program, or empty.
std::string executablePath();

/// The file path names with every symbolic link on the way resolved; path
/// itself when there is nothing to resolve it to (no such file).
std::string resolvedPath(const std::string& path);

/// How many names (hard links) the file at path has; 0 when it cannot be
/// examined.
uint64_t linkCount(const std::string& path);

/// Who owns a file, by the system's user numbers, beside the user this
/// process runs as (its effective user).
struct FileOwner {
  bool known = false;  // false: cannot tell
  uint64_t owner = 0;
  uint64_t self = 0;
};

/// The owner of the file or folder at path (links followed); not known
/// when it cannot be examined, and never on Windows, whose owners are
/// security identifiers that a user's files need not carry.
FileOwner fileOwner(const std::string& path);

/// The value of the environment variable name; empty when unset.
std::string environmentVariable(const char* name);

/// True when path is a symbolic link (or another reparse point standing
/// for one) whose target does not exist.
bool isDanglingLink(const std::string& path);

/// True when standard input is a terminal or console, not a pipe or file.
bool standardInputIsTerminal();

/// What a path names, as seen without following a link at its end.
enum class PathKind { kMissing, kDirectory, kRegularFile, kLink, kOther };

/// The kind of what path names; a symbolic link or any other reparse point
/// at its end is kLink, not followed. kMissing only when nothing is there;
/// a path that cannot be examined for another reason is kOther.
PathKind pathKindNoFollow(const std::string& path);

/// How many names replaceFile tries for its temporary file.
constexpr int kTemporaryNameTries = 3;

/// Writes the file name in folder whole: the bytes go into a new file in
/// temporary_folder (made as Folder::createFile makes one) under the name
/// temporary_name() gives, asked again while the name is taken, up to
/// kTemporaryNameTries names; ready(that name) may finish the file (false
/// stops the write); then it is renamed over the target as renameFile
/// does. False when a step failed: the temporary file is gone and the
/// target as it was.
template <typename TemporaryName, typename Ready>
bool replaceFile(const Folder& temporary_folder, TemporaryName temporary_name, Ready ready,
                 const Folder& folder, std::string_view name, std::string_view bytes) {
  // One writer for every file that must never be seen half-written: a
  // reader meets the old bytes or the new, and two writers never mix, as
  // they would truncating and writing in place. A template, so that the
  // hook's records (written on every tool use) make their temporary's name
  // in place and call nothing more than before.
  std::string_view temporary;
  for (int attempt = 0;; ++attempt) {
    if (attempt == kTemporaryNameTries) return false;
    temporary = temporary_name();
    if (temporary_folder.createFile(temporary, bytes)) break;
  }
  if (ready(temporary) && renameFile(temporary_folder, temporary, folder, name)) return true;
  temporary_folder.removeFile(temporary);
  return false;
}

}  // namespace winhook::platform

namespace winhook {

/// The current Unix time in whole seconds, as the records carry it.
inline int64_t now() { return platform::unixSeconds(); }

}  // namespace winhook

#endif  // WINHOOK_PLATFORM_PLATFORM_H_
