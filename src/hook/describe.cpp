/*
 * Turns a tool name and its JSON input members into an Activity: a verb from a fixed table and a
 * detail drawn from one input member. Paths are cut to their base name, shell commands go through
 * summarizeCommand to a command name and one argument, and URLs go through urlHost to the text
 * before the first slash. Each detail is then cut to kMaxDetailCodePoints code points.
 */
#include "hook/describe.h"

#include "shell/shell_words.h"
#include "text/common.h"

namespace winhook {

std::string summarizeCommand(std::string_view command) {
  std::string_view trimmed = trimWhiteSpace(command);
  // The first segment that yields a name wins. words[0] is read before any size check, so each
  // segment must hold at least one word. The skip test sees only the raw first word, so "sudo cd
  // /tmp" gives "cd".
  for (const auto& words : commandSegments(trimmed)) {
    size_t i = 0;
    if (isSummarySkipWord(words[0])) continue;
    while (i < words.size() && isSummaryWrapperWord(words[i])) ++i;
    if (i == words.size()) continue;
    std::string_view name = baseName(words[i]);
    if (!isCommandName(name)) continue;
    std::string_view argument;
    // The argument must itself pass the name test and not be a wrapper word, so "echo done" gives
    // just "echo".
    if (i + 1 < words.size() && isCommandName(words[i + 1]) && !isSummaryWrapperWord(words[i + 1]))
      argument = words[i + 1];
    std::string summary(name);
    if (!argument.empty()) summary.append(" ").append(argument);
    return summary;
  }
  // When no segment qualifies, the summary falls back to the first two white-space words of the
  // whole text, so "cd a; cd b" gives "cd a;".
  std::vector<std::string_view> words = splitWords(trimmed);
  std::string summary;
  if (!words.empty()) summary.append(words[0]);
  if (words.size() > 1) summary.append(" ").append(words[1]);
  return summary;
}

std::string_view urlHost(std::string_view url) {
  std::string_view rest = stripScheme(url);
  // With no slash, find gives npos and the whole rest is kept.
  return rest.substr(0, rest.find('/'));
}

Activity describeTool(std::string_view tool, const json::Members& input) {
  // What the detail is made of: the member as it is, its base name, the
  // command's summary, the URL's host, or nothing.
  enum class Kind { kPlain, kBaseName, kCommand, kUrl, kNone };
  struct Row {
    std::string_view tool, verb, member;
    Kind kind;
  };
  static constexpr Row kTable[] = {
      {"Bash", "Running", "command", Kind::kCommand},
      {"Read", "Reading", "file_path", Kind::kBaseName},
      {"Write", "Writing", "file_path", Kind::kBaseName},
      {"Edit", "Editing", "file_path", Kind::kBaseName},
      {"MultiEdit", "Editing", "file_path", Kind::kBaseName},
      {"NotebookEdit", "Editing", "notebook_path", Kind::kBaseName},
      {"Glob", "Finding", "pattern", Kind::kPlain},
      {"Grep", "Searching", "pattern", Kind::kPlain},
      {"WebSearch", "Searching", "query", Kind::kPlain},
      {"Task", "Delegating", "description", Kind::kPlain},
      {"WebFetch", "Fetching", "url", Kind::kUrl},
      {"TodoWrite", "Planning", "", Kind::kNone},
  };
  for (const Row& row : kTable) {
    // The tool name must match exactly, case included. An unmatched tool gives its own name as the
    // verb and an empty detail.
    if (row.tool != tool) continue;
    Activity activity{std::string(row.verb), std::string()};
    if (row.kind == Kind::kNone) return activity;
    std::string value = json::stringMember(input, row.member);
    std::string detail;
    switch (row.kind) {
      case Kind::kBaseName: detail = baseName(value); break;
      case Kind::kCommand: detail = summarizeCommand(value); break;
      case Kind::kUrl: detail = urlHost(value); break;
      default: detail = std::move(value); break;
    }
    activity.detail = cutCodePoints(detail, kMaxDetailCodePoints);
    return activity;
  }
  return Activity{std::string(tool), std::string()};
}

}  // namespace winhook
