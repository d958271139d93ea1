/*
 * Lays out the exchange directory below a home directory and encodes the records that the hook and
 * the panel pass through it. Joining adds a separator only between a non-empty directory and the
 * next element, and exchangePaths chains it for each fixed subpath. The other functions check
 * session names before they are used as file names, build status lines, judge a heartbeat's age,
 * and write or read pending-request JSON, where a read takes only a bounded head when it can.
 */
#include "exchange.h"

#include "common.h"
#include "json.h"
#include "platform.h"

namespace winhook {

std::string joinPath(std::string_view dir, std::string_view name,
                     char separator) {
  std::string path(dir);
  // An empty dir gives the bare name, which is a relative path. A trailing "/" is accepted even
  // when another separator is chosen, so no doubled separator appears.
  if (!path.empty() && path.back() != '/' && path.back() != separator)
    path.push_back(separator);
  path.append(name);
  return path;
}

ExchangePaths exchangePaths(std::string_view home, char separator) {
  ExchangePaths p;
  // For example, home C:\Users\a with '\' gives the dir C:\Users\a\.claude\quillmoor, and each
  // fixed path is one more element below it.
  p.dir = joinPath(joinPath(home, ".claude", separator), "quillmoor", separator);
  p.pending = joinPath(p.dir, "pending", separator);
  p.decisions = joinPath(p.dir, "decisions", separator);
  p.status = joinPath(p.dir, "status", separator);
  p.session_allows = joinPath(p.dir, "session-allows", separator);
  p.alive = joinPath(p.dir, "alive", separator);
  return p;
}

void makeExchangeDirectories(const ExchangePaths& paths) {
  platform::makeDirectories(paths.pending);
  platform::makeDirectories(paths.decisions);
  platform::makeDirectories(paths.status);
  platform::makeDirectories(paths.session_allows);
}

namespace {

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices in every folder,
// whatever extension follows them.
bool isDeviceName(std::string_view name) {
  // The stem ends at the first dot and loses its trailing spaces, so "nul .txt" and "com1.log"
  // both name devices.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper_stem;
  for (char c : stem) upper_stem.push_back(upper(c));
  if (upper_stem == "CON" || upper_stem == "PRN" || upper_stem == "AUX" ||
      upper_stem == "NUL")
    return true;
  // Only the digits 1 to 9 count here, so "COM0" and "LPT10" are not treated as devices.
  return upper_stem.size() == 4 &&
         (upper_stem.compare(0, 3, "COM") == 0 ||
          upper_stem.compare(0, 3, "LPT") == 0) &&
         upper_stem[3] >= '1' && upper_stem[3] <= '9';
}

}  // namespace

bool usableFileName(std::string_view name, bool windows_names) {
  if (name.empty() || name == "." || name == "..") return false;
  // The three-byte view makes the NUL byte part of the searched set; a plain literal would end
  // before it.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return false;
  if (!windows_names) return true;
  // The rest applies only with Windows names: control bytes below 0x20, the reserved punctuation,
  // a trailing dot or space, and device names are refused.
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  if (name.find_first_of(":<>\"|?*") != std::string_view::npos) return false;
  // Windows drops trailing dots and spaces, so "a." would be the file "a".
  if (name.back() == '.' || name.back() == ' ') return false;
  return !isDeviceName(name);
}

std::string statusRecord(std::string_view state, std::string_view cwd,
                         bool four_lines, std::string_view verb,
                         std::string_view detail) {
  std::string record;
  // The extra four bytes cover the line feeds, of which there are four at most.
  record.reserve(state.size() + cwd.size() + verb.size() + detail.size() + 4);
  record.append(state).push_back('\n');
  record.append(cwd).push_back('\n');
  if (four_lines) {
    record.append(verb).push_back('\n');
    record.append(detail).push_back('\n');
  }
  return record;
}

bool heartbeatFresh(std::string_view text, int64_t now_seconds) {
  std::string_view number = trimWhiteSpace(text);
  bool negative = false;
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
    negative = number[0] == '-';
    number.remove_prefix(1);
  }
  // Empty text after trimming, or a sign with nothing after it, is not a number.
  if (number.empty()) return false;
  // Accumulate as a negative value so that INT64_MIN is reachable.
  constexpr int64_t kMin = INT64_MIN;
  int64_t value = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
    int digit = c - '0';
    // Each step first checks that value*10 - digit stays at or above INT64_MIN. For example, value
    // -922337203685477580 with digit 8 lands exactly on INT64_MIN, while digit 9 is refused.
    if (value < (kMin + digit) / 10) return false;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The magnitude of INT64_MIN has no positive form, so "9223372036854775808" is refused while
    // "-9223372036854775808" is accepted.
    if (value == kMin) return false;
    value = -value;
  }
  // now - value <= 6, without overflow: compare in 128 bits.
  return static_cast<__int128>(now_seconds) - value <= 6;
}

bool readSmallFile(const std::string& path, std::string* out) {
  bool complete = false;
  // A file longer than the limit reads as incomplete and counts as a failure.
  return platform::readFileHead(path, kSmallFileLimit, out, &complete) &&
         complete;
}

bool appAlive(const std::string& alive_path) {
  std::string text;
  if (!readSmallFile(alive_path, &text)) return false;
  return heartbeatFresh(text, now());
}

std::string pendingRecord(const PendingRequest& request) {
  std::string out;
  out.reserve(request.input.size() + request.cwd.size() + 96);
  // The tool input is inserted as compacted JSON rather than quoted as a string. The other members
  // are escaped strings, apart from the numeric ts.
  out.append("{\"cwd\":");
  json::appendString(&out, request.cwd);
  out.append(",\"id\":");
  json::appendString(&out, request.ID);
  out.append(",\"input\":");
  out.append(json::compact(request.input));
  out.append(",\"rule\":");
  json::appendString(&out, request.rule);
  out.append(",\"tool\":");
  json::appendString(&out, request.tool);
  out.append(",\"ts\":");
  out.append(std::to_string(request.ts));
  out.push_back('}');
  return out;
}

std::string pendingId(std::string_view text) {
  json::Members members;
  if (!json::parseObject(text, &members)) return std::string();
  // Text that does not parse as an object gives empty, the same as a missing id.
  return json::stringMemberAnyCase(members, "id");
}

std::string readPendingId(const std::string& path) {
  // The hook writes "id" second, after the working directory: the head
  // nearly always holds it, while "input" may be megabytes.
  constexpr size_t kHead = 16384;
  std::string text;
  bool complete = false;
  if (!platform::readFileHead(path, kHead, &text, &complete)) return std::string();
  if (complete) return pendingId(text);
  json::Members head;
  // The result of parsing only the head is ignored: whatever members came before the cut are
  // searched for the id.
  json::parseObjectHead(text, &head);
  std::string id = json::stringMemberAnyCase(head, "id");
  if (!id.empty()) return id;
  // Only when the head holds no id is the whole file read and parsed.
  if (!platform::readFile(path, &text)) return std::string();
  return pendingId(text);
}

}  // namespace winhook
