// The exchange directory shared with the companion panel: where it lies,
// the names of its files, and the records the hook writes and reads there.
#ifndef WINHOOK_EXCHANGE_H_
#define WINHOOK_EXCHANGE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace winhook {

/// The exchange directory and the fixed paths inside it.
struct ExchangePaths {
  std::string dir;
  std::string pending;
  std::string decisions;
  std::string status;
  std::string session_allows;
  std::string alive;
};

/// Joins two path elements with the given separator.
std::string joinPath(std::string_view dir, std::string_view name, char separator);

/// The exchange paths below home (".claude", "quillmoor"); a relative
/// directory when home is empty.
ExchangePaths exchangePaths(std::string_view home, char separator);

/// Creates the four subdirectories, ignoring failures.
void makeExchangeDirectories(const ExchangePaths& paths);

/// True when the session identifier names exactly one ordinary file in a
/// subdirectory. With windows_names, names that Windows would treat as a
/// device, a stream or a different name are refused too.
bool usableFileName(std::string_view name, bool windows_names);

/// The status record: state and working directory, then verb and detail
/// when four_lines is set, each ended by one line feed.
std::string statusRecord(std::string_view state, std::string_view cwd,
                         bool four_lines, std::string_view verb,
                         std::string_view detail);

/// True when the heartbeat text is a signed 64-bit decimal (white space
/// around it allowed) no more than 6 seconds older than now_seconds.
bool heartbeatFresh(std::string_view text, int64_t now_seconds);

/// The most the hook reads of a file that is small by nature (heartbeat,
/// decision); a larger one counts as unreadable.
constexpr size_t kSmallFileLimit = 4096;

/// Reads a file of at most kSmallFileLimit bytes; false when it is larger
/// or cannot be read.
bool readSmallFile(const std::string& path, std::string* out);

/// True when the companion's heartbeat file is fresh.
bool appAlive(const std::string& alive_path);

/// The values of one pending permission request.
struct PendingRequest {
  std::string_view cwd;
  std::string_view ID;
  std::string_view input;  // the tool input's raw JSON text
  std::string_view rule;
  std::string_view tool;
  int64_t ts;
};

/// The pending request as one compact JSON object, members sorted by name.
std::string pendingRecord(const PendingRequest& request);

/// The "id" member (any letter case) of a pending request's text, or empty.
std::string pendingId(std::string_view text);

/// The "id" member of the pending request file, or empty. Reads the whole
/// file only when the member is not within its first few KiB, so a waiting
/// hook can look every poll whatever the size of the tool input.
std::string readPendingId(const std::string& path);

}  // namespace winhook

#endif  // WINHOOK_EXCHANGE_H_
