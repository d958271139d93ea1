#include "settings.h"

#include "exchange.h"
#include "json.h"
#include "platform.h"

namespace winhook::panel {

std::string settingsBlock(const std::string& hook_path) {
  std::string command;
  json::appendString(&command, hook_path);
  auto hook = [&](const char* event, const char* matcher, const char* args, const char* extra) {
    std::string line = "    \"" + std::string(event) + "\": [\n      {";
    if (matcher) line += "\"matcher\": \"" + std::string(matcher) + "\", ";
    line += "\"hooks\": [{\"type\": \"command\", \"command\": " + command + ", \"args\": [" + args +
            "]" + extra + "}]}\n    ]";
    return line;
  };
  return "{\n  \"hooks\": {\n" + hook("PreToolUse", "*", "\"pretool\"", "") + ",\n" +
         hook("PermissionRequest", "*", "\"permission\"", ", \"timeout\": 300") + ",\n" +
         hook("PostToolUse", "*", "\"status\", \"working\"", "") + ",\n" +
         hook("PostToolUseFailure", "*", "\"status\", \"working\"", "") + ",\n" +
         hook("UserPromptSubmit", nullptr, "\"status\", \"working\"", "") + ",\n" +
         hook("Stop", nullptr, "\"status\", \"idle\"", "") + ",\n" +
         hook("Notification", "idle_prompt", "\"status\", \"attention\"", "") + "\n  }\n}\n";
}

std::string hookBesidePanel() {
  std::string self = platform::executablePath();
  size_t cut = self.find_last_of("/\\");
  std::string dir = cut == std::string::npos ? std::string() : self.substr(0, cut);
  // On Windows the host's settings name the windowless build: the console
  // one would flash a window on every tool use of a host without a console.
  return joinPath(dir, platform::windowsFileNames() ? "winhookw.exe" : "winhook",
                  platform::pathSeparator());
}

}  // namespace winhook::panel
