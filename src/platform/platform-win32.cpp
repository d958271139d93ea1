// Windows side of the platform layer. Everything crosses the OS boundary as
// UTF-16 through the wide APIs; stdin and stdout are used through their raw
// handles, so there is no text-mode translation and no end at Ctrl-Z.
// rand_s (the system's cryptographic random source through msvcrt) is
// declared only when this is set before the first C runtime header.
#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier): the C runtime names it
#include <stdlib.h>

#include "platform/platform-win32.h"
#include "platform/platform.h"

#include "text/common.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace winhook::platform {

std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

namespace {

// Windows FILETIME counts 100 ns ticks since 1601-01-01.
constexpr int64_t kFiletimeUnixOffset = 116444736000000000LL;

HANDLE g_stop_event = nullptr;
volatile LONG g_stop_requested = 0;

std::string narrow(const wchar_t* text, size_t size) {
  if (size == 0) return std::string();
  int n =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return out;
}

// File paths cross in the extended-length form, so a deep profile folder and
// a long session name do not run into the 260-character limit.
std::wstring widePath(const std::string& path) { return widen(extendedLengthPath(path)); }

// A companion that reads with the common file APIs holds a file open without
// write or delete sharing for a moment; an open or a removal that meets such
// a moment (or a file whose deletion is still pending) is tried again for
// about 200 ms before it fails as before.
constexpr int kBusyTries = 40;
constexpr DWORD kBusyPauseMs = 5;

bool isBusy(const std::wstring& path, DWORD error) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  // Denied for good (a directory, a read-only file) is no reason to wait; a
  // deletion still pending denies even the look at the attributes.
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ||
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
}

HANDLE createFile(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
  const std::wstring wide = widePath(path);
  for (int attempt = 1;; ++attempt) {
    HANDLE file =
        CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, flags, nullptr);
    if (file != INVALID_HANDLE_VALUE || attempt == kBusyTries || !isBusy(wide, GetLastError()))
      return file;
    Sleep(kBusyPauseMs);
  }
}

bool writeAll(HANDLE handle, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(handle, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    left -= written;
  }
  return true;
}

// Reads until end of file or an error (a closed pipe is the usual end).
void readAll(HANDLE handle, std::string* out) {
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr) || got == 0) return;
    out->append(buffer, got);
  }
}

int64_t filetimeToUnixNs(const FILETIME& ft) {
  int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return (ticks - kFiletimeUnixOffset) * 100;
}

// Opens the link itself, not its target, when a link stands in place of the
// hook's own file, and then refuses it: a link could point anywhere outside
// the exchange directory. A file with a second hard link, devices and pipes
// are refused too, and truncation waits until the file is known to be ours.
HANDLE openForWrite(const std::string& path, bool truncate, DWORD access) {
  HANDLE file = createFile(path, access | FILE_READ_ATTRIBUTES, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (file == INVALID_HANDLE_VALUE) return file;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks != 1 ||
      (truncate && !SetEndOfFile(file))) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

BOOL WINAPI onConsoleControl(DWORD type) {
  InterlockedExchange(&g_stop_requested, 1);
  if (g_stop_event) SetEvent(g_stop_event);
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    // Returning lets Windows end the process at once; hold it back so the
    // main thread can remove its files and exit by itself.
    Sleep(4000);
  }
  return TRUE;
}

}  // namespace

char pathSeparator() { return '\\'; }

bool windowsFileNames() { return true; }

void initProcess() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

namespace {

// The variable's value in UTF-8; empty when unset. The name comes wide, so
// that the hook's look at its home converts nothing on the way.
std::string variableOf(const wchar_t* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::string();
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(name, value.data(), n);
  if (got == 0 || got >= n) return std::string();
  return narrow(value.data(), got);
}

}  // namespace

std::string homeDirectory() { return variableOf(L"USERPROFILE"); }

std::string readStandardInput() {
  std::string text;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in != nullptr && in != INVALID_HANDLE_VALUE) readAll(in, &text);
  return text;
}

bool writeStandardOutput(std::string_view bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  return writeAll(out, bytes);
}

