/*
 * Table tests for parseOptions and for the key help and helpText. CommandLine runs each argument
 * list through parseOptions and compares mode and problem, and word, label and count only for the
 * modes that set them, then spot-checks fields the table leaves out. KeysAndTheirHelp compares
 * keyHelp's four forms, the answer word each key gives, and helpText's content and line widths.
 */
#include "panel/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "exchange/exchange.h"

namespace winhook {
namespace {

TEST(PanelOptions, CommandLine) {
  using O = panel::Options;
  // Builds the same message parseOptions gives for a refused --count value, quoting the value as
  // given.
  auto badCount = [](const std::string& n) {
    return "--count takes a whole number of 1 or more, not '" + n + "'";
  };
  // Matches choose's message, which names the option that chose the mode first and the later one
  // second.
  auto together = [](const std::string& a, const std::string& b) {
    return a + " and " + b + " cannot go together: give one";
  };
  struct {
    std::vector<std::string> args;
    O::Mode mode;
    // Holds the --answer word, and for kChoose the expected label.
    std::string word;
    long count;
    std::string problem;
  } cases[] = {
      {{}, O::Mode::kInteractive, "", 0, ""},
      {{"--all"}, O::Mode::kInteractive, "", 0, ""},
      {{"--answer", "deny"}, O::Mode::kAnswer, "deny", 0, ""},
      {{"--answer", "allow", "--count", "2"}, O::Mode::kAnswer, "allow", 2, ""},
      {{"--count", "2", "--answer", "always"}, O::Mode::kAnswer, "always", 2, ""},
      {{"-h"}, O::Mode::kHelp, "", 0, ""},
      {{"--help", "--bogus"}, O::Mode::kHelp, "", 0, ""},
      {{"--version"}, O::Mode::kVersion, "", 0, ""},
      {{"--settings"}, O::Mode::kSettings, "", 0, ""},
      {{"--bogus"}, O::Mode::kError, "", 0, "unknown option '--bogus'"},
      {{"--answer"}, O::Mode::kError, "", 0, "--answer needs a word: allow, always or deny"},
      {{"--answer", "yes"},
       O::Mode::kError,
       "",
       0,
       "--answer takes allow, always or deny, not 'yes'"},
      {{"--answer", "deny", "--count", "x"}, O::Mode::kError, "", 0, badCount("x")},
      {{"--answer", "deny", "--count", "0"}, O::Mode::kError, "", 0, badCount("0")},
      {{"--answer", "deny", "--count", "-1"}, O::Mode::kError, "", 0, badCount("-1")},
      {{"--answer", "deny", "--count", "3x"}, O::Mode::kError, "", 0, badCount("3x")},
      {{"--answer", "deny", "--count"}, O::Mode::kError, "", 0, "--count needs a number"},
      {{"--count", "2"}, O::Mode::kError, "", 0, "--count goes with --answer or --choose"},
      {{"--choose", "Postgres"}, O::Mode::kChoose, "Postgres", 0, ""},
      {{"--choose", "Lint", "--count", "1"}, O::Mode::kChoose, "Lint", 1, ""},
      {{"--choose"}, O::Mode::kError, "", 0, "--choose needs an option's label"},
      {{"--choose", ""}, O::Mode::kError, "", 0, "--choose needs an option's label"},
      {{"--choose", "x", "--answer", "deny"},
       O::Mode::kError,
       "",
       0,
       together("--choose", "--answer")},
      {{"--answer", "deny", "--feedback", "Use Redis."}, O::Mode::kAnswer, "deny", 0, ""},
      {{"--answer", "allow", "--feedback", "x"},
       O::Mode::kError,
       "",
       0,
       "--feedback goes with --answer deny"},
      {{"--feedback", "x"}, O::Mode::kError, "", 0, "--feedback goes with --answer deny"},
      {{"--answer", "deny", "--feedback"}, O::Mode::kError, "", 0, "--feedback needs the words"},
      {{"--install"}, O::Mode::kInstall, "", 0, ""},
      {{"--uninstall", "--dry-run"}, O::Mode::kUninstall, "", 0, ""},
      {{"--install", "--install"}, O::Mode::kInstall, "", 0, ""},
      {{"--install", "--uninstall"}, O::Mode::kError, "", 0, together("--install", "--uninstall")},
      {{"--uninstall", "--install", "--dry-run"},
       O::Mode::kError,
       "",
       0,
       together("--uninstall", "--install")},
      {{"--settings", "--install"}, O::Mode::kError, "", 0, together("--settings", "--install")},
      {{"--install", "--settings"}, O::Mode::kError, "", 0, together("--install", "--settings")},
      {{"--answer", "deny", "--uninstall"},
       O::Mode::kError,
       "",
       0,
       together("--answer", "--uninstall")},
      {{"--settings", "--answer", "allow"},
       O::Mode::kError,
       "",
       0,
       together("--settings", "--answer")},
      {{"--web"}, O::Mode::kWeb, "", 0, ""},
      {{"--web", "--all", "--listen", "127.0.0.1:0"}, O::Mode::kWeb, "", 0, ""},
      {{"--web", "--answer", "deny"}, O::Mode::kError, "", 0, together("--web", "--answer")},
      {{"--listen", "127.0.0.1:1"}, O::Mode::kError, "", 0, "--listen goes with --web"},
      {{"--web", "--listen"}, O::Mode::kError, "", 0, "--listen needs a value"},
      {{"--web", "--allow-host", ""}, O::Mode::kError, "", 0, "--allow-host needs a value"},
      {{"--web", "--tls-cert", "c.pem"},
       O::Mode::kError,
       "",
       0,
       "--tls-cert and --tls-key go together: give both"},
      {{"--web", "--listen", "unix:/s", "--listen", "127.0.0.1:1"}, O::Mode::kWeb, "", 0, ""},
      {{"--web", "--listen", "unix:"},
       O::Mode::kError,
       "",
       0,
       "--listen unix: needs the socket's path"},
      {{"--web", "--listen", "unix:/a", "--listen", "unix:/b"},
       O::Mode::kError,
       "",
       0,
       "--listen takes one unix:PATH: give one of each at most"},
      {{"--web", "--listen", ":1", "--listen", ":2"},
       O::Mode::kError,
       "",
       0,
       "--listen takes one ADDR:PORT: give one of each at most"},
      {{"--web", "--stream-silence-ms", "0"},
       O::Mode::kError,
       "",
       0,
       "--stream-silence-ms takes a number of milliseconds"},
      {{"--stream-silence-ms", "5"}, O::Mode::kError, "", 0, "--stream-silence-ms goes with --web"},
  };
  // The arguments joined with trailing blanks, only to name the case in a failure.
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    O o = panel::parseOptions(c.args);
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_EQ(o.problem, c.problem);
    // Word and count are compared only for the modes that set them; in other cases the table's
    // values are unused.
    if (c.mode == O::Mode::kAnswer) {
      EXPECT_EQ(o.word, c.word);
      EXPECT_EQ(o.count, c.count);
    }
    if (c.mode == O::Mode::kChoose) {
      EXPECT_EQ(o.label, c.word);
      EXPECT_EQ(o.count, c.count);
    }
  }
  // The feedback is kept as given, leading and trailing blanks included.
  EXPECT_EQ(panel::parseOptions({"--answer", "deny", "--feedback", " Use Redis. "}).feedback,
            " Use Redis. ");
  EXPECT_EQ(panel::parseOptions({}).quiet, panel::QuietSessions::kHidden);
  EXPECT_EQ(panel::parseOptions({"--all"}).quiet, panel::QuietSessions::kShown);
  // Two --allow-host values are kept in their order; with a TCP --listen alone, listen_unix stays
  // empty and stream_silence_ms 0.
  const O web = panel::parseOptions({"--web", "--listen", "0.0.0.0:9", "--allow-host", "a",
                                     "--allow-host", "b:1", "--tls-cert", "c", "--tls-key", "k"});
  EXPECT_EQ(web.listen, "0.0.0.0:9");
  EXPECT_EQ(web.allow_hosts, (std::vector<std::string>{"a", "b:1"}));
  EXPECT_EQ(web.tls_cert, "c");
  EXPECT_EQ(web.tls_key, "k");
  EXPECT_EQ(web.listen_unix, "");
  EXPECT_EQ(web.stream_silence_ms, 0);
  // The "unix:" prefix is stripped, a TCP address may come second, and the silence limit parses as
  // milliseconds.
  const O both = panel::parseOptions(
      {"--web", "--listen", "unix:/run/p/s", "--listen", ":7", "--stream-silence-ms", "1500"});
  EXPECT_EQ(both.listen_unix, "/run/p/s");
  EXPECT_EQ(both.listen, ":7");
  EXPECT_EQ(both.stream_silence_ms, 1500);
}

TEST(PanelOptions, KeysAndTheirHelp) {
  using panel::KeyStyle;
  using panel::PanelView;
  const struct {
    PanelView view;
    KeyStyle style;
    std::string help;
  } cases[] = {
      {PanelView::kList, KeyStyle::kBracketed,
       "[up/down] select   [a] allow   [w] always   [d] deny   [v] whole request   [q] quit"},
      {PanelView::kList, KeyStyle::kPlain,
       "up/down select, a allow, w always, d deny, v whole request, q quit"},
      {PanelView::kWhole, KeyStyle::kBracketed,
       "[v] or [esc] back   [up/down/pgup/pgdn] scroll   [a] allow   [w] always   [d] deny"},
      {PanelView::kWhole, KeyStyle::kPlain,
       "v or esc back, up/down/pgup/pgdn scroll, a allow, w always, d deny"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.help);
    EXPECT_EQ(panel::keyHelp(c.view, c.style), c.help);
  }
  // Only a, w and d give a word; an upper-case 'A', the other keys, 0 and 0x100, past a byte's
  // range, all give an empty one.
  const std::pair<int, std::string> keys[] = {{'a', "allow"}, {'w', "always"}, {'d', "deny"},
                                              {'A', ""},      {'v', ""},       {'q', ""},
                                              {'x', ""},      {0, ""},         {0x100, ""}};
  for (const auto& [key, word] : keys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(panel::answerWord(static_cast<terminal::Key>(key)), word);
  }
  // The help names the keys as the screen does, and the quiet time the
  // list goes by; no line is wider than a terminal's 80 columns.
  const std::string help = panel::helpText("/h/.claude/quillmoor");
  EXPECT_NE(help.find("usage: winhook-panel [--all] [--answer allow|always|deny [--count N]]\n"),
            std::string::npos);
  EXPECT_NE(help.find("Keys: up/down select, a allow, w always, d deny, v whole request,"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("up/down/pgup/pgdn scroll,"), std::string::npos) << help;
  // helpText divides kQuietSessionNs by an hour with truncation, so this holds while that quotient
  // is 12.
  EXPECT_NE(help.find("quiet for more than 12 hours\n"), std::string::npos) << help;
  // The question and plan cards' keys as the table has them, and that the
  // permission keys answer neither.
  std::string flowing = help;
  // wrapWords may break the keys paragraph between any two entries, so line feeds become blanks
  // before whole lists are searched for.
  for (char& c : flowing)
    if (c == '\n') c = ' ';
  for (panel::RequestKind card : {panel::RequestKind::kQuestions, panel::RequestKind::kPlan}) {
    const std::string card_keys = panel::cardKeyHelp(card, KeyStyle::kPlain);
    ASSERT_FALSE(card_keys.empty());
    EXPECT_NE(flowing.find(card_keys), std::string::npos) << card_keys << "\n" << help;
  }
  // permissionKeys' "a, w and d" followed by the fixed text after it.
  EXPECT_NE(flowing.find("a, w and d answer permission requests only"), std::string::npos) << help;
  size_t start = 0;
  // Measures each line from its start to its line feed; help ends with a line feed, so no
  // unmeasured text is left after the last one.
  for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
}

}  // namespace
}  // namespace winhook
