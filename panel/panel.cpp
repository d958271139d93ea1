#include "panel.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <set>

#include "common.h"
#include "json.h"
#include "platform.h"
#include "screen.h"
#include "shell.h"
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

namespace {

// The most the panel reads of one pending request; a larger one is listed
// by its id and size only, and can only be denied.
constexpr int64_t kMaxShownRequestBytes = int64_t{64} << 20;
// Enough of a pending request's head to find the id the hook writes second.
constexpr size_t kRequestHead = 4096;

}  // namespace

struct SessionSource::Cache {
  struct Status {
    platform::FileInfo info;
    bool ok = false;
    StatusRecord record;
  };
  struct Request {
    int64_t size = -1;
    std::string head_id;
    PendingRequest request;
    std::string problem;
  };
  std::map<std::string, Status> status;
  std::map<std::string, Request> pending;
  std::vector<Session> sessions;  // the list the last load gave
  bool built = false;
};

SessionSource::SessionSource(ExchangePaths paths)
    : paths_(std::move(paths)), cache_(std::make_unique<Cache>()) {}

SessionSource::~SessionSource() = default;

const std::vector<Session>& SessionSource::load(int64_t now_ns, bool all, bool rescan_status,
                                                bool* changed) {
  bool read_again = false;
  if (rescan_status) {
    std::map<std::string, Cache::Status> seen;
    for (const platform::DirectoryEntry& file : platform::listDirectoryWithInfo(paths_.status)) {
      const std::string& name = file.name;
      const platform::FileInfo& info = file.info;
      Cache::Status& entry = seen[name];
      auto old = cache_->status.find(name);
      if (old != cache_->status.end() && old->second.ok &&
          old->second.info.size == info.size && old->second.info.mtime_ns == info.mtime_ns) {
        entry = std::move(old->second);
        continue;
      }
      entry.info = info;
      read_again = true;
      std::string text;
      // An endless or huge file is no status record; the session still shows.
      entry.ok = readRecordFile(joinPath(paths_.status, name, sep()), &text);
      entry.record = entry.ok ? parseStatusRecord(text) : StatusRecord{"(unreadable)", "", "", ""};
    }
    read_again |= seen.size() != cache_->status.size();
    cache_->status = std::move(seen);
  }
  std::map<std::string, Cache::Request> seen;
  for (const platform::DirectoryEntry& listed : platform::listDirectoryWithInfo(paths_.pending)) {
    const std::string& file = listed.name;
    const platform::FileInfo& info = listed.info;
    if (!endsWith(file, ".json") || now_ns - info.mtime_ns > kStalePendingNs) continue;
    const std::string path = joinPath(paths_.pending, file, sep());
    std::string head;
    bool complete = false;
    if (!platform::readFileHead(path, kRequestHead, &head, &complete)) continue;
    const std::string id = pendingIdOfHead(head, complete);
    Cache::Request& entry = seen[file];
    auto old = cache_->pending.find(file);
    if (old != cache_->pending.end() && old->second.size == info.size &&
        old->second.head_id == id) {
      entry = std::move(old->second);
    } else {
      read_again = true;
      entry.size = info.size;
      entry.head_id = id;
      entry.request = PendingRequest();
      entry.problem.clear();
      std::string text;
      bool whole = complete;
      if (complete) {
        text = std::move(head);
      } else if (info.size <= kMaxShownRequestBytes) {
        whole = platform::readFileHead(path, static_cast<size_t>(kMaxShownRequestBytes), &text,
                                       &complete) &&
                complete;
      }
      if (!whole || !parsePendingRecord(text, &entry.request)) {
        entry.request = PendingRequest();
        entry.request.ID = id;
        entry.problem = "a request of " + std::to_string(info.size) +
                        " bytes that cannot be read or shown: [d] denies it";
      }
    }
  }
  if (seen.size() != cache_->pending.size()) read_again = true;
  for (auto a = seen.begin(), b = cache_->pending.begin();
       !read_again && a != seen.end(); ++a, ++b)
    read_again = a->first != b->first;
  cache_->pending = std::move(seen);
  if (changed) *changed = read_again;
  // Nothing new: the last list stands, and costs nothing to give again.
  if (!read_again && !rescan_status && cache_->built) return cache_->sessions;

  std::map<std::string, Session> sessions;
  for (const auto& [name, entry] : cache_->status) {
    if (!all && now_ns - entry.info.mtime_ns > kQuietSessionNs) continue;
    Session& s = sessions[name];
    s.name = name;
    s.has_status = true;
    s.status = entry.record;
  }
  for (const auto& [file, entry] : cache_->pending) {
    if (entry.request.ID.empty()) continue;
    std::string name = file.substr(0, file.size() - 5);
    Session& s = sessions[name];
    s.name = name;
    s.has_request = true;
    s.request = entry.request;
    s.request_problem = entry.problem;
  }
  std::vector<Session> out;
  out.reserve(sessions.size());
  for (auto& [name, s] : sessions) out.push_back(std::move(s));
  // A session that went quiet or came back changes the list too.
  auto same_session = [](const Session& a, const Session& b) {
    return a.name == b.name && a.has_request == b.has_request;
  };
  if (changed && !std::equal(out.begin(), out.end(), cache_->sessions.begin(),
                             cache_->sessions.end(), same_session))
    *changed = true;
  cache_->sessions = std::move(out);
  cache_->built = true;
  return cache_->sessions;
}

