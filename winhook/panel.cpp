/*
 * The companion panel: it polls the exchange directory and writes decisions for pending requests.
 * Each pass refreshes the heartbeat at most once a second and rebuilds the session list from
 * status files and fresh pending records. It then either answers every new request with a fixed
 * word, or draws the screen and acts on one key. Decisions are written to a dot-prefixed side file
 * and renamed onto the request id, so the decision file appears only once the whole word is
 * written.
 */
#include "panel.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "common.h"
#include "json.h"
#include "platform.h"
#include "terminal.h"

namespace winhook::panel {

namespace {

char sep() { return platform::pathSeparator(); }

// Splits on line feeds. A trailing line feed adds no empty last line, and "a\n\nb" gives "a", "",
// "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

int64_t nowNs() {
  // Seconds scaled to nanoseconds, the unit in which pending file times are compared.
  return platform::unixSeconds() * 1'000'000'000;
}

}  // namespace

std::vector<Session> loadSessions(const ExchangePaths& paths, int64_t now_ns) {
  std::map<std::string, Session> sessions;
  // Sessions are keyed by file name, so a status file and a pending file with the same name merge
  // into one entry, and the result comes out sorted by name.
  for (const std::string& name : platform::listDirectory(paths.status)) {
    std::string text;
    if (!platform::readFile(joinPath(paths.status, name, sep()), &text)) continue;
    std::vector<std::string> l = lines(text);
    // Missing lines become empty fields, so a two-line record leaves verb and detail empty; lines
    // past the fourth are ignored.
    l.resize(4);
    Session& s = sessions[name];
    s.name = name;
    s.state = l[0];
    s.cwd = l[1];
    s.verb = l[2];
    s.detail = l[3];
  }
  for (const std::string& file : platform::listDirectory(paths.pending)) {
    // Only names longer than ".json" that end in it count; the session name is the part before the
    // suffix.
    if (file.size() <= 5 || file.compare(file.size() - 5, 5, ".json") != 0) continue;
    std::string path = joinPath(paths.pending, file, sep());
    int64_t mtime;
    // Records older than kStalePendingNs, or whose time cannot be read, are treated as gone.
    if (!platform::modificationTimeNs(path, &mtime) ||
        now_ns - mtime > kStalePendingNs)
      continue;
    std::string text;
    json::Members m;
    // An unreadable or unparsable file is skipped rather than shown with empty fields.
    if (!platform::readFile(path, &text) || !json::parseObject(text, &m)) continue;
    std::string name = file.substr(0, file.size() - 5);
    Session& s = sessions[name];
    s.name = name;
    s.has_request = true;
    s.request_id = json::stringMemberAnyCase(m, "id");
    s.tool = json::stringMember(m, "tool");
    s.rule = json::stringMember(m, "rule");
    // The input is kept as the member's raw JSON text; if the name repeats, the last one wins.
    for (const auto& member : m)
      if (member.name == "input") s.input = std::string(member.raw);
  }
  std::vector<Session> out;
  for (auto& [name, s] : sessions) out.push_back(std::move(s));
  return out;
}

void beat(const ExchangePaths& paths, int64_t now_seconds) {
  // The number goes to a side file that is then renamed over the heartbeat; if the write fails,
  // the old heartbeat stays.
  std::string tmp = paths.alive + ".tmp";
  if (platform::writeFile(tmp, std::to_string(now_seconds)))
    platform::renameFile(tmp, paths.alive);
}

bool answer(const ExchangePaths& paths, const std::string& request_id,
            const std::string& word) {
  // The id becomes a file name, so one that could leave the decisions folder or name a device is
  // refused before anything is written.
  if (!usableFileName(request_id, platform::windowsFileNames())) return false;
  std::string target = joinPath(paths.decisions, request_id, sep());
  std::string tmp = joinPath(paths.decisions, "." + request_id + ".tmp", sep());
  if (!platform::writeFile(tmp, word)) return false;
  // Windows refuses the rename while a reader has the target open.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (platform::renameFile(tmp, target)) return true;
    platform::sleepMs(10);
  }
  platform::removeFile(tmp);
  return false;
}

std::string shorten(const std::string& input, size_t max_code_points) {
  // Returns the input unchanged when it fits, or else the cut followed by three dots: 70 ASCII
  // characters with a limit of 60 give 63.
  std::string_view cut = cutCodePoints(input, max_code_points);
  if (cut.size() == input.size()) return input;
  return std::string(cut) + "...";
}

std::string render(const std::vector<Session>& sessions, size_t selected,
                   const std::string& message) {
  std::string out = "\x1b[H\x1b[2J";
  out += "winhook panel   [up/down] select   [a] allow   [w] always   [d] deny   [q] quit\r\n\r\n";
  if (sessions.empty()) out += "  no sessions yet\r\n";
  // request_index counts only sessions that have a request, the same order requests() builds, so
  // the marker lands on the entry that the key handler answers.
  size_t request_index = 0;
  for (const Session& s : sessions) {
    out += "  " + s.name + "  " + (s.state.empty() ? "-" : s.state) + "  " + s.cwd;
    if (!s.verb.empty()) out += "  " + s.verb + " " + s.detail;
    out += "\r\n";
    if (s.has_request) {
      out += request_index == selected ? "  > " : "    ";
      out += "asks: " + s.tool + "  " + shorten(s.input, 60) + "\r\n";
      // What [w] would grant for the rest of the session, before it is pressed.
      out += s.rule.empty() ? "      [w] always: allows this once, stores no rule\r\n"
                            : "      [w] always adds " + s.rule + "\r\n";
      ++request_index;
    }
  }
  if (!message.empty()) out += "\r\n" + message + "\r\n";
  return out;
}

