#include "hook/hook.h"

#include <new>

#include "exchange/exchange.h"
#include "exchange/host_protocol.h"
#include "hook/describe.h"
#include "hook/permission.h"
#include "platform/platform.h"
#include "text/common.h"

namespace winhook {

EventRecord parseEventRecord(std::string_view text) {
  EventRecord record;
  json::Members members;
  if (!json::parseObject(text, &members)) return record;
  record.cwd = json::stringMember(members, "cwd");
  std::string tool = json::stringMember(members, "tool_name");
  if (!tool.empty()) record.tool_name = std::move(tool);
  std::string session = json::stringMember(members, "session_id");
  if (!session.empty()) record.session_id = std::move(session);
  std::string_view input;
  if (json::rawMember(members, "tool_input", &input)) record.tool_input_text.assign(input);
  return record;
}

bool isQuestionTool(std::string_view tool) { return tool == kQuestionTool || tool == kPlanTool; }

namespace {

class RealWorld : public RelayWorld {
 public:
  int64_t now() override { return winhook::now(); }
  int64_t monotonicMs() override { return platform::monotonicMs(); }
  bool sleepMs(int ms) override { return platform::sleepMs(ms); }
  void print(Answer answer) override {
    // A host that stopped listening is no reason to skip the clean-up.
    platform::writeStandardOutput(answerLine(answer));
  }
  void printLine(std::string_view line) override { platform::writeStandardOutput(line); }
  int processId() override { return platform::processId(); }
  uint64_t randomNumber() override { return platform::randomNumber(); }
  void catchStopRequests() override { platform::catchStopRequests(); }
};

// Whole, by rename: two events of one session at once must leave one of
// their records, never a mix of both.
void writeStatus(const Exchange& exchange, const std::string& session, const std::string& record) {
  writeWhole(exchange, exchange.status(), session, record);
}

// The tool input's members; parsed only by the events that read them.
json::Members toolInputMap(const EventRecord& event) {
  json::Members input;
  json::parseObject(event.tool_input_text, &input);
  return input;
}

void runEvent(const std::vector<std::string>& args) {
  const std::string kind = args.size() > 1 ? args[1] : std::string();
  const std::string word = args.size() > 2 ? args[2] : std::string();
  const Exchange exchange(exchangePaths(platform::homeDirectory(), platform::pathSeparator()));
  makeExchangeDirectories(exchange.paths());

  // Run by hand at a terminal, nobody will ever type the record: act on an
  // empty one rather than look hung.
  const EventRecord event = parseEventRecord(
      platform::standardInputIsTerminal() ? std::string() : platform::readStandardInput());
  if (!usableFileName(event.session_id, platform::windowsFileNames())) return;

  if (kind == kEventStatus) {
    writeStatus(exchange, event.session_id,
                statusRecord(word.empty() ? kStateIdle : std::string_view(word), event.cwd));
  } else if (kind == kEventPretool) {
    Activity activity;
    bool waiting = isQuestionTool(event.tool_name);
    if (!waiting) {
      activity = describeTool(event.tool_name, toolInputMap(event));
    }
    writeStatus(exchange, event.session_id,
                statusRecord(waiting ? kStateAttention : kStateWorking, event.cwd, activity.verb,
                             activity.detail));
  } else if (kind == kEventPermission) {
    RealWorld world;
    if (isQuestionTool(event.tool_name)) {
      // The record first: the relay's wait takes its baseline after it,
      // so this run's own write does not end the wait. The relay reads
      // the input's text itself, so no members are parsed for it.
      writeStatus(exchange, event.session_id, statusRecord(kStateAttention, event.cwd));
      relayQuestions(ToolUse{event.tool_name, event.tool_input_text, json::Members(), event.cwd,
                             event.session_id},
                     exchange, world);
      return;
    }
    const json::Members input = toolInputMap(event);
    permissionBridge(
        ToolUse{event.tool_name, event.tool_input_text, input, event.cwd, event.session_id},
        exchange, world);
  }
}

}  // namespace

int hookMain(const std::vector<std::string>& args) {
  try {
    platform::initProcess();
    runEvent(args);
  } catch (...) {
    // Out of memory or anything else unforeseen: the host must still see a
    // clean exit and no output.
  }
  return 0;
}

}  // namespace winhook