std::vector<Session> loadSessions(const ExchangePaths& paths, int64_t now_ns, bool all) {
  SessionSource source(paths);
  return source.load(now_ns, all, true);
}

int sweepDecisions(const ExchangePaths& paths, const std::vector<Session>& sessions,
                   int64_t now_ns, int64_t min_age_ns) {
  std::set<std::string> live;
  for (const Session& s : sessions)
    if (s.has_request) live.insert(s.request.ID);
  int removed = 0;
  for (const platform::DirectoryEntry& file : platform::listDirectoryWithInfo(paths.decisions)) {
    if (live.count(file.name) || now_ns - file.info.mtime_ns < min_age_ns) continue;
    platform::removeFile(joinPath(paths.decisions, file.name, sep()));
    ++removed;
  }
  return removed;
}

namespace {

constexpr std::string_view kReset = "\x1b[0m";
// How many lines of a request the list shows before it points to [v].
constexpr size_t kPreviewLines = 6;

std::vector<std::string> wrapped(std::string_view text, size_t width,
                                 std::string_view first_indent = "",
                                 std::string_view indent = "    ") {
  std::vector<std::string> lines;
  wrapText(text, width, first_indent, indent, &lines);
  return lines;
}

void append(std::vector<std::string>* to, std::vector<std::string> lines) {
  for (std::string& l : lines) to->push_back(std::move(l));
}

bool isSettling(const View& view, const std::string& id) {
  return std::find(view.settling.begin(), view.settling.end(), id) != view.settling.end();
}

std::vector<std::string> requestBody(const Session& s, size_t width) {
  if (!s.request_problem.empty()) return wrapped(s.request_problem, width, "      ", "        ");
  return requestLines(s.request, width);
}

// Joins the frame: the fixed lines at the top, the scrolled part, and the
// lines at the bottom, never more than the screen holds.
std::string frame(const std::vector<std::string>& top, const std::vector<std::string>& body,
                  size_t keep_from, size_t keep_to, const std::vector<std::string>& bottom,
                  View* view) {
  const size_t rows = view->rows < 4 ? 4 : view->rows;
  std::vector<const std::string*> shown;
  for (const std::string& l : top) shown.push_back(&l);
  size_t room = rows > top.size() + bottom.size() ? rows - top.size() - bottom.size() : 1;
  std::string above, below;
  size_t first = 0, count = body.size();
  if (body.size() > room) {
    // Two lines say what is above and below the part shown.
    size_t inner = room > 2 ? room - 2 : 1;
    size_t scroll = view->scroll;
    // The selected request stays on the screen: its first line at least
    // when it is longer than the screen.
    if (keep_from < keep_to) {
      if (keep_from < scroll) {
        scroll = keep_from;
      } else if (keep_to > scroll + inner) {
        scroll = keep_to - keep_from > inner ? keep_from : keep_to - inner;
      }
    }
    if (scroll + inner > body.size()) scroll = body.size() - inner;
    view->scroll = scroll;
    first = scroll;
    count = inner;
    above = scroll ? "  ^ " + std::to_string(scroll) + " more lines above" : "";
    size_t rest = body.size() - scroll - inner;
    below = rest ? "  v " + std::to_string(rest) + " more lines below" : "";
  } else {
    view->scroll = 0;
  }
  std::string out;
  out.append(kReset).append("\x1b[H");
  auto line = [&](const std::string& l) {
    out.append(l).append(kReset).append("\x1b[K\r\n");
  };
  for (const std::string* l : shown) line(*l);
  if (body.size() > room) line(above);
  for (size_t i = first; i < first + count && i < body.size(); ++i) line(body[i]);
  if (body.size() > room) line(below);
  for (const std::string& l : bottom) line(l);
  // The last line feed would scroll a full screen: erase below instead.
  if (out.size() >= 2) out.resize(out.size() - 2);
  out.append("\x1b[J");
  return out;
}

}  // namespace

