#include "hook/permission.h"

#include "exchange/host_protocol.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "text/common.h"

namespace winhook {

std::string_view answerLine(Answer answer) {
  switch (answer) {
    case Answer::kAllow: return kFixedAllowLine;
    case Answer::kDeny: return kFixedDenyLine;
    default: return std::string_view();
  }
}

std::string deriveRule(std::string_view tool, const json::Members& input) {
  if (tool != "Bash") return std::string();
  std::string command = json::stringMember(input, "command");
  std::string_view word = ruleWord(command);
  return word.empty() ? std::string() : bashRule(baseName(word));
}

void permissionBridge(const ToolUse& use, const Exchange& exchange, RelayWorld& world) {
  std::string rule = deriveRule(use.tool, use.input);
  std::string allow_list;
  // The rule is the first segment's alone; the list answers only for a
  // line whose every command it covers, the rest goes to the user. An
  // input file is looked at where the line runs: the event's folder.
  if (!rule.empty() && readRecordFile(exchange.sessionAllows(), use.session, &allow_list) &&
      commandCovered(json::stringMember(use.input, "command"), allow_list, use.cwd,
                     systemFileLookup())) {
    world.print(Answer::kAllow);
    return;
  }
  relayRequest(use, exchange, rule, world);
}

}  // namespace winhook
