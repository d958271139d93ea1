#include "panel.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>

#include "common.h"
#include "json.h"
#include "platform.h"
#include "terminal.h"

#ifndef WINHOOK_VERSION
#define WINHOOK_VERSION "unknown"
#endif

namespace winhook::panel {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// A message stays this long unless a newer one replaces it.
constexpr int64_t kMessageSeconds = 5;

char sep() { return platform::pathSeparator(); }

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() > tail.size() &&
         s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::vector<Session> loadSessions(const ExchangePaths& paths, int64_t now_ns,
                                  bool all) {
  std::map<std::string, Session> sessions;
  for (const std::string& name : platform::listDirectory(paths.status)) {
    const std::string path = joinPath(paths.status, name, sep());
    std::string text;
    int64_t mtime = 0;
    if (!platform::modificationTimeNs(path, &mtime) ||
        !platform::readFile(path, &text))
      continue;
    if (!all && now_ns - mtime > kQuietSessionNs) continue;
    Session& s = sessions[name];
    s.name = name;
    s.has_status = true;
    s.status = parseStatusRecord(text);
  }
  for (const std::string& file : platform::listDirectory(paths.pending)) {
    if (!endsWith(file, ".json")) continue;
    const std::string path = joinPath(paths.pending, file, sep());
    int64_t mtime;
    if (!platform::modificationTimeNs(path, &mtime) ||
        now_ns - mtime > kStalePendingNs)
      continue;
    std::string text;
    PendingRequest request;
    if (!platform::readFile(path, &text) || !parsePendingRecord(text, &request) ||
        request.ID.empty())
      continue;
    std::string name = file.substr(0, file.size() - 5);
    Session& s = sessions[name];
    s.name = name;
    s.has_request = true;
    s.request = std::move(request);
  }
  std::vector<Session> out;
  for (auto& [name, s] : sessions) out.push_back(std::move(s));
  return out;
}

std::string shorten(const std::string& input, size_t max_code_points) {
  std::string_view cut = cutCodePoints(input, max_code_points);
  if (cut.size() == input.size()) return input;
  return std::string(cut) + "...";
}

std::string render(const std::vector<Session>& sessions, size_t selected,
                   const std::string& message) {
  std::string out = "\x1b[H\x1b[2J";
  out += "winhook panel   [up/down] select   [a] allow   [w] always   [d] deny   [q] quit\r\n\r\n";
  if (sessions.empty()) out += "  no sessions yet\r\n";
  size_t request_index = 0;
  for (const Session& s : sessions) {
    out += "  " + s.name + "  ";
    if (s.has_status) {
      const StatusRecord& r = s.status;
      out += (r.state.empty() ? "-" : r.state) + "  " + r.cwd;
      if (!r.verb.empty()) out += "  " + r.verb + " " + r.detail;
    } else {
      // A request can come before any status event of its session.
      out += "(no status record)";
    }
    out += "\r\n";
    if (s.has_request) {
      const PendingRequest& q = s.request;
      out += request_index == selected ? "  > " : "    ";
      out += "asks: " + q.TOOL + "  " + shorten(q.INPUT, 60) + "\r\n";
      // What [w] would grant for the rest of the session, before it is pressed.
      out += q.RULE.empty() ? "      [w] always: allows this once, stores no rule\r\n"
                            : "      [w] always adds " + q.RULE + "\r\n";
      ++request_index;
    }
  }
  if (!message.empty()) out += "\r\n" + message + "\r\n";
  return out;
}

Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  bool count_given = false;
  auto fail = [&o](std::string problem) {
    o.mode = Options::kError;
    o.problem = std::move(problem);
    return o;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "-h" || a == "--help") {
      o.mode = Options::kHelp;
      return o;
    } else if (a == "--version") {
      o.mode = Options::kVersion;
      return o;
    } else if (a == "--settings") {
      o.mode = Options::kSettings;
    } else if (a == "--all") {
      o.all = true;
    } else if (a == "--answer") {
      if (!has_value) return fail("--answer needs a word: allow, always or deny");
      o.word = args[++i];
      if (o.word != "allow" && o.word != "always" && o.word != "deny")
        return fail("--answer takes allow, always or deny, not '" + o.word + "'");
      o.mode = Options::kAnswer;
    } else if (a == "--count") {
      if (!has_value) return fail("--count needs a number");
      const std::string& n = args[++i];
      int64_t value = 0;
      // Digits only: no sign, no space, and at least 1.
      if (n.find_first_not_of("0123456789") != std::string::npos || !parseInt64(n, &value) ||
          value < 1 || value > LONG_MAX)
        return fail("--count takes a whole number of 1 or more, not '" + n + "'");
      o.count = static_cast<long>(value);
      count_given = true;
    } else {
      return fail("unknown option '" + a + "'");
    }
  }
  if (count_given && o.mode != Options::kAnswer)
    return fail("--count goes with --answer");
  return o;
}

