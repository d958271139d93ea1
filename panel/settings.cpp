/*
 * Builds the host's hooks settings as JSON text from a fixed event table, finds the user settings
 * file and the hook binary shipped beside the panel, and converts paths between UTF-8 strings and
 * std::filesystem paths. settingsBlock walks hookEvents in order and asks hookGroup for each
 * event's one-line group. hookGroup writes hook paths and arguments through json::appendString, so
 * they are escaped.
 */
#include "settings.h"

#include <filesystem>
#include <system_error>

#include "exchange.h"
#include "host_protocol.h"
#include "json.h"
#include "platform.h"

namespace winhook::panel {

std::filesystem::path nativePath(const std::string& utf8) {
#if defined(__cpp_char8_t)
  // Under C++20 std::filesystem::u8path is deprecated, so the bytes are copied into a u8string
  // instead.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return std::filesystem::u8path(utf8);
#endif
}

std::string utf8Path(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

const std::vector<HookEvent>& hookEvents() {
  static const std::vector<HookEvent> kEvents = {
      {"PreToolUse", "*", kEventPretool, "", 0},
      {"PermissionRequest", "*", kEventPermission, "", kHostPermissionTimeoutSeconds},
      {"PostToolUse", "*", kEventStatus, kStateWorking, 0},
      {"PostToolUseFailure", "*", kEventStatus, kStateWorking, 0},
      {"UserPromptSubmit", nullptr, kEventStatus, kStateWorking, 0},
      {"Stop", nullptr, kEventStatus, kStateIdle, 0},
      {"Notification", "idle_prompt", kEventStatus, kStateAttention, 0},
  };
  return kEvents;
}

std::string hookGroup(const HookEvent& event, const std::string& hook_path) {
  std::string group = "{";
  if (event.matcher) group += "\"matcher\": \"" + std::string(event.matcher) + "\", ";
  group += "\"hooks\": [{\"type\": \"command\", \"command\": ";
  json::appendString(&group, hook_path);
  group += ", \"args\": [";
  json::appendString(&group, event.kind);
  // The pretool and permission entries have an empty state, so their args hold the kind alone.
  if (!event.state.empty()) {
    group += ", ";
    json::appendString(&group, event.state);
  }
  group += "]";
  // A zero timeout leaves the host's default. In the table above only PermissionRequest gets one.
  if (event.timeout_seconds > 0) group += ", \"timeout\": " + std::to_string(event.timeout_seconds);
  group += "}]}";
  return group;
}

std::string settingsBlock(const std::string& hook_path) {
  std::string block = "{\n  \"hooks\": {\n";
  const std::vector<HookEvent>& events = hookEvents();
  for (size_t i = 0; i < events.size(); ++i) {
    block += "    \"" + std::string(events[i].name) + "\": [\n      " +
             hookGroup(events[i], hook_path) + "\n    ]";
    // Every entry but the last ends with a comma, so the block stays valid JSON. Of seven events,
    // only the seventh ends with a bare newline.
    block += i + 1 < events.size() ? ",\n" : "\n";
  }
  return block + "  }\n}\n";
}

std::string userSettingsPath() {
  const char sep = platform::pathSeparator();
  const std::string home = platform::homeDirectory();
  if (home.empty() || !nativePath(home).is_absolute()) return std::string();
  return joinPath(joinPath(home, ".claude", sep), "settings.json", sep);
}

const char* homeVariable() { return platform::windowsFileNames() ? "USERPROFILE" : "HOME"; }

bool isRegularFile(const std::string& path) {
  std::error_code error;
  // The error_code overload gives false for a missing or unreadable path instead of throwing.
  return std::filesystem::is_regular_file(nativePath(path), error);
}

std::string hookBesidePanel() {
  std::string self = platform::executablePath();
  // Both separators are searched, since a Windows path may use either one.
  size_t cut = self.find_last_of("/\\");
  std::string dir = cut == std::string::npos ? std::string() : self.substr(0, cut);
  // On Windows the host's settings name the windowless build: the console
  // one would flash a window on every tool use of a host without a console.
  return joinPath(dir, platform::windowsFileNames() ? "winhookw.exe" : "winhook",
                  platform::pathSeparator());
}

}  // namespace winhook::panel
