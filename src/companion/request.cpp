#include "companion/request.h"

#include <algorithm>
#include <iterator>

#include "companion/screen.h"
#include "shell/shell.h"
#include "shell/shell_words.h"
#include "text/common.h"
#include "text/json.h"

namespace winhook::panel {

namespace {

// A member longer than this is file contents, not a parameter: the list
// shows its size, its line count and its head.
constexpr size_t kContentBytes = 4096;
constexpr size_t kContentLines = 20;

size_t countLines(std::string_view text) {
  if (text.empty()) return 0;
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  return lines - (text.back() == '\n' ? 1 : 0);
}

std::string withThousands(size_t n) {
  std::string digits = std::to_string(n);
  for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
  return digits;
}

std::string linesText(size_t n) { return withThousands(n) + (n == 1 ? " line" : " lines"); }

Field contentField(const std::string& name, std::string text, Contents contents) {
  size_t lines = countLines(text);
  if (contents == Contents::kWhole || (text.size() <= kContentBytes && lines <= kContentLines))
    return Field{name, std::move(text)};
  size_t cut = 0;
  for (size_t line = 0; line < kContentLines && cut < text.size(); ++line) {
    size_t end = text.find('\n', cut);
    cut = end == std::string::npos ? text.size() : end + 1;
  }
  if (cut > kContentBytes) cut = kContentBytes;
  const size_t shown = countLines(std::string_view(text).substr(0, cut));
  std::string label =
      name + " (" + withThousands(text.size()) + " bytes, " + linesText(lines) + "; the first ";
  if (text[cut - 1] == '\n') {
    label += linesText(shown) + " shown)";
  } else {
    // Cut within a line: the line's shown part may look whole (a harmless
    // start, then spaces) while the rest of it is what runs.
    label +=
        withThousands(cut) + " bytes shown, which end within line " + withThousands(shown) + ")";
  }
  text.resize(cut);
  return Field{std::move(label), std::move(text), true};
}

// What each program's own arguments can be made to do, generated from a
// public list of programs and a supplement beside the script.
struct ProgramRow {
  std::string_view name;
  unsigned abilities;
};

#include "companion/program_abilities.inc"

template <size_t N>
constexpr bool sortedByName(const ProgramRow (&rows)[N]) {
  for (size_t i = 1; i < N; ++i)
    if (!(rows[i - 1].name < rows[i].name)) return false;
  return true;
}
// The lookup below is a binary search: a hand edit out of order would make
// rows after it vanish.
static_assert(sortedByName(kProgramAbilities), "program_abilities.inc is out of order");

unsigned tableAbilities(std::string_view name) {
  const ProgramRow* row =
      std::lower_bound(std::begin(kProgramAbilities), std::end(kProgramAbilities), name,
                       [](const ProgramRow& r, std::string_view n) { return r.name < n; });
  return row != std::end(kProgramAbilities) && row->name == name ? row->abilities : 0;
}

}  // namespace

std::vector<FieldSource> fieldSources(const PendingRequest& request) {
  std::vector<FieldSource> sources;
  const std::string_view input = request.INPUT;
  json::Members members;
  if (!json::parseObject(input, &members)) {
    sources.push_back(FieldSource{"input", 0, input.size(), false, false});
    return sources;
  }
  auto at = [&input](const std::string& name, std::string_view raw) {
    const bool quoted = !raw.empty() && raw[0] == '"';
    return FieldSource{name, static_cast<size_t>(raw.data() - input.data()), raw.size(), quoted,
                       false};
  };
  const bool shell = runsCommandLine(request);
  if (shell) {
    // The command as the host runs it: the last member of the name, and
    // no text when that is no string.
    const json::Member* command = json::lastMember(members, "command");
    FieldSource source;
    if (command != nullptr && !command->raw.empty() && command->raw[0] == '"')
      source = at("command", command->raw);
    source.command = true;
    sources.push_back(source);
  }
  for (const json::Member& m : members) {
    if (shell && m.name == "command") continue;
    sources.push_back(at(m.name, m.raw));
  }
  return sources;
}

std::vector<Field> requestFields(const PendingRequest& request, Contents contents) {
  std::vector<Field> fields;
  const std::string_view input = request.INPUT;
  for (const FieldSource& f : fieldSources(request)) {
    const std::string_view raw = input.substr(f.begin, f.size);
    std::string text = f.quoted ? json::decodeString(raw) : std::string(raw);
    if (f.command) {
      // A long command is cut as contents are: the list shows its head,
      // and its label says so; the whole is behind the same way there.
      Field command = contentField("command", std::move(text), contents);
      if (!command.cut) command.label.clear();
      command.command = true;
      fields.push_back(std::move(command));
    } else {
      fields.push_back(contentField(f.name, std::move(text), contents));
    }
  }
  return fields;
}

bool runsCommandLine(const PendingRequest& request) { return request.TOOL == "Bash"; }

std::vector<std::string> requestLines(const PendingRequest& request, size_t width,
                                      CommandLines* command) {
  std::vector<std::string> lines;
  for (const Field& f : requestFields(request)) {
    const size_t from = lines.size();
    if (f.label.empty()) {
      wrapText(f.text, width, "      $ ", "        ", &lines);
    } else {
      // The terminal's way to the rest of a cut member.
      const std::string label =
          f.cut ? f.label.substr(0, f.label.size() - 1) + "; [v] shows all)" : f.label;
      wrapText(label + ": ", width, "      ", "        ", &lines);
      std::string head = lines.back();
      lines.pop_back();
      wrapText(f.text, width, head, "        ", &lines);
    }
    if (f.command && command) *command = CommandLines{from, lines.size(), f.cut};
  }
  return lines;
}

unsigned programAbilities(std::string_view name) {
  std::string n = lowerAscii(name);
  for (std::string_view ext : {".exe", ".cmd", ".bat", ".com"}) {
    if (n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0)
      n.resize(n.size() - ext.size());
  }
  // python3.12, node18, perl5.36 run code as python, node and perl do.
  std::string stem = n;
  while (!stem.empty() && ((stem.back() >= '0' && stem.back() <= '9') || stem.back() == '.'))
    stem.pop_back();
  unsigned abilities = 0;
  for (const std::string& candidate : {n, stem}) {
    // The shell's own words that run what follows them come from the table
    // the allow list judges by, so the two cannot disagree.
    const ShellWord* row = findShellWord(candidate);
    if (row && row->runs_command) abilities |= kRunsCommand;
    abilities |= tableAbilities(candidate);
  }
  return (abilities & kRunsCommand) != 0 ? kRunsCommand : abilities;
}

bool runsAnyCommand(std::string_view name) { return (programAbilities(name) & kRunsCommand) != 0; }

std::string abilityWarning(unsigned abilities) {
  if ((abilities & kRunsCommand) != 0) return "this allows any command";
  std::string warning;
  const bool pager = (abilities & kRunsInPager) != 0;
  const bool editor = (abilities & kRunsInEditor) != 0;
  if (pager || editor) {
    const char* opened = !editor ? "pager" : !pager ? "editor" : "pager or editor";
    warning = std::string("this allows any command through the ") + opened + " it opens";
  }
  if ((abilities & kWritesFile) != 0)
    warning += warning.empty() ? "this allows writing any file" : ", and writing any file";
  return warning;
}

std::string alwaysGrant(const PendingRequest& request) {
  if (request.RULE.empty()) return ": allows this once, stores no rule";
  std::string grant = " adds " + request.RULE;
  const std::string_view name = ruleName(request.RULE);
  const std::string warning = abilityWarning(programAbilities(name));
  if (!warning.empty()) grant += ": " + warning;
  if (request.TOOL != "Bash") return grant;
  json::Members members;
  json::parseObject(request.INPUT, &members);
  const std::string command = json::stringMember(members, "command");
  const std::string_view word = ruleWord(command);
  const char* joint = warning.empty() ? ", which" : "; and it";
  // An input file is looked at in this machine's files from the request's
  // folder, as the hook beside the host looks at its own.
  if (!word.empty() && baseName(word) != word) {
    grant += std::string(joint) + " never answers " + std::string(word) + " but would answer a " +
             std::string(name) + " on the PATH";
  } else if (!commandCovered(command, request.RULE, request.CWD, systemFileLookup())) {
    grant += std::string(joint) + " would not answer this line again";
  }
  return grant;
}

}  // namespace winhook::panel