std::string settingsBlock(const std::string& hook_path) {
  std::string command;
  json::appendString(&command, hook_path);
  auto hook = [&](const char* event, const char* matcher, const char* args,
                  const char* extra) {
    std::string line = "    \"" + std::string(event) + "\": [\n      {";
    if (matcher) line += "\"matcher\": \"" + std::string(matcher) + "\", ";
    line += "\"hooks\": [{\"type\": \"command\", \"command\": " + command +
            ", \"args\": [" + args + "]" + extra + "}]}\n    ]";
    return line;
  };
  return "{\n  \"hooks\": {\n" +
         hook("PreToolUse", "*", "\"pretool\"", "") + ",\n" +
         hook("PermissionRequest", "*", "\"permission\"", ", \"timeout\": 300") + ",\n" +
         hook("PostToolUse", "*", "\"status\", \"working\"", "") + ",\n" +
         hook("PostToolUseFailure", "*", "\"status\", \"working\"", "") + ",\n" +
         hook("UserPromptSubmit", nullptr, "\"status\", \"working\"", "") + ",\n" +
         hook("Stop", nullptr, "\"status\", \"idle\"", "") + ",\n" +
         hook("Notification", "idle_prompt", "\"status\", \"attention\"", "") +
         "\n  }\n}\n";
}

