#include "exchange/exchange.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "text/common.h"
#include "text/json.h"

namespace winhook {

std::string joinPath(std::string_view dir, std::string_view name, char separator) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/' && path.back() != separator) path.push_back(separator);
  path.append(name);
  return path;
}

namespace {

// The folders' names inside the exchange directory, by Exchange's index.
constexpr std::string_view kFolderNames[] = {
    "", "pending", "decisions", "status", "session-allows", "questions", "answers"};

}  // namespace

ExchangePaths exchangePaths(std::string_view home, char separator) {
  ExchangePaths p;
  p.dir = joinPath(joinPath(home, ".claude", separator), "quillmoor", separator);
  p.pending = joinPath(p.dir, kFolderNames[1], separator);
  p.decisions = joinPath(p.dir, kFolderNames[2], separator);
  p.status = joinPath(p.dir, kFolderNames[3], separator);
  p.session_allows = joinPath(p.dir, kFolderNames[4], separator);
  p.alive = joinPath(p.dir, kHeartbeatName, separator);
  p.separator = separator;
  return p;
}

std::string ExchangePaths::questions() const { return joinPath(dir, kFolderNames[5], separator); }
std::string ExchangePaths::answers() const { return joinPath(dir, kFolderNames[6], separator); }
std::string ExchangePaths::answersAlive() const {
  return joinPath(dir, kAnswersHeartbeatName, separator);
}

void makeExchangeDirectories(const ExchangePaths& paths) {
  platform::makeDirectories(paths.pending);
  platform::makeDirectories(paths.decisions);
  platform::makeDirectories(paths.status);
  platform::makeDirectories(paths.session_allows);
}

void makeQuestionDirectories(const ExchangePaths& paths) {
  platform::makeDirectories(paths.questions());
  platform::makeDirectories(paths.answers());
}

Exchange::Exchange(ExchangePaths paths) : paths_(std::move(paths)) {}

const platform::Folder& Exchange::folder(Which which) const {
  if (!opened_[which]) {
    // The exchange directory is opened by its path, links and all: where
    // it lies is the user's choice (a linked ~/.claude, a mount). Below
    // it, nothing is taken through a link: whatever can write the
    // directory (a remote machine over SSH, say) could aim one anywhere.
    folders_[which] = which == kRoot ? platform::Folder::open(paths_.dir)
                                     : platform::Folder::openInside(root(), kFolderNames[which]);
    opened_[which] = true;
  }
  return folders_[which];
}

void Exchange::reopen() {
  for (int i = kFolderCount - 1; i >= 0; --i) {
    folders_[i] = platform::Folder();
    opened_[i] = false;
  }
}

std::vector<std::string> Exchange::refusedFolders() const {
  std::vector<std::string> refused;
  for (int i = 0; i < kFolderCount; ++i)
    if (folder(static_cast<Which>(i)).state() == platform::FolderState::kRefused)
      refused.push_back(i == 0 ? paths_.dir
                               : joinPath(paths_.dir, kFolderNames[i], paths_.separator));
  return refused;
}

namespace {

constexpr std::string_view kTemporaryHead = ".winhook-", kTemporaryTail = ".tmp";

}  // namespace

bool isTemporaryName(std::string_view name) {
  return name.size() > kTemporaryHead.size() + kTemporaryTail.size() &&
         name.substr(0, kTemporaryHead.size()) == kTemporaryHead &&
         name.substr(name.size() - kTemporaryTail.size()) == kTemporaryTail;
}

bool writeWhole(const Exchange& exchange, const platform::Folder& folder, std::string_view name,
                std::string_view bytes, platform::FileIdentity* written) {
  // Truncating and writing in place lets two writers mix: A and B
  // truncate, A writes a long record, B a short one, and the file holds B
  // and A's tail. A rename gives the file one writer's bytes. The
  // temporary file lies in the exchange directory itself, not beside the
  // target, since every file in status and pending is a record to a
  // companion; its leading dot and its name keep it apart from the
  // heartbeat. The process id and random digits keep writers apart (hooks
  // of other machines may share the directory), and a name that is taken
  // anyway is not used.
  // It runs on every tool use: the name is put together in place.
  const platform::Folder& root = exchange.root();
  if (!folder.isOpen()) return false;
  char temporary[64];
  std::memcpy(temporary, kTemporaryHead.data(), kTemporaryHead.size());
  char* const digits = temporary + kTemporaryHead.size();
  char* end = digits;
  for (auto pid = static_cast<unsigned>(platform::processId()); end == digits || pid > 0; pid /= 10)
    *end++ = static_cast<char>('0' + pid % 10);
  std::reverse(digits, end);
  *end++ = '-';
  char* const random = end;
  end += 16;
  std::memcpy(end, kTemporaryTail.data(), kTemporaryTail.size());
  const std::string_view name_of_temporary(
      temporary, static_cast<size_t>(end - temporary) + kTemporaryTail.size());
  return platform::replaceFile(
      root,
      [&] {
        writeHex64(platform::randomNumber(), random);
        return name_of_temporary;
      },
      // A rename keeps the file's device, number and time: the temporary
      // file examined now is the one the target names after the rename,
      // whatever another writer renames in after that.
      [&](std::string_view made) { return written == nullptr || root.fileIdentity(made, written); },
      folder, name, bytes);
}

