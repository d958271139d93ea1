/*
 * Turns command-line words into an Options in one left-to-right walk. Help and version end the
 * walk at once, whatever else is given. An unknown word or a bad value also ends it, with mode
 * kError and the problem text. The four mode options go through choose, which refuses two
 * different modes. --count and --dry-run are checked against the chosen mode only after the walk,
 * so their place on the line does not matter. helpText builds the usage text with the exchange
 * directory at its end.
 */
#include "options.h"

#include <climits>
#include <cstdint>

#include "common.h"

namespace winhook::panel {

Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  bool count_given = false;
  std::string mode_option;  // the option that chose o.mode
  // Returns a copy of o, so "return fail(...)" ends the parse; inside choose only the change to o
  // counts.
  auto fail = [&o](std::string problem) {
    o.mode = Options::kError;
    o.problem = std::move(problem);
    return o;
  };
  // Two things asked at once have no meaning that a reader of the command
  // line could guess: with the last one winning, "--install --uninstall"
  // would quietly do the opposite of what its first word says.
  auto choose = [&](Options::Mode mode, const std::string& option) {
    // mode_option is empty until a mode is chosen; a repeated option passes, so "--install
    // --install" is accepted and "--install --uninstall" is refused.
    if (!mode_option.empty() && o.mode != mode) {
      fail(mode_option + " and " + option + " cannot go together: give one");
      return false;
    }
    o.mode = mode;
    mode_option = option;
    return true;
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
      if (!choose(Options::kSettings, a)) return o;
    } else if (a == "--install") {
      if (!choose(Options::kInstall, a)) return o;
    } else if (a == "--uninstall") {
      if (!choose(Options::kUninstall, a)) return o;
    } else if (a == "--dry-run") {
      o.dry_run = true;
    } else if (a == "--all") {
      o.quiet = QuietSessions::kShown;
    } else if (a == "--answer") {
      if (!has_value) return fail("--answer needs a word: allow, always or deny");
      // The next word is taken as the value whatever it is, so "--answer --count" fails the word
      // check on "--count".
      o.word = args[++i];
      if (o.word != "allow" && o.word != "always" && o.word != "deny")
        return fail("--answer takes allow, always or deny, not '" + o.word + "'");
      if (!choose(Options::kAnswer, a)) return o;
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
  // Checked after the walk, so "--count 3 --answer deny" is accepted.
  if (count_given && o.mode != Options::kAnswer) return fail("--count goes with --answer");
  if (o.dry_run && o.mode != Options::kInstall && o.mode != Options::kUninstall)
    return fail("--dry-run goes with --install or --uninstall");
  return o;
}

std::string helpText(const std::string& dir) {
  return "usage: winhook-panel [--all] [--answer allow|always|deny [--count N]]\n"
         "       winhook-panel --install | --uninstall [--dry-run]\n"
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
         "  --install      put that block into the host's user settings, in place\n"
         "                 of any entries that run a winhook; the old file stays\n"
         "                 beside it as settings.json.bak\n"
         "  --uninstall    take every entry that runs a winhook out of them\n"
         "  --dry-run      with --install or --uninstall: show, do not write\n"
         "\n"
         "Exchange directory: " +
         dir + "\n";
}

}  // namespace winhook::panel