std::string render(const std::vector<Session>& sessions, View* view) {
  const size_t width = view->columns < 20 ? 20 : view->columns;
  std::vector<std::string> bottom;
  if (!view->message.empty()) {
    bottom.push_back("");
    append(&bottom, wrapped(view->message, width));
  }
  const Session* selected = nullptr;
  for (const Session& s : sessions)
    if (s.has_request && s.request.ID == view->selected) selected = &s;

  if (view->whole && selected) {
    std::vector<std::string> top = wrapped(
        "request of " + selected->name +
            ": [v] or [esc] back   [up/down/pgup/pgdn] scroll   [a] allow   [w] always   [d] deny",
        width);
    top.push_back("");
    std::vector<std::string> body = wrapped("asks: " + selected->request.TOOL + "  in " +
                                                selected->request.CWD,
                                            width, "  ");
    append(&body, requestBody(*selected, width));
    append(&body, wrapped(alwaysLabel(selected->request), width, "      ", "        "));
    if (isSettling(*view, selected->request.ID))
      append(&body, wrapped("(new or just changed: keys wait a moment)", width, "      "));
    return frame(top, body, 0, 0, bottom, view);
  }
  view->whole = false;

  std::vector<std::string> top =
      wrapped("winhook panel   [up/down] select   [a] allow   [w] always   [d] deny   "
              "[v] whole request   [q] quit",
              width);
  top.push_back("");
  std::vector<std::string> body;
  size_t keep_from = 0, keep_to = 0;
  if (sessions.empty()) body.push_back("  no sessions yet");
  for (const Session& s : sessions) {
    std::string line = s.name + "  ";
    if (s.has_status) {
      const StatusRecord& r = s.status;
      line += (r.state.empty() ? "-" : r.state) + "  " + r.cwd;
      if (!r.verb.empty()) line += "  " + r.verb + " " + r.detail;
    } else {
      // A request can come before any status event of its session.
      line += "(no status record)";
    }
    append(&body, wrapped(line, width, "  ", "      "));
    if (!s.has_request) continue;
    const PendingRequest& q = s.request;
    const bool is_selected = &s == selected;
    if (is_selected) keep_from = body.size();
    std::string asks = "asks: " + q.TOOL;
    if (isSettling(*view, q.ID)) asks += "   (new or just changed: keys wait a moment)";
    append(&body, wrapped(asks, width, is_selected ? "  > " : "    ", "      "));
    std::vector<std::string> lines = requestBody(s, width);
    if (lines.size() > kPreviewLines + 1) {
      size_t more = lines.size() - kPreviewLines;
      lines.resize(kPreviewLines);
      append(&lines, wrapped("... " + std::to_string(more) + " more lines: " +
                                 (is_selected ? "[v] shows" : "select it and press [v] to see") +
                                 " the whole request",
                             width, "      ", "        "));
    }
    append(&body, std::move(lines));
    append(&body, wrapped(alwaysLabel(q), width, "      ", "        "));
    if (is_selected) keep_to = body.size();
  }
  return frame(top, body, keep_from, keep_to, bottom, view);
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
    for (const Session& s : loadSessions(paths, platform::unixNanoseconds(), all)) {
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

// A request the panel first saw, or saw change, this recently cannot be
// answered by a key pressed now: the press may have been meant for what
// was on the screen a moment before.
constexpr int64_t kSettleMs = 1000;
// Decision files whose request is gone are removed after this long.
constexpr int64_t kOrphanDecisionNs = int64_t{5} * kNsPerSecond;

// What the panel remembers of each open request between frames.
struct Seen {
  std::string content;
  int64_t since_ms = 0;
};

std::string contentOf(const Session& s) {
  const PendingRequest& q = s.request;
  return q.TOOL + '\0' + q.INPUT + '\0' + q.RULE + '\0' + q.CWD + '\0' + s.request_problem;
}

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
  SessionSource source(paths);
  View view;
  std::map<std::string, Seen> seen;
  size_t selected_index = 0;
  int64_t selection_moved_ms = 0;  // when the selection moved by itself
  int64_t message_at = 0;
  auto tell = [&](std::string text) {
    view.message = std::move(text);
    message_at = now();
  };
  int64_t last_beat = 0, last_status_scan = -kSettleMs, last_sweep = 0;
  std::string last_frame, last_view;
  const std::vector<Session> no_sessions;
  const std::vector<Session>* sessions = &no_sessions;
  while (!platform::stopRequested()) {
    beatWhenDue(paths, &last_beat);
    const int64_t now_ms = platform::monotonicMs();
    const int64_t now_ns = platform::unixNanoseconds();
    // Every status record is examined once a second, or less often when
    // there are so many that doing it costs more than a trifle.
    const int64_t status_every_ms = std::max<int64_t>(1000, 2 * static_cast<int64_t>(sessions->size()));
    const bool rescan = now_ms - last_status_scan >= status_every_ms;
    if (rescan) last_status_scan = now_ms;
    bool changed = true;
    try {
      sessions = &source.load(now_ns, all, rescan, &changed);
    } catch (const std::exception&) {
      // Out of memory on a huge file: the last look stands, and the panel
      // stays up.
      tell("could not read the exchange directory this time");
    }
    std::vector<const Session*> open = requests(*sessions);

    std::map<std::string, Seen> still;
    for (const Session* s : open) {
      Seen& entry = still[s->request.ID];
      auto old = seen.find(s->request.ID);
      std::string content = contentOf(*s);
      if (old != seen.end() && old->second.content == content) {
        entry = std::move(old->second);
      } else {
        entry.content = std::move(content);
        entry.since_ms = now_ms;
      }
    }
    seen = std::move(still);

    // The selection follows the request, not the place in the list; when
    // its request is gone another is chosen, and that one waits like a new
    // one before a key answers it.
    size_t index = open.size();
    for (size_t i = 0; i < open.size(); ++i)
      if (open[i]->request.ID == view.selected) index = i;
    if (index == open.size()) {
      if (!view.selected.empty()) {
        if (view.whole) tell("the request you were looking at is gone");
        view.whole = false;
      }
      view.selected.clear();
      if (!open.empty()) {
        index = std::min(selected_index, open.size() - 1);
        view.selected = open[index]->request.ID;
        selection_moved_ms = now_ms;
      }
    }
    selected_index = index;
    view.settling.clear();
    for (const Session* s : open) {
      int64_t since = seen[s->request.ID].since_ms;
      if (s->request.ID == view.selected) since = std::max(since, selection_moved_ms);
      if (now_ms - since < kSettleMs) view.settling.push_back(s->request.ID);
    }

    if (now_ms - last_sweep >= 2000) {
      sweepDecisions(paths, *sessions, now_ns, kOrphanDecisionNs);
      last_sweep = now_ms;
    }
    if (!view.message.empty() && now() - message_at >= kMessageSeconds) view.message.clear();
    int columns = 0, rows = 0;
    if (terminal::size(&columns, &rows)) {
      view.columns = static_cast<size_t>(columns);
      view.rows = static_cast<size_t>(rows);
    }
    // Laid out only when the files or the view changed, and drawn only
    // when the frame did: an idle panel does next to nothing.
    std::string view_now = view.selected + '\0' + (view.whole ? "1" : "0") + '\0' +
                           std::to_string(view.scroll) + '\0' + view.message + '\0' +
                           std::to_string(view.columns) + 'x' + std::to_string(view.rows);
    for (const std::string& id : view.settling) view_now += '\0' + id;
    if (changed || view_now != last_view) {
      std::string next = render(*sessions, &view);
      if (next != last_frame) {
        say(next);
        last_frame = std::move(next);
      }
      last_view = std::move(view_now);
    }

    int key = terminal::readKey(250);
    if (key == terminal::kNone) continue;
    if (key == 'q') break;
    const char* word = key == 'a' ? "allow" : key == 'w' ? "always" : key == 'd' ? "deny" : nullptr;
    const size_t page = view.rows > 6 ? view.rows - 6 : 1;
    if (view.whole && (key == terminal::kUp || key == terminal::kDown ||
                       key == terminal::kPageUp || key == terminal::kPageDown)) {
      size_t step = (key == terminal::kUp || key == terminal::kDown) ? 1 : page;
      bool up = key == terminal::kUp || key == terminal::kPageUp;
      view.scroll = up ? (view.scroll > step ? view.scroll - step : 0) : view.scroll + step;
    } else if (key == 'v' || key == terminal::kEscape || key == '\r' || key == '\n') {
      if (view.whole || key == terminal::kEscape) {
        view.whole = false;
      } else if (!open.empty()) {
        view.whole = true;
        view.scroll = 0;
      } else {
        tell("no open request to show");
      }
    } else if (key == terminal::kUp || key == terminal::kDown) {
      if (open.size() < 2) {
        tell("nothing to select: " + std::to_string(open.size()) + " open request" +
             (open.size() == 1 ? "" : "s"));
      } else if (key == terminal::kUp && selected_index > 0) {
        view.selected = open[--selected_index]->request.ID;
      } else if (key == terminal::kDown && selected_index + 1 < open.size()) {
        view.selected = open[++selected_index]->request.ID;
      }
    } else if (word) {
      if (open.empty()) {
        tell(std::string("no open request to ") + (key == 'd' ? "deny" : "allow"));
        continue;
      }
      const Session& s = *open[selected_index];
      if (isSettling(view, s.request.ID)) {
        tell(std::string(word) + " not sent: " + s.name +
             "'s request is new or has just changed; look at it again, then press");
      } else if (!s.request_problem.empty() && key != 'd') {
        tell(std::string(word) + " not sent: " + s.name +
             "'s request cannot be shown; only [d] answers it");
      } else {
        tell(writeDecision(paths, s.request.ID, word)
                 ? std::string(word) + " sent for " + s.name + "'s " + s.request.TOOL +
                       " request"
                 : "could not write the decision for " + s.name + "'s request");
      }
    } else {
      tell("keys: up/down select, a allow, w always, d deny, v whole request, q quit");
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
         "the request's rule for the session), d deny, v the whole request\n"
         "(up/down and page keys scroll it, v or esc goes back), q quit. A\n"
         "request that has just appeared or changed waits a second before a\n"
         "key answers it.\n"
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
