#include "companion/sessions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "platform/platform.h"
#include "support/test_util.h"
#include "terminal/render.h"

namespace winhook {
namespace {

class Panel : public ::testing::Test {
 protected:
  Panel() : paths_(exchangePaths(home_.path(), platform::pathSeparator())), exchange_(paths_) {
    makeExchangeDirectories(paths_);
  }
  std::string at(const std::string& relative) const { return test::inside(paths_.dir, relative); }
  int64_t mtime(const std::string& relative) const {
    int64_t t = 0;
    test::modificationTimeNs(at(relative), &t);
    return t;
  }
  test::ScratchDir home_;
  ExchangePaths paths_;
  Exchange exchange_;
};

TEST_F(Panel, ReadsSessionsAndLiveRequests) {
  test::spit(at("status/a"), "working\n/src\nRunning\ngit status\n");
  test::spit(at("status/b"), "idle\n/w\n");
  test::spit(at("pending/b.json"),
             pendingRecord({"/w", "7-9", "{\"command\":\"make\"}", "Bash(make:*)", "Bash", 9}));
  test::spit(at("pending/c.json"), "{\"id\":\"half");
  test::spit(at("pending/d.json"), pendingRecord({"/w", "8-9", "{}", "", "WebFetch", 9}));
  test::spit(at("pending/notes.txt"), "{\"id\":\"x\"}");
  const int64_t now_ns = mtime("pending/b.json");

  std::vector<panel::Session> s =
      panel::loadSessions(exchange_, now_ns, panel::QuietSessions::kHidden);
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
  for (const char* shown : {
           "  a  working  /src  Running git status\x1b[0m",
           "  > asks: Bash\x1b[0m",
           "      $ make\x1b[0m",
           "[w] always adds Bash(make:*): this allows any command\x1b[0m",
           "  d  (no status record)",
           "    asks: WebFetch",
           "[w] always: allows this once, stores no rule",
           "allow sent\x1b[0m",
       })
    EXPECT_NE(screen.find(shown), std::string::npos) << shown << "\n" << screen;

  // A request no hook has refreshed for a while is not offered.
  s = panel::loadSessions(exchange_, now_ns + kStalePendingNs + 1, panel::QuietSessions::kHidden);
  EXPECT_FALSE(s[1].has_request);
}

TEST_F(Panel, QuietSessionsAreHiddenUnlessAll) {
  test::spit(at("status/old"), "idle\n/w\n");
  const int64_t later = mtime("status/old") + panel::kQuietSessionNs + 1;
  EXPECT_TRUE(panel::loadSessions(exchange_, later, panel::QuietSessions::kHidden).empty());
  EXPECT_EQ(panel::loadSessions(exchange_, later, panel::QuietSessions::kShown).size(), 1u);
  EXPECT_EQ(panel::loadSessions(exchange_, later - 2, panel::QuietSessions::kHidden).size(), 1u);
}

TEST_F(Panel, ReadsAFileAgainOnlyWhenItChanged) {
  panel::SessionSource source(exchange_);
  test::spit(at("status/a"), "working\n/one\n");
  const std::string request =
      pendingRecord({"/w", "7-9-a", "{\"command\":\"make\"}", "", "Bash", 9});
  test::spit(at("pending/a.json"), request);
  auto load = [&] {
    return source.load(platform::unixNanoseconds(), panel::QuietSessions::kShown, true);
  };
  // A whole second, which every file system and runtime keeps exactly.
  const auto same_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  const auto whole_second = std::chrono::time_point_cast<std::chrono::seconds>(same_time);
  std::filesystem::last_write_time(test::toPath(at("status/a")), whole_second);
  std::vector<panel::Session> s = load();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].status.cwd, "/one");
  EXPECT_EQ(s[0].request.INPUT, "{\"command\":\"make\"}");
  // The same size and time, other bytes: what was read stands.
  test::spit(at("status/a"), "working\n/two\n");
  std::filesystem::last_write_time(test::toPath(at("status/a")), whole_second);
  s = load();
  EXPECT_EQ(s[0].status.cwd, "/one");
  // A request of the same size and id whose time moved is compared whole
  // when it fits in the head: a swapped text must not leave the old one
  // on the screen.
  std::string other = request;
  other.replace(other.find("make"), 4, "rm x");
  test::spit(at("pending/a.json"), other);
  s = load();
  EXPECT_EQ(s[0].request.INPUT, "{\"command\":\"rm x\"}");
  // Another size is read again.
  test::spit(at("status/a"), "working\n/three\n");
  test::spit(at("pending/a.json"),
             pendingRecord({"/w", "7-9-a", "{\"command\":\"rm -rf\"}", "", "Bash", 9}));
  s = load();
  EXPECT_EQ(s[0].status.cwd, "/three");
  EXPECT_EQ(s[0].request.INPUT, "{\"command\":\"rm -rf\"}");
  // So is another id of the same size (its writer's time is another).
  test::spit(at("pending/a.json"),
             pendingRecord({"/w", "7-9-b", "{\"command\":\"rm -rf\"}", "", "Bash", 9}));
  std::filesystem::last_write_time(
      test::toPath(at("pending/a.json")),
      std::filesystem::file_time_type::clock::now() + std::chrono::milliseconds(123));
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

// The folders as they are, with every open of a file counted by its name.
class CountingReader : public panel::FolderReader {
 public:
  bool readFileHead(const platform::Folder& folder, std::string_view name, size_t limit,
                    std::string* out, bool* complete) const override {
    ++opens[std::string(name)];
    return FolderReader::readFileHead(folder, name, limit, out, complete);
  }
  mutable std::map<std::string, int> opens;
};

TEST_F(Panel, PendingFilesAreOpenedOnlyWhenTheyMayHaveChanged) {
  CountingReader reader;
  panel::SessionSource source(exchange_, &reader);
  auto load = [&] {
    return source.load(platform::unixNanoseconds(), panel::QuietSessions::kShown, true);
  };
  auto setTime = [&](const std::string& file, std::filesystem::file_time_type t) {
    std::filesystem::last_write_time(test::toPath(at(file)), t);
  };
  const auto now = std::filesystem::file_time_type::clock::now();
  const auto future = now + std::chrono::hours(24 * 365) + std::chrono::milliseconds(321);
  const auto whole = std::chrono::time_point_cast<std::chrono::seconds>(now);
  struct {
    const char* label;
    std::filesystem::file_time_type time;
    bool read_again;
  } cases[] = {
      // Time and size as they were: the file is not opened, so new bytes
      // under them are not seen (a touch moves the time and brings a look).
      {"a time in the future, kept", future, false},
      // A whole second may be two writes on a file system that keeps no
      // more: the head is read, and another id is seen.
      {"a whole second, kept", whole, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::spit(at("pending/a.json"), pendingRecord({"/w", "1-1-a", "{}", "", "T", 1}));
    setTime("pending/a.json", c.time);
    ASSERT_EQ(load()[0].request.ID, "1-1-a");
    test::spit(at("pending/a.json"), pendingRecord({"/w", "1-1-b", "{}", "", "T", 1}));
    setTime("pending/a.json", c.time);
    // A runtime that sets whole seconds only (MinGW's) makes every time a
    // whole one, and so every file is read again.
    const bool whole_times_only = mtime("pending/a.json") % 1'000'000'000 == 0;
    reader.opens.clear();
    EXPECT_EQ(load()[0].request.ID, c.read_again || whole_times_only ? "1-1-b" : "1-1-a");
    // Not opened at all where time and size say nothing changed.
    EXPECT_EQ(reader.opens["a.json"] > 0, c.read_again || whole_times_only);
  }
  // A touch (the waiting hook's, every poll) moves the time: the head is
  // read again, once.
  test::spit(at("pending/a.json"), pendingRecord({"/w", "1-1-c", "{}", "", "T", 1}));
  load();
  reader.opens.clear();
  setTime("pending/a.json",
          std::filesystem::file_time_type::clock::now() + std::chrono::milliseconds(1234));
  EXPECT_EQ(load()[0].request.ID, "1-1-c");
  EXPECT_EQ(reader.opens["a.json"], 1);
}

TEST_F(Panel, IdBeyondTheHeadIsFoundAndComparedThere) {
  // A working directory longer than the head the panel reads first: a
  // newer request of the same size is still seen as new.
  panel::SessionSource source(exchange_);
  const std::string cwd = "/" + std::string(3 * kPendingHeadBytes, 'd');
  test::spit(at("pending/a.json"), pendingRecord({cwd, "1-1-a", "{}", "", "T", 1}));
  auto loaded = source.load(platform::unixNanoseconds(), panel::QuietSessions::kShown, true);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].request.ID, "1-1-a");
  test::spit(at("pending/a.json"), pendingRecord({cwd, "1-1-b", "{\"x\":1}", "", "T", 1}));
  std::filesystem::last_write_time(
      test::toPath(at("pending/a.json")),
      std::filesystem::file_time_type::clock::now() + std::chrono::milliseconds(7));
  loaded = source.load(platform::unixNanoseconds(), panel::QuietSessions::kShown, true);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].request.ID, "1-1-b");
  EXPECT_EQ(loaded[0].request.INPUT, "{\"x\":1}");
}