namespace {

// A file of the exchange directory for reading; only files on disk count, so
// a device or a pipe reads as unreadable.
HANDLE openForRead(const std::string& path) {
  HANDLE file = createFile(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// Reads into *out until it holds limit bytes or the file ends.
bool readUpTo(HANDLE file, size_t limit, std::string* out) {
  char buffer[65536];
  while (out->size() < limit) {
    DWORD want = static_cast<DWORD>(limit - out->size() < sizeof buffer ? limit - out->size()
                                                                        : sizeof buffer);
    DWORD got = 0;
    if (!ReadFile(file, buffer, want, &got, nullptr)) return false;
    if (got == 0) break;
    out->append(buffer, got);
  }
  return true;
}

// Reads at most limit bytes of the open file into *out and closes it.
bool readHeadAndClose(HANDLE file, size_t limit, std::string* out, bool* complete) {
  out->clear();
  // One byte beyond the limit tells whether more follows.
  bool ok = readUpTo(file, limit + 1, out);
  CloseHandle(file);
  *complete = out->size() <= limit;
  if (!*complete) out->resize(limit);
  return ok;
}

}  // namespace

bool readFileHead(const std::string& path, size_t limit, std::string* out, bool* complete) {
  HANDLE file = openForRead(path);
  return file != INVALID_HANDLE_VALUE && readHeadAndClose(file, limit, out, complete);
}

bool writeFile(const std::string& path, std::string_view bytes) {
  HANDLE file = openForWrite(path, true, GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = writeAll(file, bytes);
  return CloseHandle(file) && ok;
}

void removeFile(const std::string& path) {
  const std::wstring wide = widePath(path);
  for (int attempt = 1; !DeleteFileW(wide.c_str()); ++attempt) {
    if (attempt == kBusyTries || !isBusy(wide, GetLastError())) return;
    Sleep(kBusyPauseMs);
  }
}

void makeDirectories(const std::string& path) {
  if (path.empty()) return;
  // Usually everything exists already: one call settles that.
  if (CreateDirectoryW(widePath(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
    return;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      char last = path[i - 1];
      if (last == '\\' || last == '/' || last == ':') continue;
      CreateDirectoryW(widePath(path.substr(0, i)).c_str(), nullptr);
    }
  }
}

bool fileInfo(const std::string& path, FileInfo* out) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data)) return false;
  out->size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  out->mtime_ns = filetimeToUnixNs(data.ftLastWriteTime);
  return true;
}

uint64_t linkCount(const std::string& path) {
  // The C runtime's stat says one link whatever the file has: the handle
  // knows.
  HANDLE file = createFile(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return ok ? info.nNumberOfLinks : 0;
}

// A Windows file belongs to a security identifier, which for a file made
// by an elevated program is often the Administrators group, not a user:
// compared with the user this runs as, it would refuse the user's own
// files. So the answer here is "cannot tell".
FileOwner fileOwner(const std::string&) { return FileOwner(); }

std::string environmentVariable(const char* name) { return variableOf(widen(name).c_str()); }

bool isDanglingLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  // The link is there; opening through it finds no target.
  HANDLE file = createFile(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

namespace {

// platform.h holds a folder's handle as an integer, so that it includes no
// Windows header: the handle goes back to its own type here.
HANDLE handleOf(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

// A folder's handle: the right to list it (a handle with attribute rights
// alone takes no part in sharing checks) and no delete sharing, so that
// nobody can rename or remove the folder, and put a link in its place,
// while it is held. Write sharing stays: a rename into the folder opens it
// for writing.
HANDLE openFolderHandle(const std::string& path, DWORD flags) {
  return CreateFileW(widePath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

FolderState openError() {
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FolderState::kMissing
                                                                        : FolderState::kRefused;
}

// A plain file: no folder, no reparse point (a symbolic link, a junction,
// a cloud placeholder), on disk.
bool isPlainFile(DWORD attributes) {
  return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// What the system calls the open file or folder, every link on the way
// resolved; empty when it cannot say.
std::string finalPathOf(HANDLE handle) {
  std::wstring buffer(512, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(
        handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return std::string();
    if (n < buffer.size()) return narrow(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

// A held folder can still be made a junction (an empty one, by anyone who
// may write it): each use looks again that it is none.
bool stillPlainFolder(HANDLE folder) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(folder, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Files are opened by full path, which Windows resolves anew: an opened
// file counts only when it lies directly in the folder as resolved when it
// was opened (folder_final), whatever happened to the path meanwhile.
bool liesIn(HANDLE file, const std::string& folder_final) {
  const std::string path = finalPathOf(file);
  const size_t cut = path.rfind('\\');
  if (folder_final.empty() || cut == std::string::npos || cut != folder_final.size()) return false;
  const std::wstring a = widen(path.substr(0, cut)), b = widen(folder_final);
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::string inside(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path.push_back('\\');
  path.append(name);
  return path;
}

// Removes the open file (opened with DELETE access) by its handle, not by
// a path that may lead elsewhere by now.
bool deleteByHandle(HANDLE file) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

// The plain file name in folder, opened without following a link in its
// place and only when it lies in the folder; INVALID_HANDLE_VALUE else.
HANDLE openInFolder(HANDLE folder, const std::string& folder_final, std::string_view name,
                    DWORD access, DWORD disposition) {
  if (!stillPlainFolder(folder)) return INVALID_HANDLE_VALUE;
  HANDLE file = createFile(inside(folder_final, name), access | FILE_READ_ATTRIBUTES, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (file == INVALID_HANDLE_VALUE) return file;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      !isPlainFile(info.dwFileAttributes) || !liesIn(file, folder_final)) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// The system's rename, which takes the target relative to a folder's
// handle. KERNEL32's own way in (SetFileInformationByHandle) hands the
// structure on unchanged on Windows, but Wine's turns the name into a full
// path first; NTDLL's call is the one that both take as it is, and it is
// looked up rather than imported, so the programs import from KERNEL32
// and the C runtime alone.
bool renameRelative(HANDLE file, FILE_RENAME_INFO* rename, ULONG size) {
  struct IoStatus {
    union {
      LONG status;
      void* pointer;
    };
    ULONG_PTR information;
  };
  using SetInformation = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
  static const auto set_information = reinterpret_cast<SetInformation>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetInformationFile")));
  if (set_information == nullptr) return false;
  constexpr int kFileRenameInformation = 10;
  IoStatus io = {};
  const LONG status = set_information(file, &io, rename, size, kFileRenameInformation);
  if (status >= 0) return true;
  // The few answers that mean "busy for now" are told as Windows' own
  // calls tell them, so that the caller can try again.
  constexpr LONG kSharingViolation = static_cast<LONG>(0xC0000043),
                 kAccessDenied = static_cast<LONG>(0xC0000022);
  SetLastError(status == kSharingViolation ? ERROR_SHARING_VIOLATION
               : status == kAccessDenied   ? ERROR_ACCESS_DENIED
                                           : ERROR_GEN_FAILURE);
  return false;
}

}  // namespace

void Folder::release() noexcept {
  if (handle_ != -1) CloseHandle(handleOf(handle_));
  handle_ = -1;
}

// path_ is the folder as the system resolved its handle: the files below
// are reached from there.
Folder Folder::open(const std::string& path) {
  Folder folder;
  HANDLE handle = openFolderHandle(path.empty() ? "." : path, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    folder.state_ = openError();
    return folder;
  }
  folder.handle_ = reinterpret_cast<std::intptr_t>(handle);
  folder.path_ = finalPathOf(handle);
  folder.state_ = folder.path_.empty() ? FolderState::kRefused : FolderState::kOpen;
  return folder;
}

Folder Folder::openInside(const Folder& parent, std::string_view name) {
  Folder folder;
  if (!parent.isOpen() || !stillPlainFolder(handleOf(parent.handle_))) return folder;
  // The reparse point itself is opened, not what it points to, and then
  // refused. Windows has no calls relative to a folder's handle, so the
  // files below are reached by full path: the handle, held without delete
  // sharing, keeps that path leading to this folder, and each use checks
  // what it opened.
  HANDLE handle = openFolderHandle(inside(parent.path_, name), FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    folder.state_ = openError();
    return folder;
  }
  folder.handle_ = reinterpret_cast<std::intptr_t>(handle);
  folder.path_ = finalPathOf(handle);
  folder.state_ = stillPlainFolder(handle) && !folder.path_.empty() ? FolderState::kOpen
                                                                    : FolderState::kRefused;
  return folder;
}

bool Folder::readFileHead(std::string_view name, size_t limit, std::string* out,
                          bool* complete) const {
  if (!isOpen()) return false;
  HANDLE file = openInFolder(handleOf(handle_), path_, name, GENERIC_READ, OPEN_EXISTING);
  return file != INVALID_HANDLE_VALUE && readHeadAndClose(file, limit, out, complete);
}

bool Folder::readInPieces(std::string_view name,
                          const std::function<bool(std::string_view piece)>& take) const {
  if (!isOpen()) return false;
  HANDLE file = openInFolder(handleOf(handle_), path_, name, GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<char> buffer(65536);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!take(std::string_view(buffer.data(), got))) {
      ok = false;
      break;
    }
  }
  CloseHandle(file);
  return ok;
}

bool Folder::createFile(std::string_view name, std::string_view bytes) const {
  if (!isOpen() || !stillPlainFolder(handleOf(handle_))) return false;
  // CREATE_NEW fails on anything at the name, a link to nowhere included;
  // what it makes is a plain file on disk, this call's own.
  HANDLE file =
      platform::createFile(inside(path_, name), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Made somewhere else (the folder turned into a junction just now), or
  // not written whole: it goes again.
  const bool ok = liesIn(file, path_) && writeAll(file, bytes);
  if (!ok) deleteByHandle(file);
  return CloseHandle(file) && ok;
}

bool Folder::appendFile(std::string_view name, std::string_view bytes) const {
  if (!isOpen()) return false;
  // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the
  // current end of file, as O_APPEND does. A file with a second hard link
  // is another file too.
  HANDLE file = openInFolder(handleOf(handle_), path_, name, FILE_APPEND_DATA, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok =
      GetFileInformationByHandle(file, &info) && info.nNumberOfLinks == 1 && writeAll(file, bytes);
  return CloseHandle(file) && ok;
}

void Folder::removeFile(std::string_view name) const {
  // By the handle of what was opened: a link is removed itself, and a
  // file that lies elsewhere by now is not removed at all.
  if (!isOpen()) return;
  HANDLE file = openInFolder(handleOf(handle_), path_, name, DELETE, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return;
  deleteByHandle(file);
  CloseHandle(file);
}

bool Folder::fileInfo(std::string_view name, FileInfo* out) const {
  if (!isOpen() || !stillPlainFolder(handleOf(handle_))) return false;
  // The attributes of a link itself, not of its target.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(widePath(inside(path_, name)).c_str(), GetFileExInfoStandard, &data) ||
      !isPlainFile(data.dwFileAttributes))
    return false;
  out->size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  out->mtime_ns = filetimeToUnixNs(data.ftLastWriteTime);
  return true;
}

namespace {

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                      filetimeToUnixNs(info.ftLastWriteTime), info.nNumberOfLinks};
}

}  // namespace

bool Folder::fileIdentity(std::string_view name, FileIdentity* out) const {
  if (!isOpen()) return false;
  // Opened for its attributes alone, the link itself and not its target.
  HANDLE file = openInFolder(handleOf(handle_), path_, name, 0, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (ok) *out = identityOf(info);
  return ok;
}

bool Folder::removeFileIfSame(std::string_view name, const FileIdentity& expected) const {
  if (!isOpen()) return false;
  // The handle holds the file compared: a rename over the name meanwhile
  // leaves it removing this file, not the newcomer.
  HANDLE file = openInFolder(handleOf(handle_), path_, name, DELETE, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool removed = GetFileInformationByHandle(file, &info) &&
                       sameFileAndTime(identityOf(info), expected) && deleteByHandle(file);
  CloseHandle(file);
  return removed;
}

std::vector<DirectoryEntry> Folder::list() const {
  // The search gives each entry's attributes, size and times with its name.
  std::vector<DirectoryEntry> entries;
  if (!isOpen() || !stillPlainFolder(handleOf(handle_))) return entries;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(widePath(inside(path_, "*")).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    if (!isPlainFile(data.dwFileAttributes)) continue;
    FileInfo info;
    info.size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.mtime_ns = filetimeToUnixNs(data.ftLastWriteTime);
    entries.push_back(DirectoryEntry{narrow(data.cFileName, wcslen(data.cFileName)), info});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

void Folder::touchNow(std::string_view name) const {
  if (!isOpen()) return;
  HANDLE file = openInFolder(handleOf(handle_), path_, name, FILE_WRITE_ATTRIBUTES, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return;
  // A second hard link in its place would be some file outside.
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info) && info.nNumberOfLinks == 1) {
    FILETIME current;
    GetSystemTimePreciseAsFileTime(&current);
    SetFileTime(file, nullptr, &current, &current);
  }
  CloseHandle(file);
}

bool renameFile(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                std::string_view to) {
  if (!from_folder.isOpen() || !to_folder.isOpen() ||
      !stillPlainFolder(handleOf(to_folder.handle_)))
    return false;
  HANDLE file = openInFolder(handleOf(from_folder.handle_), from_folder.path_, from,
                             DELETE | SYNCHRONIZE, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The target is named relative to the held folder's handle, not by a
  // path: it lands in that folder whatever its path leads to by now, and a
  // link at the target is replaced itself, never followed.
  const std::wstring wide_to = widen(std::string(to));
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + wide_to.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = handleOf(to_folder.handle_);
  rename->FileNameLength = static_cast<DWORD>(wide_to.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, wide_to.data(), wide_to.size() * sizeof(wchar_t));
  const std::wstring target = widePath(inside(to_folder.path_, to));
  bool moved = false;
  for (int attempt = 1;; ++attempt) {
    moved = renameRelative(file, rename, static_cast<ULONG>(buffer.size()));
    // A reader holding the target without delete sharing: as for opens.
    if (moved || attempt == kBusyTries || !isBusy(target, GetLastError())) break;
    Sleep(kBusyPauseMs);
  }
  CloseHandle(file);
  return moved;
}

int processId() { return static_cast<int>(GetCurrentProcessId()); }

uint64_t randomNumber() {
  unsigned int high = 0, low = 0;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<uint64_t>(counter.QuadPart) ^
           (static_cast<uint64_t>(GetCurrentProcessId()) << 40);
  }
  return (static_cast<uint64_t>(high) << 32) | low;
}

bool secureRandom(unsigned char* out, size_t size) {
  for (size_t done = 0; done < size; done += sizeof(unsigned int)) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) return false;
    const size_t n = std::min(sizeof value, size - done);
    for (size_t i = 0; i < n; ++i) out[done + i] = static_cast<unsigned char>(value >> (8 * i));
  }
  return true;
}

int64_t unixSeconds() {
  FILETIME current;
  GetSystemTimeAsFileTime(&current);
  int64_t ns = filetimeToUnixNs(current);
  // Floor, so a time just before the epoch is not rounded up to it.
  return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
}

int64_t unixNanoseconds() {
  FILETIME current;
  GetSystemTimePreciseAsFileTime(&current);
  return filetimeToUnixNs(current);
}

int64_t monotonicMs() { return static_cast<int64_t>(GetTickCount64()); }

void catchStopRequests() {
  if (!g_stop_event) g_stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A process started in a new process group inherits "ignore Ctrl-C",
  // which would keep the event from the handler: take it back.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool stopRequested() { return g_stop_requested != 0; }

void writeStandardError(std::string_view bytes) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE) writeAll(err, bytes);
}

std::string resolvedPath(const std::string& path) {
  // Only a link needs resolving; a plain file keeps the path as given.
  const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return path;
  // Opening the file itself and asking for the handle's path resolves
  // every link on the way.
  HANDLE file =
      CreateFileW(widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return path;
  std::wstring buffer(32768, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED);
  CloseHandle(file);
  if (n == 0 || n >= buffer.size()) return path;
  std::string resolved = narrow(buffer.data(), n);
  // The answer comes in the extended-length form; shown to the user and
  // joined with names, the ordinary one reads better.
  if (resolved.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + resolved.substr(8);
  if (resolved.rfind("\\\\?\\", 0) == 0) return resolved.substr(4);
  return resolved;
}

std::string executablePath() {
  std::wstring buffer(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return std::string();
  return narrow(buffer.data(), n);
}

bool standardInputIsTerminal() {
  // A console handle answers GetConsoleMode; a pipe or file does not.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool sleepMs(int ms) {
  if (g_stop_requested) return false;
  if (g_stop_event) {
    WaitForSingleObject(g_stop_event, static_cast<DWORD>(ms));
  } else {
    Sleep(static_cast<DWORD>(ms));
  }
  return !g_stop_requested;
}

std::vector<std::string> utf8Arguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i], wcslen(argv[i])));
  return args;
}

PathKind pathKindNoFollow(const std::string& path) {
  // The attributes come from the directory entry itself: a symbolic link,
  // a junction or any other reparse point is reported, never followed.
  const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::kMissing
                                                                          : PathKind::kOther;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kDirectory;
  return attributes & FILE_ATTRIBUTE_DEVICE ? PathKind::kOther : PathKind::kRegularFile;
}

}  // namespace winhook::platform