namespace {

void say(const std::string& text) { platform::writeStandardOutput(text); }

// Refreshes the heartbeat once a second however often it is called.
void beatWhenDue(const ExchangePaths& paths, int64_t* last_beat) {
  int64_t now = platform::unixSeconds();
  // Calls within the same second return early; starting last_beat at 0 makes the first call write.
  if (now == *last_beat) return;
  beat(paths, now);
  *last_beat = now;
}

std::vector<const Session*> requests(const std::vector<Session>& sessions) {
  std::vector<const Session*> out;
  // The pointers stay valid only as long as the sessions vector lives unchanged.
  for (const Session& s : sessions)
    if (s.has_request) out.push_back(&s);
  return out;
}

ExchangePaths ourPaths() {
  ExchangePaths paths = exchangePaths(platform::homeDirectory(), sep());
  // Failures to create the directories are ignored; the listings and writes that follow then find
  // nothing or fail.
  makeExchangeDirectories(paths);
  return paths;
}

// Answers every live request with one word, for scripts and demos.
int answerAll(const std::string& word, long limit) {
  ExchangePaths paths = ourPaths();
  platform::catchStopRequests();
  // Ids already answered are remembered for the whole loop, because a request stays listed until
  // its pending file disappears or goes stale.
  std::set<std::string> answered;
  long count = 0;
  int64_t last_beat = 0;
  for (;;) {
    beatWhenDue(paths, &last_beat);
    for (const Session& s : loadSessions(paths, nowNs())) {
      // Requests without an id, or already answered, are skipped; a failed write is tried again on
      // a later pass.
      if (!s.has_request || s.request_id.empty() || answered.count(s.request_id))
        continue;
      if (!answer(paths, s.request_id, word)) continue;
      answered.insert(s.request_id);
      say("answered " + s.name + " " + s.request_id + " " + s.tool + ": " + word + "\n");
      // A limit of 0 or less means no limit; with --count 2 the loop returns after the second
      // answer.
      if (limit > 0 && ++count >= limit) return 0;
    }
    // When sleepMs reports false, the loop ends with status 0.
    if (!platform::sleepMs(100)) return 0;
  }
}

int interactive() {
  ExchangePaths paths = ourPaths();
  // Single keys need raw mode; without a terminal the panel exits with status 2.
  if (!terminal::enterRawMode()) {
    say("winhook-panel: standard input is no terminal; use --answer WORD\n");
    return 2;
  }
  say("\x1b[?25l");  // hide the cursor
  size_t selected = 0;
  std::string message;
  int64_t last_beat = 0;
  for (;;) {
    beatWhenDue(paths, &last_beat);
    std::vector<Session> sessions = loadSessions(paths, nowNs());
    std::vector<const Session*> open = requests(sessions);
    // Whenever requests exist, the selection is clamped, so pressing down past the end or a
    // request that vanishes leaves it on the last one.
    if (!open.empty()) selected = std::min(selected, open.size() - 1);
    say(render(sessions, selected, message));
    // The readKey wait bounds each pass, so the screen and the heartbeat are refreshed even while
    // no key is pressed.
    int key = terminal::readKey(250);
    if (key == 'q') break;
    if (key == terminal::kUp && selected > 0) --selected;
    if (key == terminal::kDown) ++selected;
    const char* word = key == 'a' ? "allow" : key == 'w' ? "always" : key == 'd' ? "deny" : nullptr;
    // The answer goes to the request selected on this pass's screen, taken from the same snapshot
    // that was drawn.
    if (word && selected < open.size()) {
      const Session& s = *open[selected];
      message = answer(paths, s.request_id, word)
                    ? std::string(word) + " sent to " + s.name
                    : "could not write the decision for " + s.name;
    }
  }
  // The cursor is shown again before raw mode is left.
  say("\x1b[?25h\r\n");
  terminal::leaveRawMode();
  return 0;
}

}  // namespace

int panelMain(const std::vector<std::string>& args) {
  std::string word;
  long limit = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    // An option given without its value falls through to the usage branch.
    if (args[i] == "--answer" && i + 1 < args.size()) {
      word = args[++i];
    } else if (args[i] == "--count" && i + 1 < args.size()) {
      // strtol gives 0 for text that is not a number, and 0 means no limit.
      limit = std::strtol(args[++i].c_str(), nullptr, 10);
    } else {
      say("usage: winhook-panel [--answer allow|always|deny [--count N]]\n"
          "Without --answer: an interactive panel in this terminal.\n");
      // Any unknown argument prints the usage; only --help returns 0.
      return args[i] == "--help" ? 0 : 2;
    }
  }
  if (!word.empty()) {
    if (word != "allow" && word != "always" && word != "deny") {
      say("winhook-panel: the answer is allow, always or deny\n");
      return 2;
    }
    return answerAll(word, limit);
  }
  return interactive();
}

}  // namespace winhook::panel