TEST_F(Panel, AClockSetBackStillSeesNewRequests) {
  panel::SessionSource source(exchange_);
  const int64_t now_ns = platform::unixNanoseconds();
  EXPECT_TRUE(source.load(now_ns, panel::QuietSessions::kShown, true).empty());
  test::spit(at("pending/a.json"), pendingRecord({"/w", "1-1-a", "{}", "", "T", 1}));
  // An hour back, and the file's own time stays in the panel's future.
  const int64_t earlier = now_ns - int64_t{3600} * 1'000'000'000;
  auto s = source.load(earlier, panel::QuietSessions::kShown, true);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].request.ID, "1-1-a");
}

// A request file's time comes from its writer's clock (a hook in a
// container, across a mount, on another machine), which may run far behind
// or ahead of the panel's: a request is live while that time moves, as the
// panel's own clock sees it.
TEST_F(Panel, ARequestIsLiveWhileItsTimeMovesOnThePanelsClock) {
  namespace fs = std::filesystem;
  panel::SessionSource source(exchange_);
  const auto now = fs::file_time_type::clock::now();
  const struct {
    const char* name;
    fs::file_time_type::duration offset;  // the writer's clock against the panel's
    bool touched;                         // a hook waits and touches it
  } files[] = {
      {"behind", -std::chrono::hours(1), true},
      {"ahead", std::chrono::hours(24), false},
      {"still", fs::file_time_type::duration(0), false},
  };
  for (const auto& f : files)
    test::spit(at("pending/" + std::string(f.name) + ".json"),
               pendingRecord({"/w", std::string("1-1-") + f.name, "{}", "", "T", 1}));
  const int64_t start_ms = 5'000'000;
  auto liveAt = [&](int64_t ms) {
    for (const auto& f : files)
      if (ms == 0 || f.touched)
        fs::last_write_time(test::toPath(at("pending/" + std::string(f.name) + ".json")),
                            now + f.offset + std::chrono::milliseconds(ms));
    std::string live;
    for (const panel::Session& s : source.load(start_ms + ms, platform::unixNanoseconds(),
                                               panel::QuietSessions::kShown, true))
      if (s.has_request) live += s.name + " ";
    return live;
  };
  // First seen counts as moved; a still one goes after three seconds of
  // the panel's clock, whatever its time says.
  EXPECT_EQ(liveAt(0), "ahead behind still ");
  EXPECT_EQ(liveAt(1500), "ahead behind still ");
  EXPECT_EQ(liveAt(3000), "ahead behind still ");
  EXPECT_EQ(liveAt(3001), "behind ");
  EXPECT_EQ(liveAt(60000), "behind ");
  // Touched again, a still one is live again.
  fs::last_write_time(test::toPath(at("pending/ahead.json")), now);
  EXPECT_EQ(liveAt(60001), "ahead behind ");
}

