#include "terminal/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "companion/model.h"
#include "exchange/exchange.h"

namespace winhook {
namespace {

// The help a view prints names exactly the keys that do something there,
// each doing what its words say: the table behind both cannot let them
// part.
TEST(PanelOptions, TheKeyTableDrivesTheHelpAndTheDispatch) {
  using panel::KeyAction;
  using panel::KeyStyle;
  using panel::PanelView;
  using terminal::Key;
  // The names the help may use, as a user reads them.
  auto keyOf = [](const std::string& name) {
    if (name == "up") return Key::kUp;
    if (name == "down") return Key::kDown;
    if (name == "pgup") return Key::kPageUp;
    if (name == "pgdn") return Key::kPageDown;
    if (name == "esc") return Key::kEscape;
    if (name == "tab") return terminal::charKey(U'\t');
    return name.size() == 1 ? terminal::charKey(static_cast<unsigned char>(name[0])) : Key::kNone;
  };
  std::vector<Key> every = {Key::kUp,
                            Key::kDown,
                            Key::kPageUp,
                            Key::kPageDown,
                            Key::kEscape,
                            terminal::charKey(U'\u00e4'),
                            terminal::charKey(U'\u20ac')};
  for (char32_t c = 0; c < 0x80; ++c) every.push_back(terminal::charKey(c));
  using panel::RequestKind;
  // The words a press on each card may be judged by.
  auto answersCard = [](RequestKind card, std::string_view word) {
    switch (card) {
      case RequestKind::kPermission: return isDecisionWord(word);
      case RequestKind::kQuestions:
        return word == panel::kAnswerWord || word == panel::kDeclineWord;
      case RequestKind::kPlan: return word == panel::kApproveWord || word == panel::kRejectWord;
    }
    return false;
  };
  for (RequestKind card : {RequestKind::kPermission, RequestKind::kQuestions, RequestKind::kPlan})
    for (PanelView view : {PanelView::kList, PanelView::kWhole}) {
      const std::string help = panel::keyHelp(view, KeyStyle::kBracketed, card);
      SCOPED_TRACE(help);
      // "[v] or [esc] back   [up/down/pgup/pgdn] scroll   [a] allow ..."
      std::set<Key> named;
      for (size_t at = 0; at < help.size();) {
        const size_t end = std::min(help.find("   ", at), help.size());
        const std::string entry = help.substr(at, end - at);
        const size_t last = entry.rfind(']');
        ASSERT_NE(last, std::string::npos) << entry;
        const std::string does = entry.substr(last + 2);
        for (size_t open = entry.find('['); open != std::string::npos && open < last;
             open = entry.find('[', open + 1)) {
          const std::string names = entry.substr(open + 1, entry.find(']', open) - open - 1);
          for (size_t from = 0; from <= names.size();) {
            const size_t slash = std::min(names.find('/', from), names.size());
            const Key key = keyOf(names.substr(from, slash - from));
            SCOPED_TRACE(names.substr(from, slash - from));
            ASSERT_NE(key, Key::kNone);
            named.insert(key);
            const panel::PanelKey* k = panel::panelKey(view, key, card);
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(k->does, does);
            // A permission's answer key is named by the word it writes, a
            // decision word; every answer key is judged by a word of its
            // card.
            if (card == RequestKind::kPermission) {
              EXPECT_EQ(k->action == KeyAction::kAnswer, isDecisionWord(does));
              EXPECT_EQ(k->writes(), k->action == KeyAction::kAnswer ? does : "");
              EXPECT_EQ(panel::answerWord(key), k->writes());
            }
            // The card's own keys, and only those, are in its key line.
            const bool own = panel::cardOf(k->action) != panel::KeyCards::kAny;
            EXPECT_EQ(
                panel::cardKeyHelp(card, KeyStyle::kBracketed).find(entry) != std::string::npos,
                own);
            from = slash + 1;
          }
        }
        at = end + 3;
      }
      for (Key key : every) {
        SCOPED_TRACE(static_cast<int>(key));
        const panel::PanelKey* k = panel::panelKey(view, key, card);
        EXPECT_EQ(k != nullptr && k->in_help, named.count(key) == 1);
        // A key pressed from the habit of permissions answers no question
        // or plan, and what answers them answers no permission.
        const panel::PanelKey* permission = panel::panelKey(view, key);
        if (card != RequestKind::kPermission && permission &&
            permission->action == KeyAction::kAnswer) {
          EXPECT_EQ(k, nullptr) << k->does;
        }
        if (k && !k->writes().empty()) {
          EXPECT_TRUE(answersCard(card, k->writes())) << k->writes();
        }
      }
    }
  // Approving with accept edits takes the shift key.
  for (char c : {'e', 'A', 'W', 'D'})
    EXPECT_EQ(panel::panelKey(PanelView::kList, terminal::charKey(static_cast<unsigned char>(c)),
                              RequestKind::kPlan),
              nullptr)
        << c;
  // Each decision word has its key, which the help and the always label
  // name alike.
  for (std::string_view word : kDecisionWords) {
    SCOPED_TRACE(word);
    const std::string entry = panel::answerKeyHelp(word, KeyStyle::kBracketed);
    EXPECT_NE(panel::keyHelp(PanelView::kList, KeyStyle::kBracketed).find(entry),
              std::string::npos);
    EXPECT_EQ(entry.substr(entry.size() - word.size()), word);
  }
  EXPECT_EQ(panel::answerKeyHelp(kDecisionAlways, KeyStyle::kBracketed), "[w] always");
  EXPECT_EQ(panel::answerKeyName(panel::kDeclineWord), "[x]");
  EXPECT_EQ(panel::answerKeyHelp("maybe", KeyStyle::kBracketed), "");
  // The keys a habit has that the help leaves out: Enter opens the whole
  // request and goes back, and q quits from the whole request too.
  for (int c : {'\r', '\n'}) {
    const Key enter = terminal::charKey(static_cast<unsigned char>(c));
    ASSERT_NE(panel::panelKey(PanelView::kList, enter), nullptr);
    EXPECT_EQ(panel::panelKey(PanelView::kList, enter)->action, KeyAction::kShowWhole);
    ASSERT_NE(panel::panelKey(PanelView::kWhole, enter), nullptr);
    EXPECT_EQ(panel::panelKey(PanelView::kWhole, enter)->action, KeyAction::kBack);
  }
  ASSERT_NE(panel::panelKey(PanelView::kWhole, terminal::charKey('q')), nullptr);
  EXPECT_EQ(panel::panelKey(PanelView::kWhole, terminal::charKey('q'))->action, KeyAction::kQuit);
  EXPECT_EQ(panel::keyNamed("pgdn"), Key::kPageDown);
  EXPECT_EQ(panel::keyNamed("vv"), Key::kNone);
}

}  // namespace
}  // namespace winhook
