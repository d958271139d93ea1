/*
 * Checks judgeAnswer against a table of session lists and whether the answer's file was there,
 * then answerFateWords, then lookAgain on a scratch exchange directory with real files. The helper
 * asking builds a session with an open request, and sentFor turns it into the SentAnswer under
 * test. The table checks both the fate and *settled. The last test shows that a settled fate
 * survives later file changes.
 */
#include "companion/answer_fate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_util.h"

namespace winhook {
namespace {

using panel::AnswerFate;
using panel::RequestKind;
using panel::SentAnswer;
using panel::Session;

// Fills exactly the fields judgeAnswer compares against a SentAnswer: name, has_request, request
// kind, id, size and hash.
Session asking(const std::string& name, const std::string& id, RequestKind kind, int64_t size,
               uint64_t hash) {
  Session s;
  s.name = name;
  s.has_request = true;
  s.request_kind = kind;
  s.request.ID = id;
  s.request_size = size;
  s.request_hash = hash;
  return s;
}

// What the files show, case by case: the answer's file and the session's
// live request as a look found them.
TEST(AnswerFate, TheFilesShowWhatTheyCan) {
  const Session answered = asking("s1", "1-1-a", RequestKind::kPermission, 80, 7);
  SentAnswer sent = panel::sentFor(answered);
  // Same name as the answered session but has_request stays false, so judgeAnswer skips it. With
  // the reply still there, the loop ends and the fate is kGone.
  Session status_only;
  status_only.name = "s1";
  status_only.has_status = true;
  struct Case {
    const char* label;
    std::vector<Session> sessions;
    bool reply_there;
    AnswerFate fate;
    bool settled;
  };
  const std::vector<Case> cases = {
      {"both files there: its hook has yet to look", {answered}, true, AnswerFate::kSent, false},
      {"both gone: taken, or given up; nobody can tell", {}, false, AnswerFate::kSent, true},
      {"the reply gone, a new request of the session",
       {asking("s1", "1-1-b", RequestKind::kPermission, 80, 7)},
       false,
       AnswerFate::kSent,
       true},
      {"the request gone, the reply still there", {status_only}, true, AnswerFate::kGone, true},
      {"no session at all, the reply still there", {}, true, AnswerFate::kGone, true},
      {"another id in its place before it was read",
       {asking("s1", "1-1-b", RequestKind::kPermission, 80, 7)},
       true,
       AnswerFate::kReplaced,
       true},
      {"other bytes under the same id",
       {asking("s1", "1-1-a", RequestKind::kPermission, 81, 7)},
       true,
       AnswerFate::kReplaced,
       true},
      {"same size, other hash",
       {asking("s1", "1-1-a", RequestKind::kPermission, 80, 8)},
       true,
       AnswerFate::kReplaced,
       true},
      {"another session's request says nothing",
       {status_only, asking("s2", "1-1-a", RequestKind::kPermission, 80, 7)},
       true,
       AnswerFate::kGone,
       true},
      {"a question shown in its place hides the permission",
       {asking("s1", "2-2-q", RequestKind::kQuestions, 80, 7)},
       true,
       AnswerFate::kSent,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts opposite to the expected value, so each case proves judgeAnswer wrote *settled rather
    // than leaving it unchanged.
    bool settled = !c.settled;
    EXPECT_EQ(panel::judgeAnswer(sent, c.sessions, c.reply_there, &settled), c.fate);
    EXPECT_EQ(settled, c.settled);
  }
  // A plan's answer is judged by the questions folder's request.
  sent = panel::sentFor(asking("s1", "3-3-p", RequestKind::kPlan, 10, 1));
  bool settled = true;
  EXPECT_EQ(panel::judgeAnswer(sent, {answered}, true, &settled), AnswerFate::kSent);
  EXPECT_FALSE(settled);
  EXPECT_EQ(
      panel::judgeAnswer(sent, {asking("s1", "3-3-p", RequestKind::kPlan, 10, 1)}, true, &settled),
      AnswerFate::kSent);
  EXPECT_FALSE(settled);
  EXPECT_EQ(
      panel::judgeAnswer(sent, {asking("s1", "3-3-q", RequestKind::kPlan, 10, 1)}, true, &settled),
      AnswerFate::kReplaced);
}

TEST(AnswerFate, EachFateHasItsWords) {
  EXPECT_EQ(panel::answerFateWords(AnswerFate::kSent), "sent");
  EXPECT_EQ(panel::answerFateWords(AnswerFate::kGone), "gone before a hook read it");
  EXPECT_EQ(panel::answerFateWords(AnswerFate::kReplaced), "replaced");
}

// The answer's own file is looked at, in its own folder, and a settled
// fate stays when the files go on changing (the sweep removes a left-over
// decision later; that must not turn it back into "sent").
TEST(AnswerFate, ALookAtTheFilesSettlesAndKeepsTheFate) {
  test::ScratchDir home;
  const ExchangePaths paths = exchangePaths(home.path(), platform::pathSeparator());
  makeExchangeDirectories(paths);
  makeQuestionDirectories(paths);
  const Exchange exchange(paths);
  const Session shown = asking("s1", "1-1-a", RequestKind::kPermission, 80, 7);
  SentAnswer sent = panel::sentFor(shown);
  // A permission answer is looked for in the decisions folder, under the request's id.
  test::spit(test::inside(paths.decisions, "1-1-a"), "allow");
  EXPECT_FALSE(panel::lookAgain(exchange, {shown}, &sent));
  EXPECT_EQ(sent.fate, AnswerFate::kSent);
  EXPECT_FALSE(sent.settled);
  // The request went; the decision stays.
  EXPECT_TRUE(panel::lookAgain(exchange, {}, &sent));
  EXPECT_EQ(sent.fate, AnswerFate::kGone);
  EXPECT_TRUE(sent.settled);
  // Once settled, lookAgain returns false before looking at any file, so the removal cannot turn
  // kGone back into kSent.
  platform::removeFile(test::inside(paths.decisions, "1-1-a"));
  EXPECT_FALSE(panel::lookAgain(exchange, {}, &sent));
  EXPECT_EQ(sent.fate, AnswerFate::kGone);

  // A question's answer is looked for in answers, not decisions.
  SentAnswer asked = panel::sentFor(asking("s2", "2-2-q", RequestKind::kQuestions, 9, 9));
  // A file in decisions is not this question's reply. The answers folder has none, so reply_there
  // is false, the fate stays kSent and becomes settled, and lookAgain returns false.
  test::spit(test::inside(paths.decisions, "2-2-q"), "allow");
  EXPECT_FALSE(panel::lookAgain(exchange, {}, &asked));
  EXPECT_EQ(asked.fate, AnswerFate::kSent);
  EXPECT_TRUE(asked.settled);
  // A fresh SentAnswer is needed because asked is settled now and would not be looked at again.
  SentAnswer asked_again = panel::sentFor(asking("s2", "2-2-q", RequestKind::kQuestions, 9, 9));
  test::spit(test::inside(paths.answers(), "2-2-q"), "{\"decision\":\"deny\"}");
  // The reply sits in the answers folder with no session left, so the fate changes to kGone and
  // lookAgain returns true.
  EXPECT_TRUE(panel::lookAgain(exchange, {}, &asked_again));
  EXPECT_EQ(asked_again.fate, AnswerFate::kGone);
}

}  // namespace
}  // namespace winhook
