// The allow list's lexer on any text: no crash or hang; an error token
// only last; a covered line has none; and tokens printed back as shell text
// lex to the same tokens and get the same answer.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "shell/shell_lexer.h"

namespace {

constexpr std::string_view kList = "Bash(git:*)\nBash(grep:*)\nBash(npm:*)\nBash(jobs:*)\n";

// Every input file missing: the answer rests on the line alone.
const winhook::FileLookup kNoFiles{
    false, [](const std::string&) { return winhook::platform::PathKind::kMissing; }};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::vector<winhook::Token> tokens = winhook::lexShell(line);
  for (size_t i = 0; i + 1 < tokens.size(); ++i)
    if (tokens[i].kind == winhook::TokenKind::kError) std::abort();
  const bool error = !tokens.empty() && tokens.back().kind == winhook::TokenKind::kError;
  const bool covered = winhook::commandCovered(line, kList, "/w", kNoFiles);
  if (covered && error) std::abort();
  if (!error) {
    const std::string printed = winhook::printShell(tokens);
    if (winhook::lexShell(printed) != tokens) std::abort();
    if (winhook::commandCovered(printed, kList, "/w", kNoFiles) != covered) std::abort();
  }
  return 0;
}