// The folders as they are, with every listing counted.
class ListingReader : public panel::FolderReader {
 public:
  std::vector<platform::DirectoryEntry> list(const platform::Folder& folder) const override {
    ++lists;
    return FolderReader::list(folder);
  }
  mutable int lists = 0;
};

// Thousands of request files are listed less often, so that an idle panel
// stays idle, whether their hooks still wait or not.
TEST_F(Panel, ManyRequestFilesAreListedLessOftenLiveOrNot) {
  namespace fs = std::filesystem;
  ListingReader reader;
  panel::SessionSource source(exchange_, &reader);
  const auto ahead = fs::file_time_type::clock::now() + std::chrono::hours(24 * 365);
  for (int i = 0; i < 600; ++i) {
    const std::string file = at("pending/f" + std::to_string(i) + ".json");
    test::spit(file, pendingRecord({"/w", std::to_string(i) + "-1-f", "{}", "", "T", 1}));
    fs::last_write_time(test::toPath(file), ahead);
  }
  const int64_t start_ms = 9'000'000;
  auto load = [&](int64_t ms) {
    return source.load(start_ms + ms, platform::unixNanoseconds(), panel::QuietSessions::kShown,
                       false);
  };
  EXPECT_EQ(load(0).size(), 600u);
  EXPECT_TRUE(load(3001).empty());  // none moved: no hook waits on them
  reader.lists = 0;
  for (int64_t ms = 3002; ms < 3001 + 150; ++ms) load(ms);
  EXPECT_EQ(reader.lists, 0);
  load(3001 + 150);
  EXPECT_EQ(reader.lists, 2);  // the pending folder and the questions folder
}

