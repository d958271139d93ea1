// A pending request in words: what the user is asked to approve, decoded
// from the tool input, and what always-allow would grant.
#ifndef WINHOOK_COMPANION_REQUEST_H_
#define WINHOOK_COMPANION_REQUEST_H_

#include <string>
#include <string_view>
#include <vector>

#include "exchange/exchange.h"

namespace winhook::panel {

/// How much of a long member requestFields gives.
enum class Contents { kHead, kWhole };

/// The request's input as labelled texts, in the order shown: a shell
/// command as its own decoded text first, then every other member decoded
/// (strings) or as its JSON text; with kHead, long contents as their size,
/// line count and head, and so a long command too, labelled "command".
struct Field {
  std::string label;  // empty for the command itself, unless it is cut
  std::string text;
  bool cut = false;      // text is the head of a longer member (kHead only)
  bool command = false;  // the shell command that an allow runs
};
std::vector<Field> requestFields(const PendingRequest& request,
                                 Contents contents = Contents::kHead);

/// Where each of requestFields' fields comes from, in the same order:
/// the member's name, and its raw text as a span of the request's INPUT,
/// a JSON string to decode when quoted; a shell command's comes first.
struct FieldSource {
  std::string name;
  size_t begin = 0, size = 0;
  bool quoted = false;
  bool command = false;  // the shell command, labelled by nothing
};
std::vector<FieldSource> fieldSources(const PendingRequest& request);

/// True when an allow of the request runs a command line (a shell
/// request's command): an allow or always may answer it only once the
/// whole command has been on the screen.
bool runsCommandLine(const PendingRequest& request);

/// Where a request's shell command stands among requestLines' lines:
/// lines [from, to), and whether they hold only its head.
struct CommandLines {
  size_t from = 0, to = 0;  // empty for a request without one
  bool cut = false;
};

/// The request's fields wrapped to width columns (see wrapText), and
/// where its command is among them, when command is given.
std::vector<std::string> requestLines(const PendingRequest& request, size_t width,
                                      CommandLines* command = nullptr);

/// What a program's own arguments can be made to do, as bits; the table
/// behind them is generated (scripts/program-abilities.py).
enum ProgramAbility : unsigned {
  kRunsCommand = 1,   // runs any command: a shell, a program or code
  kRunsInPager = 2,   // any command typed into a pager it opens
  kRunsInEditor = 4,  // any command typed into an editor it opens
  kWritesFile = 8,    // writes any file
};

/// The abilities of a rule's program name, letter case, a .exe, .cmd, .bat
/// or .com suffix and version digits (python3.12) aside; kRunsCommand
/// alone when the program runs any command, which covers the rest.
unsigned programAbilities(std::string_view name);

/// True for programs whose arguments name a program or code to run, so
/// that a rule for them allows any command.
bool runsAnyCommand(std::string_view name);

/// The always-allow label's warning for those abilities ("this allows any
/// command", ...), empty for none.
std::string abilityWarning(unsigned abilities);

/// What always-allow would grant for the request: the rule it adds and
/// the warnings of what that rule allows, without any key or button, as
/// it follows the key's or button's name (" adds Bash(git:*): this allows
/// any command"; ": allows this once, stores no rule" without a rule).
std::string alwaysGrant(const PendingRequest& request);

}  // namespace winhook::panel

#endif  // WINHOOK_COMPANION_REQUEST_H_
