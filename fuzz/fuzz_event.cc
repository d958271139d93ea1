// Arbitrary bytes as the event record, through everything that reads it.
// What must hold for any input: decoded texts are valid UTF-8, the pending
// request is one JSON object whose "input" is the compacted tool input, a
// detail has at most 20 code points, and nothing throws or crashes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "exchange/exchange.h"
#include "hook/describe.h"
#include "hook/hook.h"
#include "hook/permission.h"
#include "text/common.h"
#include "text/json.h"

namespace {

using namespace winhook;

void check(bool condition) {
  if (!condition) std::abort();
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = validUtf8At(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

size_t codePoints(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  EventRecord event = parseEventRecord(text);
  check(validUtf8(event.cwd));
  check(validUtf8(event.tool_name) && !event.tool_name.empty());
  check(validUtf8(event.session_id) && !event.session_id.empty());

  json::Members input;
  bool is_object = json::parseObject(event.tool_input_text, &input);
  for (const auto& m : input) check(validUtf8(m.name));
  for (const auto& m : input) check(validUtf8(json::stringMember(input, m.name)));

  Activity activity = describeTool(event.tool_name, input);
  check(codePoints(activity.detail) <= kMaxDetailCodePoints);
  check(validUtf8(activity.detail));

  std::string rule = deriveRule(event.tool_name, input);
  check(rule.empty() ||
        (rule.rfind("Bash(", 0) == 0 && rule.size() > 8 && rule.substr(rule.size() - 3) == ":*)"));
  if (event.tool_name != "Bash") check(rule.empty());

  std::string record =
      pendingRecord({event.cwd, "1-2", event.tool_input_text, rule, event.tool_name, 3});
  json::Members members;
  check(json::parseObject(record, &members));
  check(members.size() == 6);
  check(members[2].name == "input");
  check(members[2].raw == json::compact(event.tool_input_text));
  check(json::stringMember(members, "cwd") == event.cwd);
  check(json::stringMember(members, "tool") == event.tool_name);
  check(json::stringMember(members, "rule") == rule);
  check(pendingId(record) == "1-2");
  // The compacted input says the same as the original.
  json::Members again;
  check(json::parseObject(members[2].raw, &again) == is_object);
  check(again.size() == input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    check(again[i].name == input[i].name);
    check(json::stringMember(again, input[i].name) == json::stringMember(input, input[i].name));
  }
  // Nothing the companion might show as markup or that breaks a line.
  check(record.find_first_of("<>&\n\r\t") == std::string::npos);
  check(record.find("\xE2\x80\xA8") == std::string::npos);
  return 0;
}