bool usableFileName(std::string_view name, bool windows_names) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  if (!windows_names) return true;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  if (name.find_first_of(":<>\"|?*") != std::string_view::npos) return false;
  // Windows drops trailing dots and spaces, so "a." would be the file "a".
  if (name.back() == '.' || name.back() == ' ') return false;
  return !isDeviceName(name);
}

namespace {

constexpr std::string_view kPendingSuffix = ".json";

}  // namespace

std::string pendingFileName(std::string_view session) {
  std::string name(session);
  name.append(kPendingSuffix);
  return name;
}

std::string_view sessionOfPendingFile(std::string_view file) {
  // ".json" alone would be the empty session's, and no hook writes for an
  // empty identifier (it is no usable file name).
  if (file.size() <= kPendingSuffix.size() ||
      file.substr(file.size() - kPendingSuffix.size()) != kPendingSuffix)
    return std::string_view();
  return file.substr(0, file.size() - kPendingSuffix.size());
}

std::string statusRecord(std::string_view state, std::string_view cwd) {
  std::string record;
  record.reserve(state.size() + cwd.size() + 2);
  record.append(state).push_back('\n');
  record.append(cwd).push_back('\n');
  return record;
}

std::string statusRecord(std::string_view state, std::string_view cwd, std::string_view verb,
                         std::string_view detail) {
  std::string record = statusRecord(state, cwd);
  record.reserve(record.size() + verb.size() + detail.size() + 2);
  record.append(verb).push_back('\n');
  record.append(detail).push_back('\n');
  return record;
}

