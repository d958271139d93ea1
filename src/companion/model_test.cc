/*
 * Tests for PanelModel that drive it with plain Session lists and chosen millisecond clocks, with
 * no terminal. Each test builds requests with asking(), calls observe at set times, then checks
 * versions, settling flags, the selection and answer's verdicts. The model keeps pointers into the
 * list it last observed, so every edit to a list is followed by observe before the model is read
 * again.
 */
#include "companion/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace winhook {
namespace {

// A Bash request with no rule, problem or shared id. Since requireCommandSeen is never called,
// only the version and settling decide whether allow is written.
panel::Session asking(const std::string& name, const std::string& id,
                      const std::string& input = "{}") {
  panel::Session s;
  s.name = name;
  s.has_request = true;
  s.request.ID = id;
  s.request.TOOL = "Bash";
  s.request.INPUT = input;
  return s;
}

// A question set that takes the place of a permission request of the
// same id and bytes is another request: shown anew, it waits anew.
TEST(PanelModel, AKindChangedUnderItsIdIsANewVersion) {
  panel::PanelModel model;
  std::vector<panel::Session> list = {asking("a", "1-1-a")};
  model.observe(list, 0);
  const uint64_t first = model.open()[0].version;
  // request_kind is the first byte of the content that a version stands for. Changing it gives a
  // new version first seen at 5000, and 5000 - 5000 < kSettleMs.
  list[0].request_kind = panel::RequestKind::kQuestions;
  model.observe(list, 5000);
  EXPECT_NE(model.open()[0].version, first);
  EXPECT_TRUE(model.open()[0].settling);
}

TEST(PanelModel, NewAndChangedRequestsWaitBeforeAPressCounts) {
  panel::PanelModel model;
  std::vector<panel::Session> list = {asking("a", "1-1-a")};
  model.observe(list, 0);
  const uint64_t first = model.open()[0].version;
  // Traced through settle, which checks now - since < 1000. At 999 the request is still settling.
  // At 1000 it is not. At 1500 the new input gives a new version, with since at 1500, so it
  // settles again. By 2500 the difference is exactly 1000, so it no longer settles.
  struct {
    const char* label;
    int64_t at_ms;
    std::string input;  // what the request holds by then
    bool settling;
    bool same_version;
  } steps[] = {
      {"new", 999, "{}", true, true},
      {"a second on", 1000, "{}", false, true},
      {"changed", 1500, "{\"x\":1}", true, false},
      {"a second after the change", 2500, "{\"x\":1}", false, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    list[0].request.INPUT = step.input;
    model.observe(list, step.at_ms);
    ASSERT_EQ(model.open().size(), 1u);
    EXPECT_EQ(model.open()[0].settling, step.settling);
    EXPECT_EQ(model.open()[0].version == first, step.same_version);
    // No other refusal applies, so write is true exactly when the request is not settling.
    const panel::Verdict v = model.answer("1-1-a", model.open()[0].version, "allow");
    EXPECT_EQ(v.write, !step.settling) << v.message;
  }
}

TEST(PanelModel, AnswersOnlyWhatWasShown) {
  std::vector<panel::Session> list = {asking("a", "1-1-a"), asking("b", "2-2-b"),
                                      asking("c", "3-3-c"), asking("d", "3-3-c")};
  list[1].request_problem = "a request that cannot be shown";
  list[2].shares_id = list[3].shares_id = true;
  panel::PanelModel model;
  // The second look at 5000 keeps every version and its time from 0, so no case is refused for
  // settling.
  model.observe(list, 0);
  model.observe(list, 5000);
  const uint64_t a = model.open()[0].version;
  struct {
    const char* label;
    std::string id;
    uint64_t version;
    const char* word;
    bool write;
    const char* said;  // part of the refusal
  } cases[] = {
      {"as shown", "1-1-a", a, "allow", true, ""},
      {"an older version", "1-1-a", a + 100, "allow", false, "changed since it was shown"},
      {"gone", "9-9-z", 1, "deny", false, "is gone"},
      {"cannot be shown: allow", "2-2-b", model.open()[1].version, "always", false,
       "cannot be shown"},
      {"cannot be shown: deny", "2-2-b", model.open()[1].version, "deny", true, ""},
      {"shares its id: allow", "3-3-c", model.open()[3].version, "allow", false,
       "another request carries the id"},
      {"shares its id: deny", "3-3-c", model.open()[3].version, "deny", true, ""},
      // A question set's and a plan's words: answering and approving grant
      // as allow does, declining and rejecting do not.
      {"cannot be shown: answer", "2-2-b", model.open()[1].version, "answer", false,
       "cannot be shown"},
      {"cannot be shown: approve", "2-2-b", model.open()[1].version, "approve", false,
       "cannot be shown"},
      {"cannot be shown: decline", "2-2-b", model.open()[1].version, "decline", true, ""},
      {"shares its id: reject", "3-3-c", model.open()[3].version, "reject", true, ""},
      {"shares its id: answer", "3-3-c", model.open()[3].version, "answer", false,
       "another request carries the id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const panel::Verdict v = model.answer(c.id, c.version, c.word);
    EXPECT_EQ(v.write, c.write) << v.message;
    EXPECT_NE(v.message.find(c.said), std::string::npos) << v.message;
  }
  // With nothing open, the message names the verb. always counts as allow. decline is no
  // permission word, so it is named as it stands.
  EXPECT_EQ(panel::PanelModel().answer("", 0, "deny").message, "no open request to deny");
  EXPECT_EQ(panel::PanelModel().answer("", 0, "always").message, "no open request to allow");
  EXPECT_EQ(panel::PanelModel().answer("", 0, "decline").message, "no open request to decline");
}

TEST(PanelModel, SelectionFollowsItsRequest) {
  panel::PanelModel model;
  std::vector<panel::Session> list = {asking("a", "1"), asking("b", "2"), asking("c", "3")};
  EXPECT_FALSE(model.observe(list, 0));
  EXPECT_EQ(model.selected(), "1");
  EXPECT_EQ(model.move(false), "");
  EXPECT_EQ(model.selected(), "2");
  // A request before it comes and goes: the selection stays on "2".
  list.insert(list.begin(), asking("0", "0"));
  // move does not reset the selection's time, so "2" is still measured from 0 and has settled by
  // 2000.
  EXPECT_FALSE(model.observe(list, 2000));
  EXPECT_EQ(model.selected(), "2");
  EXPECT_FALSE(model.open()[2].settling);
  // Its request goes: the one now at its place is chosen, and waits.
  list.erase(list.begin() + 2);
  // "2" is gone, so the index min(2, 2) picks "3" and its wait restarts at 4000. Even deny is
  // refused until 5000, where 5000 - 4000 reaches kSettleMs.
  EXPECT_TRUE(model.observe(list, 4000));
  EXPECT_EQ(model.selected(), "3");
  EXPECT_TRUE(model.selectedRequest()->settling);
  EXPECT_FALSE(model.answer("3", model.selectedRequest()->version, "deny").write);
  model.observe(list, 5000);
  EXPECT_TRUE(model.answer("3", model.selectedRequest()->version, "deny").write);
  // Nothing to move to.
  list = {asking("a", "1")};
  model.observe(list, 6000);
  EXPECT_EQ(model.move(true), "nothing to select: 1 open request");
  list.clear();
  // "1" was selected, so losing it reports true. With nothing open, the index equals the size and
  // selectedRequest gives nullptr.
  EXPECT_TRUE(model.observe(list, 7000));
  EXPECT_EQ(model.selected(), "");
  EXPECT_EQ(model.selectedRequest(), nullptr);
}

TEST(PanelModel, AnUnchangedListOnlyMovesTheClock) {
  panel::PanelModel model;
  std::vector<panel::Session> list = {asking("a", "1")};
  model.observe(list, 0);
  const std::vector<panel::Session> copy = list;  // the same requests, elsewhere in memory
  // With changed false, the k-th requesting session of copy is bound to the k-th open entry, and
  // only the clock moves: 1200 - 0 is not under 1000.
  model.observe(copy, 1200, false);
  EXPECT_EQ(model.open()[0].session, &copy[0]);
  EXPECT_FALSE(model.open()[0].settling);
}

}  // namespace
}  // namespace winhook
