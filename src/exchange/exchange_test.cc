#include "exchange/exchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>

#include "platform/platform.h"
#include "support/test_util.h"
#include "text/common.h"
#include "text/json.h"

namespace winhook {
namespace {

TEST(Exchange, Paths) {
  ExchangePaths p = exchangePaths("/home/u", '/');
  EXPECT_EQ(p.dir, "/home/u/.claude/quillmoor");
  EXPECT_EQ(p.pending, "/home/u/.claude/quillmoor/pending");
  EXPECT_EQ(p.decisions, "/home/u/.claude/quillmoor/decisions");
  EXPECT_EQ(p.status, "/home/u/.claude/quillmoor/status");
  EXPECT_EQ(p.session_allows, "/home/u/.claude/quillmoor/session-allows");
  EXPECT_EQ(p.alive, "/home/u/.claude/quillmoor/alive");
  EXPECT_EQ(exchangePaths("C:\\Users\\a", '\\').alive, "C:\\Users\\a\\.claude\\quillmoor\\alive");
  // No home: relative to the working directory.
  EXPECT_EQ(exchangePaths("", '\\').status, ".claude\\quillmoor\\status");
  EXPECT_EQ(exchangePaths("/", '/').dir, "/.claude/quillmoor");
}

TEST(Exchange, UsableFileNames) {
  struct {
    std::string name;
    bool posix, windows;
  } cases[] = {
      {"default", true, true},
      {"3f2a-11ee-b", true, true},
      {"\xC3\xA9t\xC3\xA9", true, true},
      {"..x", true, true},
      {".hidden", true, true},
      {"CONSOLE", true, true},
      {"COM10", true, true},
      {"COM\xC2\xB4", true, true},
      {"CONIN", true, true},
      {"xCONOUT$", true, true},
      {"LPT10", true, true},
      {"", false, false},
      {".", false, false},
      {"..", false, false},
      {"a/b", false, false},
      {"a\\b", false, false},
      {std::string("a\0b", 3), false, false},
      {"CON", true, false},
      {"con", true, false},
      {"Nul.txt", true, false},
      {"aux .json", true, false},
      {"COM1", true, false},
      {"lpt9.x.y", true, false},
      {"PRN", true, false},
      {"COM0", true, false},
      {"lpt0.txt", true, false},
      {"CONIN$", true, false},
      {"conout$.log", true, false},
      {"COM\xC2\xB9", true, false},
      {"lpt\xC2\xB2.json", true, false},
      {"LPT\xC2\xB3", true, false},
      {"a:stream", true, false},
      {"a<b", true, false},
      {"a>b", true, false},
      {"a\"b", true, false},
      {"a|b", true, false},
      {"a?b", true, false},
      {"a*b", true, false},
      {"a\x01"
       "b",
       true, false},
      {"tab\tname", true, false},
      {"ends.", true, false},
      {"ends ", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usableFileName(c.name, false), c.posix) << c.name;
    EXPECT_EQ(usableFileName(c.name, true), c.windows) << c.name;
  }
}

TEST(Exchange, PendingFileNames) {
  const std::pair<std::string, std::string> sessions[] = {
      {"default", "default.json"},
      {"3f2a-11ee-b", "3f2a-11ee-b.json"},
      {"a.json", "a.json.json"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9.json"},
  };
  for (const auto& [session, file] : sessions) {
    SCOPED_TRACE(session);
    EXPECT_EQ(pendingFileName(session), file);
    EXPECT_EQ(sessionOfPendingFile(file), session);
  }
  // What the panel finds in the folder besides the hook's files.
  for (std::string_view other : {".json", "json", "a.JSON", "a.json.tmp", "notes.txt", "a", ""}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(sessionOfPendingFile(other), "");
  }
}

TEST(Exchange, DecisionWords) {
  for (std::string_view word : {"allow", "always", "deny"})
    EXPECT_TRUE(isDecisionWord(word)) << word;
  for (std::string_view word : {"", "Allow", "allow ", "yes", "alway", "denyx"})
    EXPECT_FALSE(isDecisionWord(word)) << word;
}

TEST(Exchange, StatusRecordForms) {
  EXPECT_EQ(statusRecord("idle", "/w"), "idle\n/w\n");
  EXPECT_EQ(statusRecord("working", "C:\\w", "Running", "git status"),
            "working\nC:\\w\nRunning\ngit status\n");
  EXPECT_EQ(statusRecord("attention", "", "", ""), "attention\n\n\n\n");
  // Values are written unchanged, a line feed inside included.
  EXPECT_EQ(statusRecord("idle", "a\nb"), "idle\na\nb\n");
}

TEST(Exchange, HeartbeatGrammarAndAge) {
  const int64_t now = 1700000000;
  struct {
    std::string text;
    bool fresh;
  } cases[] = {
      {"1700000000", true},
      {"1699999994", true},   // 6 seconds old
      {"1699999993", false},  // 7 seconds old
      {"1800000000", true},   // the future counts as fresh
      {"+1700000000", true},
      {"001700000000", true},
      {"1700000000\r\n", true},
      {"\v1700000000\v", true},
      {"\xC2\xA0"
       "1700000000\xC2\xA0",
       true},
      {" \t1700000000 \n", true},
      {"", false},
      {"  ", false},
      {"\xEF\xBB\xBF"
       "1700000000",
       false},
      {"-", false},
      {"+", false},
      {"+-1700000000", false},
      {"1700000000.0", false},
      {"1_700_000_000", false},
      {"0x6553F100", false},
      {"17000 00000", false},
      {"1700000000x", false},
      {"9223372036854775807", true},
      {"9223372036854775808", false},   // beyond 64 bits
      {"-9223372036854775808", false},  // in range, but far in the past
      {"-9223372036854775809", false},
      {"0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(heartbeatFresh(c.text, now), c.fresh) << "[" << c.text << "]";
  // The age test must not overflow at the ends of the 64-bit range.
  EXPECT_TRUE(heartbeatFresh("9223372036854775807", INT64_MIN));
  EXPECT_FALSE(heartbeatFresh("-9223372036854775808", INT64_MAX));
  EXPECT_TRUE(heartbeatFresh("-9223372036854775808", INT64_MIN + 6));
}

TEST(Exchange, PendingRecordBytes) {
  PendingRequestView r{
      "C:\\w \"q\"", "123-1700000000", "{ \"command\" : \"a <b> && c\",\n \"n\": [1, 2] }",
      "Bash(a:*)",   "Bash",           1700000001};
  EXPECT_EQ(pendingRecord(r),
            "{\"cwd\":\"C:\\\\w \\\"q\\\"\",\"id\":\"123-1700000000\","
            "\"input\":{\"command\":\"a \\u003cb\\u003e \\u0026\\u0026 c\",\"n\":[1,2]},"
            "\"rule\":\"Bash(a:*)\",\"tool\":\"Bash\",\"ts\":1700000001}");
  PendingRequestView bare{"", "1-2", "null", "", "Read", 5};
  EXPECT_EQ(pendingRecord(bare),
            "{\"cwd\":\"\",\"id\":\"1-2\",\"input\":null,\"rule\":\"\","
            "\"tool\":\"Read\",\"ts\":5}");
}

TEST(Exchange, StatusRecordsReadBack) {
  struct {
    std::string text;
    StatusRecord record;
  } cases[] = {
      {statusRecord("idle", "/w"), {"idle", "/w", "", ""}},
      {statusRecord("working", "C:\\w", "Running", "git status"),
       {"working", "C:\\w", "Running", "git status"}},
      {statusRecord("attention", "", "", ""), {"attention", "", "", ""}},
      {"", {"", "", "", ""}},
      {"busy", {"busy", "", "", ""}},  // partly written
      // A line feed in a value cannot be told from the next line.
      {statusRecord("working", "a\nb", "Running", "x"), {"working", "a", "b", "Running"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    StatusRecord r = parseStatusRecord(c.text);
    EXPECT_EQ(r.state, c.record.state);
    EXPECT_EQ(r.cwd, c.record.cwd);
    EXPECT_EQ(r.verb, c.record.verb);
    EXPECT_EQ(r.detail, c.record.detail);
  }
}

TEST(Exchange, PendingRecordsReadBack) {
  const PendingRequestView views[] = {
      {"C:\\w \"q\"", "123-1700000000-00ab", "{ \"command\" : \"a <b>\" }", "Bash(a:*)", "Bash",
       1700000001},
      {"", "1-2", "null", "", "Read", 5},
      {"\xC3\xA9\n", "9-9", "[1, \"x\"]", "", "T\xE2\x80\xA8", 0},
  };
  for (const PendingRequestView& v : views) {
    SCOPED_TRACE(v.ID);
    PendingRequest r;
    ASSERT_TRUE(parsePendingRecord(pendingRecord(v), &r));
    EXPECT_EQ(r.CWD, v.CWD);
    EXPECT_EQ(r.ID, v.ID);
    EXPECT_EQ(r.INPUT, json::compact(v.INPUT));
    EXPECT_EQ(r.RULE, v.RULE);
    EXPECT_EQ(r.TOOL, v.TOOL);
    EXPECT_EQ(r.TS, v.TS);
  }
  PendingRequest r;
  EXPECT_FALSE(parsePendingRecord("{\"id\":\"9-9\"", &r));
  ASSERT_TRUE(parsePendingRecord("{\"ID\":\"9-9\",\"ts\":1.5}", &r));
  EXPECT_EQ(r.ID, "9-9");
  EXPECT_EQ(r.TS, 0);
}

TEST(Exchange, CompanionWritesWholeDecisionsAndHeartbeat) {
  test::ScratchDir home;
  ExchangePaths paths = exchangePaths(home.path(), platform::pathSeparator());
  makeExchangeDirectories(paths);
  const Exchange exchange(paths);
  EXPECT_TRUE(writeDecision(exchange, "12-34-ab", "always"));
  EXPECT_EQ(test::slurp(test::inside(paths.decisions, "12-34-ab")), "always");
  // An id from a hostile pending file never leaves the decisions folder.
  EXPECT_FALSE(writeDecision(exchange, "..", "allow"));
  EXPECT_FALSE(writeDecision(exchange, "../../x", "allow"));
  EXPECT_EQ(test::snapshot(paths.decisions),
            (std::map<std::string, std::string>{{"12-34-ab", "always"}}));
  EXPECT_TRUE(writeHeartbeat(exchange, 1700000000));
  EXPECT_EQ(test::slurp(paths.alive), "1700000000");
  EXPECT_TRUE(companionAlive(exchange, 1700000000 + kHeartbeatMaxAgeSeconds));
  EXPECT_FALSE(companionAlive(exchange, 1700000000 + kHeartbeatMaxAgeSeconds + 1));
  EXPECT_EQ(test::snapshot(paths.dir).size(), 2u);  // no temporary file left
}

TEST(Exchange, AFileIsRemovedOnlyWhileItIsTheOneWritten) {
  namespace fs = std::filesystem;
  test::ScratchDir home;
  const ExchangePaths paths = exchangePaths(home.path(), platform::pathSeparator());
  makeExchangeDirectories(paths);
  const Exchange exchange(paths);
  const platform::Folder& root = exchange.root();
  // The identity taken before the rename is the target's after it.
  platform::FileIdentity written, now;
  ASSERT_TRUE(writeHeartbeat(exchange, 1700000000, &written));
  ASSERT_TRUE(root.fileIdentity(kHeartbeatName, &now));
  EXPECT_TRUE(platform::sameFileAndTime(written, now));
  EXPECT_EQ(now.links, 1u);
  // Another writer's file of the same bytes stays; so does a link in its
  // place, which leads to the one written.
  platform::FileIdentity other;
  ASSERT_TRUE(writeHeartbeat(exchange, 1700000000, &other));
  EXPECT_FALSE(platform::sameFileAndTime(written, other));
  EXPECT_FALSE(root.removeFileIfSame(kHeartbeatName, written));
  EXPECT_EQ(test::slurp(paths.alive), "1700000000");
  ASSERT_TRUE(writeWhole(exchange, root, "own", "1700000000", &written));
  fs::remove(test::toPath(paths.alive));
  std::error_code error;
  fs::create_symlink(test::toPath(test::inside(paths.dir, "own")), test::toPath(paths.alive),
                     error);
  if (!error) {
    EXPECT_FALSE(root.removeFileIfSame(kHeartbeatName, written));
    EXPECT_EQ(platform::pathKindNoFollow(paths.alive), platform::PathKind::kLink);
  }
  EXPECT_TRUE(root.removeFileIfSame("own", written));
  EXPECT_FALSE(test::exists(test::inside(paths.dir, "own")));
  EXPECT_FALSE(root.removeFileIfSame("own", written));  // gone already
}

TEST(Exchange, AFolderCannotBeSwappedForALinkWhileItIsOpen) {
  // Between two uses of a folder, whatever can write the exchange
  // directory may move the folder away and put a link in its place.
  namespace fs = std::filesystem;
  test::ScratchDir home;
  const ExchangePaths paths = exchangePaths(home.path(), platform::pathSeparator());
  makeExchangeDirectories(paths);
  const Exchange exchange(paths);
  ASSERT_TRUE(writeWhole(exchange, exchange.status(), "s", "idle\n/w\n"));
  const std::string outside = home / "outside";
  fs::create_directory(test::toPath(outside));
  std::error_code error;
  fs::rename(test::toPath(paths.status), test::toPath(home / "moved"), error);
  if (error) {
    // Windows: the folder is held without delete sharing, so it stays.
    EXPECT_TRUE(platform::windowsFileNames()) << error.message();
  } else {
    // POSIX: the open folder moved with its descriptor, and what follows
    // goes there, never through the link now at the old name.
    fs::create_directory_symlink(test::toPath(outside), test::toPath(paths.status), error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_TRUE(writeWhole(exchange, exchange.status(), "s", "working\n/w\n"));
    EXPECT_EQ(test::slurp(test::inside(home / "moved", "s")), "working\n/w\n");
  }
  EXPECT_TRUE(test::snapshot(outside).empty());
}

TEST(Exchange, ATouchReachesNoFileThroughASecondName) {
  // A waiting hook touches its pending file every poll; a hard link put in
  // its place would carry the touch to a file outside.
  namespace fs = std::filesystem;
  test::ScratchDir dir;
  const platform::Folder folder = platform::Folder::open(dir.path());
  const std::string outside = dir / "outside";
  test::spit(outside, "the user's own\n");
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(test::toPath(outside), old_time);
  std::error_code error;
  fs::create_hard_link(test::toPath(outside), test::toPath(dir / "s.json"), error);
  if (error) GTEST_SKIP() << "no hard links here: " << error.message();
  folder.touchNow("s.json");
  // Still a day old (a file system may keep the time it was given a little
  // coarser), not now.
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  EXPECT_LT(fs::last_write_time(test::toPath(outside)), an_hour_ago);
  // The file of one name is touched.
  test::spit(dir / "own.json", "{}");
  fs::last_write_time(test::toPath(dir / "own.json"), old_time);
  folder.touchNow("own.json");
  EXPECT_GT(fs::last_write_time(test::toPath(dir / "own.json")), an_hour_ago);
}

TEST(Exchange, PendingIdReadBack) {
  EXPECT_EQ(pendingId(pendingRecord({"/", "9-9", "{}", "", "T", 1})), "9-9");
  EXPECT_EQ(pendingId("{\"ID\":\"9-9\"}"), "9-9");
  EXPECT_EQ(pendingId("{\"id\":99}"), "");
  EXPECT_EQ(pendingId("{\"id\":\"9-9\""), "");  // partly written
  EXPECT_EQ(pendingId(""), "");
}

TEST(Exchange, PendingIdFromAFileOfAnySize) {
  test::ScratchDir dir;
  const platform::Folder folder = platform::Folder::open(dir.path());
  const std::string path = dir / "p.json";
  const std::string big(1 << 20, 'x');
  struct {
    const char* label;
    std::string content;
    std::string id;
  } cases[] = {
      {"small", pendingRecord({"/w", "1-2-ab", "{}", "", "T", 1}), "1-2-ab"},
      {"large input", pendingRecord({"/w", "1-2-ab", "\"" + big + "\"", "", "T", 1}), "1-2-ab"},
      // The id beyond the head: the whole file decides.
      {"large cwd", pendingRecord({big, "1-2-ab", "{}", "", "T", 1}), "1-2-ab"},
      {"large and cut short", "{\"cwd\":\"" + big + "\",\"id\":\"1-2-ab\"", ""},
      {"id cut at the head's end", "{\"id\":\"1-2-" + big, ""},
      {"id in another case", "{\"Id\":\"1-2-ab\",\"input\":\"" + big + "\"}", "1-2-ab"},
      {"no id", "{\"input\":\"" + big + "\"}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::spit(path, c.content);
    EXPECT_EQ(readPendingId(folder, "p.json", c.content.size()), c.id);
  }
  EXPECT_EQ(readPendingId(folder, "missing", 100), "");
  // Beyond the head the file is read only up to the size its writer gave:
  // one that grew since is not the writer's.
  const std::string far = pendingRecord({big, "1-2-ab", "{}", "", "T", 1});
  test::spit(path, far);
  EXPECT_EQ(readPendingId(folder, "p.json", far.size()), "1-2-ab");
  EXPECT_EQ(readPendingId(folder, "p.json", far.size() - 1), "");
  // A file within the head is whole at once.
  test::spit(path, "{\"id\":\"1-2-ab\"}");
  EXPECT_EQ(readPendingId(folder, "p.json", 5), "");
}

TEST(Exchange, SmallFilesAreReadOnlyWhenSmall) {
  test::ScratchDir home;
  const ExchangePaths paths = exchangePaths(home.path(), platform::pathSeparator());
  makeExchangeDirectories(paths);
  const Exchange exchange(paths);
  const std::string dir = paths.dir;
  const platform::Folder& folder = exchange.root();
  std::string text;
  test::spit(test::inside(dir, "f"), std::string(kSmallFileLimit, ' '));
  EXPECT_TRUE(readSmallFile(folder, "f", &text));
  EXPECT_EQ(text.size(), kSmallFileLimit);
  test::spit(test::inside(dir, "f"), std::string(kSmallFileLimit + 1, ' '));
  EXPECT_FALSE(readSmallFile(folder, "f", &text));
  EXPECT_FALSE(readSmallFile(folder, "status", &text));  // a folder
  // A heartbeat padded past the limit is not read, so it is stale.
  test::spit(paths.alive, std::string(kSmallFileLimit, ' ') + "1700000000");
  EXPECT_FALSE(companionAlive(exchange, 1700000000));
  test::spit(paths.alive, "1700000000");
  EXPECT_TRUE(companionAlive(exchange, 1700000000));
  // Records have a far larger limit, but one all the same.
  test::spit(test::inside(dir, "list"), std::string(kRecordFileLimit, 'x'));
  EXPECT_TRUE(readRecordFile(folder, "list", &text));
  test::spit(test::inside(dir, "list"), std::string(kRecordFileLimit + 1, 'x'));
  EXPECT_FALSE(readRecordFile(folder, "list", &text));
}

TEST(AllowList, LineInFile) {
  test::ScratchDir dir;
  const platform::Folder folder = platform::Folder::open(dir.path());
  std::filesystem::create_directory(dir / "sub");
  struct {
    const char* content;
    bool found;
  } cases[] = {
      {"Bash(git:*)\n", true},
      {"Bash(npm:*)\nBash(git:*)", true},        // no final line feed
      {"Bash(npm:*)\r\nBash(git:*)\r\n", true},  // CRLF line ends
      {"Bash(git:*)\r\r\n", true},
      {"Bash(npm:*)\rBash(git:*)\r", false},  // lone CRs: one line
      {" Bash(git:*)\n", false},
      {"Bash(git:*) \n", false},
      {"bash(git:*)\n", false},
      {"Bash(git:*)x\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    test::spit(dir / "allows", c.content);
    EXPECT_EQ(lineInFile(folder, "allows", "Bash(git:*)"), c.found) << c.content;
  }
  EXPECT_FALSE(lineInFile(folder, "missing", "Bash(git:*)"));
  EXPECT_FALSE(lineInFile(folder, "sub", "Bash(git:*)"));  // a directory
}

TEST(AllowList, AppendRuleKeepsEveryLineWhole) {
  test::ScratchDir dir;
  const platform::Folder folder = platform::Folder::open(dir.path());
  std::string path = dir / "allows";
  appendRule(folder, "allows", "Bash(git:*)");
  EXPECT_EQ(test::slurp(path), "Bash(git:*)\n");
  appendRule(folder, "allows", "Bash(npm:*)");
  EXPECT_EQ(test::slurp(path), "Bash(git:*)\nBash(npm:*)\n");
  // A list written by hand without its last line feed.
  test::spit(path, "Bash(a:*)\r\nBash(b:*)");
  appendRule(folder, "allows", "Bash(c:*)");
  EXPECT_EQ(test::slurp(path), "Bash(a:*)\r\nBash(b:*)\nBash(c:*)\n");
  EXPECT_TRUE(lineInFile(folder, "allows", "Bash(b:*)"));
  EXPECT_TRUE(lineInFile(folder, "allows", "Bash(c:*)"));
  // A list too long to see its end: the rule still gets a line of its own.
  test::spit(path, std::string(kRecordFileLimit, 'x') + "Bash(e:*)");
  appendRule(folder, "allows", "Bash(f:*)");
  const std::string after = test::slurp(path);
  EXPECT_EQ(after.substr(after.size() - 20), "Bash(e:*)\nBash(f:*)\n");
  // A directory where the list should be: nothing happens, no crash.
  std::filesystem::create_directory(dir / "sub");
  const auto before = test::snapshot(dir.path());
  appendRule(folder, "sub", "Bash(d:*)");
  EXPECT_EQ(test::snapshot(dir.path()), before);
}

}  // namespace
}  // namespace winhook