// A Write of n bytes of content, as the hook writes it.
std::string writeRequest(const std::string& id, size_t n, char fill = 'x') {
  return pendingRecord(
      {"/w", id, "{\"content\":\"" + std::string(n, fill) + "\"}", "", "Write", 1});
}

// The folders as they are, with the bytes that whole reads gave summed.
class BytesReader : public panel::FolderReader {
 public:
  bool readFileHead(const platform::Folder& folder, std::string_view name, size_t limit,
                    std::string* out, bool* complete) const override {
    const bool ok = FolderReader::readFileHead(folder, name, limit, out, complete);
    if (limit > kPendingHeadBytes) whole_bytes += out->size();
    return ok;
  }
  mutable size_t whole_bytes = 0;
};

// The panel holds so much of all requests at once; a request past that is
// shown by its size and head, and only a deny answers it.
TEST_F(Panel, RequestsPastWhatThePanelHoldsShowTheirSizeAndHead) {
  const int64_t cap = int64_t{1} << 20;
  panel::SessionSource source(exchange_, nullptr, cap);
  for (const char* name : {"a", "b", "c"})
    test::spit(at("pending/" + std::string(name) + ".json"),
               writeRequest(std::string("1-1-") + name, 400'000));
  auto load = [&] {
    return source.load(platform::monotonicMs(), platform::unixNanoseconds(),
                       panel::QuietSessions::kShown, true);
  };
  std::vector<panel::Session> s = load();
  ASSERT_EQ(s.size(), 3u);
  std::string past;  // the one the other two left no room for
  for (const panel::Session& one : s) {
    SCOPED_TRACE(one.name);
    ASSERT_TRUE(one.has_request);
    EXPECT_EQ(one.request.ID, "1-1-" + one.name);
    if (one.request_problem.empty()) {
      EXPECT_EQ(one.request.INPUT.size(), 400'000u + 14);
      continue;
    }
    EXPECT_TRUE(past.empty()) << "a second one past the cap";
    past = one.name;
    const std::string size = std::to_string(writeRequest("1-1-" + one.name, 400'000).size());
    const std::string head =
        "{\"cwd\":\"/w\",\"id\":\"1-1-" + one.name + "\",\"input\":{\"content\":\"";
    EXPECT_EQ(one.request_problem,
              "a request of " + size +
                  " bytes, past the 1 MiB the panel holds of all requests at once: [d] denies "
                  "it; it begins " +
                  head + std::string(160 - head.size(), 'x'));
    EXPECT_TRUE(one.request.INPUT.empty());
    // Compared by its size and a hash read a piece at a time.
    EXPECT_TRUE(panel::requestStillShown(exchange_, one));
  }
  ASSERT_FALSE(past.empty());
  // Room again, once a look has seen the other go: it is read whole and
  // held.
  const std::string gone = past == "a" ? "b" : "a";
  std::filesystem::remove(test::toPath(at("pending/" + gone + ".json")));
  load();
  s = load();
  ASSERT_EQ(s.size(), 2u);
  for (const panel::Session& one : s) {
    SCOPED_TRACE(one.name);
    EXPECT_EQ(one.request_problem, "");
    EXPECT_EQ(one.request.INPUT.size(), 400'000u + 14);
  }
}

TEST_F(Panel, ARequestIsStillShownWhileItsBytesAre) {
  const int64_t cap = int64_t{1} << 20;
  panel::SessionSource source(exchange_, nullptr, cap);
  const struct {
    const char* label;
    size_t size;
    bool held;
  } cases[] = {
      {"small", 100, true},
      {"past the head", 3 * kPendingHeadBytes, true},
      {"past the cap", size_t{2} << 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file = at("pending/s.json");
    const std::string bytes = writeRequest("1-1-s", c.size);
    test::spit(file, bytes);
    std::vector<panel::Session> s = source.load(
        platform::monotonicMs(), platform::unixNanoseconds(), panel::QuietSessions::kShown, true);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].request_problem.empty(), c.held) << s[0].request_problem;
    EXPECT_TRUE(panel::requestStillShown(exchange_, s[0]));
    // One byte of the same size changed deep inside, then put back.
    std::string changed = bytes;
    changed[changed.size() - 10] = 'y';
    test::spit(file, changed);
    EXPECT_FALSE(panel::requestStillShown(exchange_, s[0]));
    test::spit(file, bytes + " ");
    EXPECT_FALSE(panel::requestStillShown(exchange_, s[0]));
    test::spit(file, bytes);
    EXPECT_TRUE(panel::requestStillShown(exchange_, s[0]));
    std::filesystem::remove(test::toPath(file));
    EXPECT_FALSE(panel::requestStillShown(exchange_, s[0]));
  }
}

// The hook writes each request under one name: a file with a second one
// (the same large request linked under many sessions' names) is refused,
// read no further than its head, and takes no room from the others.
TEST_F(Panel, ARequestFileWithASecondNameIsRefused) {
  namespace fs = std::filesystem;
  BytesReader reader;
  panel::SessionSource source(exchange_, &reader, 500'000);
  test::spit(at("pending/l0.json"), writeRequest("1-1-linked", 400'000));
  std::error_code error;
  for (int i = 1; i < 6; ++i)
    fs::create_hard_link(test::toPath(at("pending/l0.json")),
                         test::toPath(at("pending/l" + std::to_string(i) + ".json")), error);
  if (error) GTEST_SKIP() << "no hard links here: " << error.message();
  test::spit(at("pending/own.json"), writeRequest("2-2-own", 400'000));
  std::vector<panel::Session> s = source.load(platform::monotonicMs(), platform::unixNanoseconds(),
                                              panel::QuietSessions::kShown, true);
  ASSERT_EQ(s.size(), 7u);
  for (const panel::Session& one : s) {
    SCOPED_TRACE(one.name);
    ASSERT_TRUE(one.has_request);
    if (one.name == "own") {
      EXPECT_EQ(one.request_problem, "");
      EXPECT_EQ(one.request.INPUT.size(), 400'000u + 14);
    } else {
      EXPECT_EQ(one.request_problem,
                "a request file with a second name (a hard link, which no hook makes): [d] "
                "denies it");
      EXPECT_EQ(one.request.ID, "1-1-linked");
      EXPECT_TRUE(one.request.INPUT.empty());
    }
  }
  EXPECT_EQ(reader.whole_bytes, writeRequest("2-2-own", 400'000).size());
}

TEST_F(Panel, RequestsThatShareAnIdAreMarked) {
  test::spit(at("pending/real.json"), pendingRecord({"/w", "1-1-x", "{}", "", "T", 1}));
  test::spit(at("pending/forged.json"), pendingRecord({"/w", "1-1-x", "{}", "", "T", 1}));
  test::spit(at("pending/other.json"), pendingRecord({"/w", "2-2-y", "{}", "", "T", 1}));
  auto s =
      panel::loadSessions(exchange_, platform::unixNanoseconds(), panel::QuietSessions::kShown);
  ASSERT_EQ(s.size(), 3u);
  for (const panel::Session& one : s) {
    SCOPED_TRACE(one.name);
    EXPECT_EQ(one.shares_id, one.name != "other");
  }
}

// Questions and plans come from their own folder, each with its kind; one
// the panel cannot show as the hook relays such a one says so, and a
// session's permission is shown before its question.
TEST_F(Panel, QuestionsAndPlansComeFromTheirOwnFolder) {
  makeQuestionDirectories(paths_);
  const std::string set =
      R"({"questions":[{"question":"Q?","header":"H","multiSelect":false,)"
      R"("options":[{"label":"A","description":"a"},{"label":"B","description":"b"}]}]})";
  test::spit(at("questions/q.json"), pendingRecord({"/w", "1-1-q", set, "", "AskUserQuestion", 9}));
  test::spit(at("questions/p.json"),
             pendingRecord({"/w", "2-2-p", R"({"plan":"do it"})", "", "ExitPlanMode", 9}));
  test::spit(at("questions/x.json"),
             pendingRecord({"/w", "3-3-x", R"({"questions":[]})", "", "AskUserQuestion", 9}));
  test::spit(at("questions/y.json"),
             pendingRecord({"/w", "4-4-y", R"({"command":"ls"})", "", "Bash", 9}));
  test::spit(at("questions/z.json"), pendingRecord({"/w", "5-5-z", "{}", "", "ExitPlanMode", 9}));
  test::spit(at("questions/both.json"),
             pendingRecord({"/w", "6-6-bq", set, "", "AskUserQuestion", 9}));
  test::spit(at("pending/both.json"), pendingRecord({"/w", "6-6-bp", "{}", "", "Bash", 9}));
  const int64_t now_ns = mtime("pending/both.json");
  using panel::RequestKind;
  const struct {
    const char* name;
    const char* id;
    RequestKind kind;
    bool shown;
  } want[] = {
      {"both", "6-6-bp", RequestKind::kPermission, true},
      {"p", "2-2-p", RequestKind::kPlan, true},
      {"q", "1-1-q", RequestKind::kQuestions, true},
      {"x", "3-3-x", RequestKind::kQuestions, false},
      {"y", "4-4-y", RequestKind::kQuestions, false},
      {"z", "5-5-z", RequestKind::kPlan, false},
  };
  std::vector<panel::Session> s =
      panel::loadSessions(exchange_, now_ns, panel::QuietSessions::kHidden);
  ASSERT_EQ(s.size(), std::size(want));
  for (size_t i = 0; i < s.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(s[i].name, want[i].name);
    ASSERT_TRUE(s[i].has_request);
    EXPECT_EQ(s[i].request.ID, want[i].id);
    EXPECT_EQ(s[i].request_kind, want[i].kind);
    EXPECT_EQ(s[i].request_problem.empty(), want[i].shown) << s[i].request_problem;
    EXPECT_EQ(panel::requestStillShown(exchange_, s[i]), true);
  }
  // The permission answered and gone: the session's question shows.
  std::filesystem::remove(at("pending/both.json"));
  s = panel::loadSessions(exchange_, now_ns, panel::QuietSessions::kHidden);
  EXPECT_EQ(s[0].request.ID, "6-6-bq");
  EXPECT_EQ(s[0].request_kind, RequestKind::kQuestions);
  // Answers are swept as decisions are: only the orphans, once old.
  test::spit(at("answers/1-1-q"), "{}");
  test::spit(at("answers/9-9-gone"), "{}");
  const int64_t later_ns = mtime("answers/9-9-gone") + kStalePendingNs;
  s = panel::loadSessions(exchange_, now_ns, panel::QuietSessions::kHidden);
  EXPECT_EQ(panel::sweepDecisions(exchange_, s, later_ns, kStalePendingNs), 1);
  EXPECT_TRUE(test::exists(at("answers/1-1-q")));
  EXPECT_FALSE(test::exists(at("answers/9-9-gone")));
}

TEST_F(Panel, RemovesDecisionsWhoseRequestIsGone) {
  test::spit(at("pending/live.json"), pendingRecord({"/w", "1-1-live", "{}", "", "T", 1}));
  test::spit(at("decisions/1-1-live"), "allow");
  test::spit(at("decisions/2-2-gone"), "allow");
  test::spit(at("decisions/.3-3-x.tmp"), "allow");
  const int64_t now_ns = mtime("decisions/.3-3-x.tmp");  // written last
  std::vector<panel::Session> s =
      panel::loadSessions(exchange_, now_ns, panel::QuietSessions::kHidden);
  // Young ones stay: the hook may be about to read them.
  EXPECT_EQ(panel::sweepDecisions(exchange_, s, now_ns, kStalePendingNs), 0);
  EXPECT_EQ(panel::sweepDecisions(exchange_, s, now_ns + kStalePendingNs, kStalePendingNs), 2);
  EXPECT_TRUE(test::exists(at("decisions/1-1-live")));
  EXPECT_FALSE(test::exists(at("decisions/2-2-gone")));
  EXPECT_FALSE(test::exists(at("decisions/.3-3-x.tmp")));
  // A writer killed between its write and its rename leaves a temporary
  // file in the exchange directory; only such files go, and only when old.
  test::spit(at(".winhook-1-00ab.tmp"), "working\n");
  test::spit(at(".winhook-2-00cd.tmp"), "working\n");
  test::spit(at(".companion.tmp"), "1700000000");
  const int64_t old_ns = mtime(".winhook-1-00ab.tmp") + kStaleTemporaryNs;
  std::filesystem::last_write_time(
      at(".winhook-2-00cd.tmp"),
      std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_EQ(panel::sweepDecisions(exchange_, s, old_ns, kStalePendingNs), 1);
  EXPECT_FALSE(test::exists(at(".winhook-1-00ab.tmp")));
  EXPECT_TRUE(test::exists(at(".winhook-2-00cd.tmp")));
  EXPECT_TRUE(test::exists(at(".companion.tmp")));
}

// Swept again and again, a file whose time lies ahead of the panel's wall
// clock (its writer's clock runs ahead) goes once it has stood still that
// long on the panel's own clock; one whose request is live stays.
TEST_F(Panel, ASweepAgesFilesFromAClockAheadByTheirStillness) {
  namespace fs = std::filesystem;
  const auto ahead = fs::file_time_type::clock::now() + std::chrono::hours(1);
  test::spit(at("pending/live.json"), pendingRecord({"/w", "1-1-live", "{}", "", "T", 1}));
  for (const char* file : {"decisions/1-1-live", "decisions/2-2-gone", ".winhook-9-00ab.tmp"}) {
    test::spit(at(file), "allow");
    fs::last_write_time(test::toPath(at(file)), ahead);
  }
  panel::OrphanSweep sweep;
  panel::SessionSource source(exchange_);
  const int64_t start_ms = 7'000'000, age_ns = kStalePendingNs;
  auto run = [&](int64_t ms) {
    fs::last_write_time(test::toPath(at("pending/live.json")),
                        fs::file_time_type::clock::now() + std::chrono::milliseconds(ms));
    const int64_t now_ns = platform::unixNanoseconds();
    return sweep.run(exchange_,
                     source.load(start_ms + ms, now_ns, panel::QuietSessions::kShown, false),
                     start_ms + ms, now_ns, age_ns);
  };
  EXPECT_EQ(run(0), 0);
  EXPECT_EQ(run(2999), 0);
  EXPECT_EQ(run(3000), 1);
  EXPECT_FALSE(test::exists(at("decisions/2-2-gone")));
  EXPECT_TRUE(test::exists(at("decisions/1-1-live")));
  EXPECT_EQ(run(59999), 0);
  EXPECT_EQ(run(60000), 1);
  EXPECT_FALSE(test::exists(at(".winhook-9-00ab.tmp")));
  EXPECT_TRUE(test::exists(at("decisions/1-1-live")));
}

TEST_F(Panel, LinksAreNeitherFollowedNorSweptThrough) {
  namespace fs = std::filesystem;
  // The user's files where a link in place of decisions leads, old enough
  // to be swept, and a status record linked to a file outside.
  const std::string documents = home_ / "Documents";
  test::spit(test::inside(documents, "thesis.tex"), "chapter 1\n");
  fs::last_write_time(test::toPath(test::inside(documents, "thesis.tex")),
                      fs::file_time_type::clock::now() - std::chrono::hours(24));
  test::spit(home_ / "outside", "working\n/secret\n");
  std::error_code error;
  fs::create_symlink(test::toPath(home_ / "outside"), test::toPath(at("status/linked")), error);
  if (error || !test::linkFolderTo(paths_.decisions, documents))
    GTEST_SKIP() << "this platform shows no link as a link here";
  test::spit(at("status/plain"), "idle\n/w\n");
  const int64_t now_ns = platform::unixNanoseconds();
  auto s = panel::loadSessions(exchange_, now_ns, panel::QuietSessions::kShown);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].name, "plain");
  EXPECT_EQ(
      panel::sweepDecisions(exchange_, s, now_ns + int64_t{3600} * 1'000'000'000, kStalePendingNs),
      0);
  EXPECT_EQ(test::slurp(test::inside(documents, "thesis.tex")), "chapter 1\n");
  EXPECT_EQ(panel::refusedFoldersInWords(exchange_).rfind("refused: " + paths_.decisions + " (", 0),
            0u)
      << panel::refusedFoldersInWords(exchange_);
  // Put right, the folder is used again once the exchange is opened anew.
  fs::remove(test::toPath(paths_.decisions));
  fs::create_directory(test::toPath(paths_.decisions));
  exchange_.reopen();
  EXPECT_EQ(panel::refusedFoldersInWords(exchange_), "");
}

}  // namespace
}  // namespace winhook