StatusRecord parseStatusRecord(std::string_view text) {
  StatusRecord record;
  for (std::string* field : {&record.state, &record.cwd, &record.verb, &record.detail}) {
    if (text.empty()) break;
    size_t end = text.find('\n');
    field->assign(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return record;
}

bool heartbeatFresh(std::string_view text, int64_t now_seconds) {
  int64_t value;
  if (!parseInt64(trimWhiteSpace(text), &value)) return false;
  if (value >= now_seconds) return true;  // now, or the future
  // now > value, so the exact difference fits in 64 unsigned bits.
  return static_cast<uint64_t>(now_seconds) - static_cast<uint64_t>(value) <=
         static_cast<uint64_t>(kHeartbeatMaxAgeSeconds);
}

namespace {

// The whole file when it holds at most limit bytes; false otherwise.
bool readWholeUpTo(const platform::Folder& folder, std::string_view name, size_t limit,
                   std::string* out) {
  bool complete = false;
  return folder.readFileHead(name, limit, out, &complete) && complete;
}

}  // namespace

bool readSmallFile(const platform::Folder& folder, std::string_view name, std::string* out) {
  return readWholeUpTo(folder, name, kSmallFileLimit, out);
}

bool readRecordFile(const platform::Folder& folder, std::string_view name, std::string* out) {
  return readWholeUpTo(folder, name, kRecordFileLimit, out);
}

bool readAnswerFile(const platform::Folder& folder, std::string_view name, std::string* out) {
  return readWholeUpTo(folder, name, kAnswerFileLimit, out);
}

bool lineInFile(const platform::Folder& folder, std::string_view name, std::string_view text) {
  std::string content;
  return readRecordFile(folder, name, &content) && hasLine(content, text);
}

void appendRule(const platform::Folder& folder, std::string_view name, std::string_view rule) {
  // A list edited by hand may lack its final line feed; start a new line
  // then, so the rule is not glued onto the last one.
  // A list too large to read is not read: an extra empty line is harmless.
  std::string line;
  std::string existing;
  bool complete = false;
  if (folder.readFileHead(name, kRecordFileLimit, &existing, &complete) &&
      (!complete || (!existing.empty() && existing.back() != '\n')))
    line.push_back('\n');
  line.append(rule).push_back('\n');
  folder.appendFile(name, line);
}

bool companionAlive(const Exchange& exchange, int64_t now_seconds) {
  std::string text;
  if (!readSmallFile(exchange.root(), kHeartbeatName, &text)) return false;
  return heartbeatFresh(text, now_seconds);
}

bool writeHeartbeat(const Exchange& exchange, int64_t now_seconds,
                    platform::FileIdentity* written) {
  return writeWhole(exchange, exchange.root(), kHeartbeatName, std::to_string(now_seconds),
                    written);
}

bool answeringCompanionAlive(const Exchange& exchange, int64_t now_seconds) {
  std::string text;
  return companionAlive(exchange, now_seconds) &&
         readSmallFile(exchange.root(), kAnswersHeartbeatName, &text) &&
         heartbeatFresh(text, now_seconds);
}

bool writeAnswersHeartbeat(const Exchange& exchange, int64_t now_seconds,
                           platform::FileIdentity* written) {
  return writeWhole(exchange, exchange.root(), kAnswersHeartbeatName, std::to_string(now_seconds),
                    written);
}

bool writeAnswer(const Exchange& exchange, const std::string& request_id, std::string_view text) {
  // As for a decision: the id comes from a file anyone may write.
  if (!usableFileName(request_id, platform::windowsFileNames()) || text.size() > kAnswerFileLimit)
    return false;
  return writeWhole(exchange, exchange.answers(), request_id, text);
}

bool isDecisionWord(std::string_view word) {
  for (std::string_view decision : kDecisionWords)
    if (word == decision) return true;
  return false;
}

bool writeDecision(const Exchange& exchange, const std::string& request_id, std::string_view word) {
  // The id comes from a file anyone may write: it must not lead out of the
  // decisions folder.
  if (!usableFileName(request_id, platform::windowsFileNames())) return false;
  return writeWhole(exchange, exchange.decisions(), request_id, word);
}

std::string pendingRecord(const PendingRequestView& request) {
  std::string out;
  out.reserve(request.INPUT.size() + request.CWD.size() + 96);
  out.append("{\"cwd\":");
  json::appendString(&out, request.CWD);
  out.append(",\"id\":");
  json::appendString(&out, request.ID);
  out.append(",\"input\":");
  out.append(json::compact(request.INPUT));
  out.append(",\"rule\":");
  json::appendString(&out, request.RULE);
  out.append(",\"tool\":");
  json::appendString(&out, request.TOOL);
  out.append(",\"ts\":");
  out.append(std::to_string(request.TS));
  out.push_back('}');
  return out;
}

bool parsePendingRecord(std::string_view text, PendingRequest* out) {
  json::Members members;
  if (!json::parseObject(text, &members)) return false;
  *out = PendingRequest();
  out->CWD = json::stringMember(members, "cwd");
  out->ID = json::stringMemberAnyCase(members, "id");
  out->RULE = json::stringMember(members, "rule");
  out->TOOL = json::stringMember(members, "tool");
  std::string_view raw;
  if (json::rawMember(members, "input", &raw)) out->INPUT.assign(raw);
  // A whole number as the hook writes it; anything else reads as 0.
  if (json::rawMember(members, "ts", &raw) && !parseInt64(raw, &out->TS)) out->TS = 0;
  return true;
}

std::string pendingId(std::string_view text) {
  json::Members members;
  if (!json::parseObject(text, &members)) return std::string();
  return json::stringMemberAnyCase(members, "id");
}

std::string pendingIdOfHead(std::string_view head, bool complete) {
  if (complete) return pendingId(head);
  json::Members members;
  json::parseObjectHead(head, &members);
  return json::stringMemberAnyCase(members, "id");
}

std::string readPendingId(const platform::Folder& folder, std::string_view name, size_t max_size) {
  return readPendingId(
      [&](size_t limit, std::string* out, bool* complete) {
        return folder.readFileHead(name, limit, out, complete);
      },
      max_size);
}

std::string readPendingId(const ReadHead& read_head, size_t max_size) {
  // "input" may be megabytes, and a working directory may be long: the
  // head grows until the member is in it, never far past it.
  std::string text;
  for (size_t head = kPendingHeadBytes;; head *= 8) {
    if (head > max_size) head = max_size;
    bool complete = false;
    if (!read_head(head, &text, &complete)) return std::string();
    // All of max_size read and more there: not the file its writer made.
    if (head == max_size && !complete) return std::string();
    std::string id = pendingIdOfHead(text, complete);
    if (complete || !id.empty()) return id;
  }
}

}  // namespace winhook
