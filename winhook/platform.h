// Every operating-system call the hook makes goes through here, so the
// logic units stay free of OS headers and behave the same everywhere.
// Paths and texts are UTF-8; the Windows side converts at this boundary.
#ifndef WINHOOK_PLATFORM_H_
#define WINHOOK_PLATFORM_H_

#include <cstdint>
#include <string>
#include <string_view>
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

/// Opens the regular file for appending (created 0600 when missing) and
/// adds bytes; a link, a file with a second hard link or a special file in
/// its place is not written.
bool appendFile(const std::string& path, std::string_view bytes);

/// Removes a file; failure is not reported.
void removeFile(const std::string& path);

/// Renames a file, replacing the target at once (atomically where the
/// file system allows).
bool renameFile(const std::string& from, const std::string& to);

/// Creates a directory and all missing parents (0700); failure is ignored.
void makeDirectories(const std::string& path);

/// A file's size in bytes and modification time in nanoseconds since the
/// Unix epoch.
struct FileInfo {
  int64_t size = 0;
  int64_t mtime_ns = 0;
};

/// Examines the file (following links); false when it cannot be.
bool fileInfo(const std::string& path, FileInfo* out);

/// A directory entry with what fileInfo would give for it.
struct DirectoryEntry {
  std::string name;
  FileInfo info;
};

/// The entries of a directory that can be examined, with their size and
/// time, at less cost than one fileInfo each.
std::vector<DirectoryEntry> listDirectoryWithInfo(const std::string& path);

/// Sets the file's access and modification times to now, full precision.
void touchNow(const std::string& path);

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

}  // namespace winhook::platform

#endif  // WINHOOK_PLATFORM_H_