namespace {

void say(const std::string& text) { platform::writeStandardOutput(text); }

int64_t nowNs() { return now() * kNsPerSecond; }

// Refreshes the heartbeat once a second however often it is called.
void beatWhenDue(const ExchangePaths& paths, int64_t* last_beat) {
  int64_t seconds = now();
  if (seconds == *last_beat) return;
  writeHeartbeat(paths, seconds);
  *last_beat = seconds;
}

// A panel that has stopped must not look alive: without this a hook started
// right after quitting would wait for a panel that is gone.
void leaveHeartbeatStale(const ExchangePaths& paths) {
  platform::removeFile(paths.alive);
}

std::vector<const Session*> requests(const std::vector<Session>& sessions) {
  std::vector<const Session*> out;
  for (const Session& s : sessions)
    if (s.has_request) out.push_back(&s);
  return out;
}

ExchangePaths ourPaths() {
  ExchangePaths paths = exchangePaths(platform::homeDirectory(), sep());
  makeExchangeDirectories(paths);
  return paths;
}

// Answers every live request with one word, for scripts and demos.
int answerAll(const std::string& word, long limit, bool all) {
  ExchangePaths paths = ourPaths();
  platform::catchStopRequests();
  std::set<std::string> answered;
  long count = 0;
  int64_t last_beat = 0;
  while (!platform::stopRequested() && (limit == 0 || count < limit)) {
    beatWhenDue(paths, &last_beat);
    for (const Session& s : loadSessions(paths, nowNs(), all)) {
      if (!s.has_request || answered.count(s.request.ID)) continue;
      if (!writeDecision(paths, s.request.ID, word)) continue;
      answered.insert(s.request.ID);
      say("answered " + s.name + " " + s.request.ID + " " + s.request.TOOL + ": " +
          word + "\n");
      if (limit > 0 && ++count >= limit) break;
    }
    if (limit == 0 || count < limit) platform::sleepMs(100);
  }
  leaveHeartbeatStale(paths);
  return 0;
}

// Raw mode and a hidden cursor for as long as the panel runs, restored on
// every way out of it.
class RawTerminal {
 public:
  RawTerminal() : ok_(terminal::enterRawMode()) {
    if (ok_) say("\x1b[?25l");
  }
  ~RawTerminal() {
    if (!ok_) return;
    say("\x1b[?25h\r\n");
    terminal::leaveRawMode();
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

int interactive(bool all) {
  ExchangePaths paths = ourPaths();
  // Ctrl-C and a stop request end the loop instead of the process, so the
  // terminal is given back as it was.
  platform::catchStopRequests();
  RawTerminal raw;
  if (!raw.ok()) {
    platform::writeStandardError(
        "winhook-panel: standard input is not a terminal; use --answer WORD "
        "to answer without one\n");
    return 2;
  }
  size_t selected = 0;
  std::string message;
  int64_t message_at = 0;
  auto tell = [&](std::string text) {
    message = std::move(text);
    message_at = now();
  };
  int64_t last_beat = 0;
  while (!platform::stopRequested()) {
    beatWhenDue(paths, &last_beat);
    std::vector<Session> sessions = loadSessions(paths, nowNs(), all);
    std::vector<const Session*> open = requests(sessions);
    if (!open.empty()) selected = std::min(selected, open.size() - 1);
    if (!message.empty() && now() - message_at >= kMessageSeconds) message.clear();
    say(render(sessions, selected, message));
    int key = terminal::readKey(250);
    if (key == terminal::kNone) continue;
    if (key == 'q') break;
    const char* word = key == 'a' ? "allow" : key == 'w' ? "always" : key == 'd' ? "deny" : nullptr;
    if (key == terminal::kUp || key == terminal::kDown) {
      if (open.size() < 2) {
        tell("nothing to select: " + std::to_string(open.size()) + " open request" +
             (open.size() == 1 ? "" : "s"));
      } else if (key == terminal::kUp && selected > 0) {
        --selected;
      } else if (key == terminal::kDown && selected + 1 < open.size()) {
        ++selected;
      }
    } else if (word) {
      if (open.empty()) {
        tell(std::string("no open request to ") + (key == 'd' ? "deny" : "allow"));
        continue;
      }
      const Session& s = *open[selected];
      tell(writeDecision(paths, s.request.ID, word)
               ? std::string(word) + " sent for " + s.name + "'s " + s.request.TOOL +
                     " request"
               : "could not write the decision for " + s.name + "'s request");
    } else {
      tell("keys: up/down select, a allow, w always, d deny, q quit");
    }
  }
  leaveHeartbeatStale(paths);
  return 0;
}

std::string helpText() {
  return "usage: winhook-panel [--all] [--answer allow|always|deny [--count N]]\n"
         "       winhook-panel --settings | --help | --version\n"
         "\n"
         "Stands in for the companion panel in a terminal: keeps the heartbeat\n"
         "fresh, shows every session and every open permission request, and\n"
         "writes your decision.\n"
         "\n"
         "Keys: up/down select a request, a allow, w always (allow and store\n"
         "the request's rule for the session), d deny, q quit.\n"
         "\n"
         "  --answer WORD  answer every request with WORD, without a terminal\n"
         "  --count N      with --answer: stop after N answers\n"
         "  --all          also show sessions quiet for more than 12 hours\n"
         "  --settings     print the host's hooks block for the winhook beside\n"
         "                 this program, ready to paste into its settings\n"
         "\n"
         "Exchange directory: " +
         exchangePaths(platform::homeDirectory(), sep()).dir + "\n";
}

// The hook is shipped beside the panel.
std::string hookBesideUs() {
  std::string self = platform::executablePath();
  size_t cut = self.find_last_of("/\\");
  std::string dir = cut == std::string::npos ? std::string() : self.substr(0, cut);
  return joinPath(dir, platform::windowsFileNames() ? "winhook.exe" : "winhook", sep());
}

}  // namespace

int panelMain(const std::vector<std::string>& args) {
  Options o = parseOptions(
      std::vector<std::string>(args.empty() ? args.end() : args.begin() + 1, args.end()));
  switch (o.mode) {
    case Options::kError:
      platform::writeStandardError("winhook-panel: " + o.problem +
                                   " (see winhook-panel --help)\n");
      return 2;
    case Options::kHelp: say(helpText()); return 0;
    case Options::kVersion: say("winhook-panel " WINHOOK_VERSION "\n"); return 0;
    case Options::kSettings: say(settingsBlock(hookBesideUs())); return 0;
    case Options::kAnswer: return answerAll(o.word, o.count, o.all);
    case Options::kInteractive: break;
  }
  return interactive(o.all);
}

}  // namespace winhook::panel
