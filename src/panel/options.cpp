/*
 * Turns the panel's argument list into an Options value and builds the text --help prints.
 * parseOptions walks the arguments once, each value-taking option consuming the next one; options
 * that pick a mode go through choose, which rejects a second, different mode, while options that
 * belong to a mode are only noted and checked against the final mode after the loop. helpText
 * builds its keys paragraph from the key tables and wraps it with wrapWords, gluing the blanks
 * inside each key entry with kGlue so that a key never ends one line while its action starts the
 * next.
 */
#include "panel/options.h"

#include <climits>
#include <cstdint>
#include <iterator>

#include "exchange/exchange.h"
#include "terminal/terminal.h"
#include "text/common.h"
#include "web/web_app.h"

namespace winhook::panel {

namespace {

// Nanoseconds in an hour, for printing kQuietSessionNs in whole hours; int64_t{3600} makes the
// product 64-bit so it cannot overflow an int.
constexpr int64_t kNsPerHour = int64_t{3600} * 1'000'000'000;

// The decision words joined for a text: "allow, always or deny" with ", "
// and " or ", "allow|always|deny" with "|" twice.
std::string decisionWords(std::string_view between, std::string_view last) {
  std::string out;
  const size_t count = std::size(kDecisionWords);
  for (size_t k = 0; k < count; ++k) {
    // With three words: k = 1 appends between, k = 2 is the last and appends last, giving "allow"
    // ", always" " or deny".
    if (k > 0) out.append(k + 1 == count ? last : between);
    out.append(kDecisionWords[k]);
  }
  return out;
}

// Stands for a blank that wrapWords must not break at; it prints as one.
constexpr char kGlue = '\x01';

// A plain key list that wraps only between its entries: a key parted from
// what it does ("a" at a line's end, "allow" on the next) reads as neither.
std::string entriesKeptWhole(std::string list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == ' ' && (i == 0 || list[i - 1] != ',')) list[i] = kGlue;
  return list;
}

// text broken at its blanks into lines of at most width columns (a longer
// word stands alone), each ended by a line feed: the help's paragraphs
// that hold generated text.
std::string wrapWords(std::string_view text, size_t width) {
  std::string out;
  size_t used = 0;
  for (std::string_view word : splitWords(text)) {
    // A break comes only when the line already holds text and a blank plus the word would pass
    // width; a word on an empty line is always placed, so one wider than width stands alone.
    // Example: width 72, used 68, a 4-letter word: 68 + 1 + 4 = 73 > 72, so it starts a new line.
    if (used > 0 && used + 1 + word.size() > width) {
      out.push_back('\n');
      used = 0;
    } else if (used > 0) {
      out.push_back(' ');
      ++used;
    }
    // kGlue becomes a blank only on output; it already counted as one column in word.size(), so
    // used stays right.
    for (char c : word) out.push_back(c == kGlue ? ' ' : c);
    used += word.size();
  }
  // The last line also ends with a line feed, so helpText can follow the paragraph directly with a
  // blank line.
  out.push_back('\n');
  return out;
}

// The name of the first key that does the action, as the help writes it.
std::string keyNameFor(KeyAction action) {
  for (const PanelKey& k : panelKeys())
    if (k.action == action) return std::string(k.name);
  // Empty when no key has the action, and the help sentence then lacks that key's name.
  return std::string();
}

// The permission keys' names: "a, w and d".
std::string permissionKeys() {
  std::vector<std::string> names;
  // The answer keys in the table's order, which sets the order the help names them in.
  for (const PanelKey& k : panelKeys())
    if (k.action == KeyAction::kAnswer) names.emplace_back(k.name);
  std::string out;
  for (size_t k = 0; k < names.size(); ++k) {
    // Joined as decisionWords joins: three names give "a, w and d", two give "a and w", one stands
    // alone.
    if (k > 0) out.append(k + 1 == names.size() ? " and " : ", ");
    out.append(names[k]);
  }
  return out;
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  // Both flags, like web_option, record options whose check must wait for the final mode, because
  // --count may come before --answer.
  bool count_given = false;
  bool feedback_given = false;
  std::string mode_option;  // the option that chose o.mode
  std::string web_option;   // the last option that only --web takes
  // Sets kError and the problem and returns a copy of o; callers return its result, or return o
  // itself after choose has already failed.
  auto fail = [&o](std::string problem) {
    o.mode = Options::Mode::kError;
    o.problem = std::move(problem);
    return o;
  };
  // Two things asked at once have no meaning that a reader of the command
  // line could guess: with the last one winning, "--install --uninstall"
  // would quietly do the opposite of what its first word says.
  auto choose = [&](Options::Mode mode, const std::string& option) {
    // Giving the same mode again, as in --install --install, passes; only a different mode after
    // one is chosen fails, naming the earlier option first.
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
    // Whether a following argument exists that a value-taking option may consume.
    const bool has_value = i + 1 < args.size();
    // Help and version return at once, so later arguments, even unknown ones, are never read:
    // "--help --bogus" gives kHelp.
    if (a == "-h" || a == "--help") {
      o.mode = Options::Mode::kHelp;
      return o;
    } else if (a == "--version") {
      o.mode = Options::Mode::kVersion;
      return o;
    } else if (a == "--settings") {
      if (!choose(Options::Mode::kSettings, a)) return o;
    } else if (a == "--install") {
      if (!choose(Options::Mode::kInstall, a)) return o;
    } else if (a == "--uninstall") {
      if (!choose(Options::Mode::kUninstall, a)) return o;
    } else if (a == "--dry-run") {
      o.dry_run = true;
    } else if (a == "--all") {
      o.quiet = QuietSessions::kShown;
    } else if (a == "--answer") {
      // The word is checked before choose, so "--answer yes" reports the word rather than a clash
      // with another mode.
      if (!has_value) return fail("--answer needs a word: " + decisionWords(", ", " or "));
      o.word = args[++i];
      if (!isDecisionWord(o.word))
        return fail("--answer takes " + decisionWords(", ", " or ") + ", not '" + o.word + "'");
      if (!choose(Options::Mode::kAnswer, a)) return o;
    } else if (a == "--choose") {
      // An empty label is refused like a missing one; the value is consumed only after this check.
      if (!has_value || args[i + 1].empty()) return fail("--choose needs an option's label");
      o.label = args[++i];
      if (!choose(Options::Mode::kChoose, a)) return o;
    } else if (a == "--feedback") {
      if (!has_value) return fail("--feedback needs the words");
      o.feedback = args[++i];
      // The pairing with --answer deny is checked after the loop, since --answer may come later.
      feedback_given = true;
    } else if (a == "--web") {
      if (!choose(Options::Mode::kWeb, a)) return o;
    } else if (a == "--origin") {
      if (!has_value || args[i + 1].empty()) return fail(a + " needs a value");
      // After ++i, args[i] is the value just consumed, which the message quotes.
      if (!parseOrigin(args[++i], &o.origin))
        return fail(
            "--origin takes https://NAME or https://NAME:PORT (the page's address behind "
            "a proxy, no path), not '" +
            args[i] + "'");
      // Keeps the last option that only --web takes, so the check after the loop can name it.
      web_option = a;
    } else if (a == "--listen" || a == "--allow-host" || a == "--tls-cert" || a == "--tls-key") {
      if (!has_value || args[i + 1].empty()) return fail(a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--listen") {
        // One TCP port and one local socket at most: the Host checks know
        // one address of each.
        const bool unix_path = v.rfind("unix:", 0) == 0;
        std::string& place = unix_path ? o.listen_unix : o.listen;
        if (!place.empty())
          return fail(std::string("--listen takes one ") + (unix_path ? "unix:PATH" : "ADDR:PORT") +
                      ": give one of each at most");
        // "unix:/s" stores "/s"; a bare "unix:" leaves the place empty, which the next line
        // refuses.
        place = unix_path ? v.substr(5) : v;
        if (place.empty()) return fail("--listen unix: needs the socket's path");
      }
      // A --listen value reaches here too but matches none of these three.
      if (a == "--allow-host") o.allow_hosts.push_back(v);
      if (a == "--tls-cert") o.tls_cert = v;
      if (a == "--tls-key") o.tls_key = v;
      web_option = a;
    } else if (a == "--stream-silence-ms") {
      // Not in the help: the process tests' own, so that a silent stream
      // is shown to end without waiting the whole default limit.
      int64_t ms = 0;
      // The value is consumed only after it parses; ms < 1 rejects 0 and negatives, so 0 in
      // Options keeps meaning the default limit.
      if (!has_value || !parseInt64(args[i + 1], &ms) || ms < 1)
        return fail(a + " takes a number of milliseconds");
      o.stream_silence_ms = ms;
      ++i;
      web_option = a;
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
  // Checked against the final mode, so "--count 2 --answer always" passes while "--count 2" alone
  // fails.
  if (count_given && o.mode != Options::Mode::kAnswer && o.mode != Options::Mode::kChoose)
    return fail("--count goes with --answer or --choose");
  // Feedback needs both the answer mode and the deny word; "--answer allow --feedback x" fails
  // here.
  if (feedback_given && (o.mode != Options::Mode::kAnswer || o.word != kDecisionDeny))
    return fail("--feedback goes with --answer deny");
  // An option such as --listen given without --web fails here, named by the last such option seen.
  if (!web_option.empty() && o.mode != Options::Mode::kWeb)
    return fail(web_option + " goes with --web");
  // Both or neither: the two empty() results must agree.
  if (o.tls_cert.empty() != o.tls_key.empty())
    return fail("--tls-cert and --tls-key go together: give both");
  // Only install and uninstall have a write to hold back.
  if (o.dry_run && o.mode != Options::Mode::kInstall && o.mode != Options::Mode::kUninstall)
    return fail("--dry-run goes with --install or --uninstall");
  return o;
}

std::string helpText(const std::string& dir) {
  // Each plain key list goes through entriesKeptWhole so wrapping keeps each key next to its
  // action; the text between is fixed.
  const std::string keys_said =
      "Keys: " + entriesKeptWhole(keyHelp(PanelView::kList, KeyStyle::kPlain)) + "; " +
      std::string(kDecisionAlways) +
      " allows and stores the request's rule for the session. With the whole request shown: " +
      entriesKeptWhole(keyHelp(PanelView::kWhole, KeyStyle::kPlain)) +
      ". A request that has just appeared or changed waits a second before a key answers it. "
      "On the assistant's questions, in either view: " +
      entriesKeptWhole(cardKeyHelp(RequestKind::kQuestions, KeyStyle::kPlain)) +
      "; a number chooses that option of the current question (pressed again, it takes the "
      "choice back where any may be chosen), and " +
      keyNameFor(KeyAction::kOwnWords) + " takes your own words instead. On a plan: " +
      entriesKeptWhole(cardKeyHelp(RequestKind::kPlan, KeyStyle::kPlain)) +
      ", with words for the assistant or none. Words are typed on one line: Enter ends it, " +
      terminal::cancelLineKeys() + " cancels it. " + permissionKeys() +
      " answer permission requests only, and only " + keyNameFor(KeyAction::kApprove) + " or " +
      keyNameFor(KeyAction::kApproveEdits) +
      " (with the shift key) approves a plan: no key pressed from habit does.";
  // Only this paragraph is wrapped; 72 columns keeps it inside the 80 the tests allow, the rest
  // being fixed lines with values inserted.
  const std::string keys = wrapWords(keys_said, 72);
  // decisionWords with "|" twice gives "allow|always|deny" for the usage line.
  return "usage: winhook-panel [--all] [--answer " + decisionWords("|", "|") +
         " [--count N]]\n"
         "       winhook-panel [--all] --answer deny --feedback TEXT [--count N]\n"
         "       winhook-panel [--all] --choose LABEL [--count N]\n"
         "       winhook-panel --web [--all] [--listen ADDR:PORT] [--listen unix:PATH]\n"
         "                     [--allow-host NAME]... [--origin https://NAME]\n"
         "                     [--tls-cert FILE --tls-key FILE]\n"
         "       winhook-panel --install | --uninstall [--dry-run]\n"
         "       winhook-panel --settings | --help | --version\n"
         "\n"
         "Stands in for the companion panel in a terminal: keeps the heartbeat\n"
         "fresh, shows every session and every open permission request, and\n"
         "writes your decision; answers the assistant's questions and plans too.\n"
         "\n" +
         keys +
         "\n"
         "  --answer WORD  answer every request with WORD, without a terminal\n"
         "                 (allow approves a waiting plan, deny rejects it and\n"
         "                 declines waiting questions)\n"
         "  --feedback TEXT  with --answer deny: the words a rejected plan gets\n"
         "  --choose LABEL answer every waiting question set in which each\n"
         "                 question has an option of that label, with it\n"
         "  --count N      with --answer or --choose: stop after N answers\n"
         "  --all          also show sessions quiet for more than " +
         std::to_string(kQuietSessionNs / kNsPerHour) +
         " hours\n"
         "  --web          serve the panel as a web page instead, on\n"
         "                 http://127.0.0.1:" +
         std::to_string(kDefaultWebPort) +
         "/ (pair a browser with the code\n"
         "                 it prints)\n"
         "  --listen ADDR:PORT  with --web: listen there instead; an address\n"
         "                 beyond this machine needs --tls-cert and --tls-key\n"
         "  --listen unix:PATH  with --web: listen on a local socket at PATH\n"
         "                 (0600, in a folder of yours with mode 0700), which\n"
         "                 no other user can reach, for an SSH forward\n"
         "                 (ssh -L 9741:PATH) or a proxy; alone, no TCP port;\n"
         "                 with ADDR:PORT, both. Not on Windows\n"
         "  --allow-host NAME  with --web: also answer pages that reach it by\n"
         "                 this name (NAME or NAME:PORT), as through a forward\n"
         "  --origin https://NAME[:PORT]  with --web: the page's address behind\n"
         "                 an HTTPS proxy; its Host and that Origin are answered\n"
         "  --tls-cert FILE, --tls-key FILE  with --web: serve HTTPS with this\n"
         "                 certificate chain and key (PEM)\n"
         "  --settings     print the host's hooks block for the winhook beside\n"
         "                 this program, ready to paste into its settings\n"
         "  --install      put that block into the host's user settings, or\n"
         "                 point what an earlier install put there at this\n"
         "                 winhook, its matchers and time-outs kept; the old\n"
         "                 file stays beside it as settings.json.bak.N\n"
         "  --uninstall    take every entry that runs a winhook out of them\n"
         "  --dry-run      with --install or --uninstall: show, do not write\n"
         "\n"
         "Exchange directory: " +
         dir + "\n";
}

}  // namespace winhook::panel
