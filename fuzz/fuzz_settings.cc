// Merging the hooks into any settings text: never a crash, a result the
// host can read in which each event runs the hook, nothing changed but
// what an install wrote, twice the same as once, and out again what was
// there but the winhooks; and
// the fault locator, the second grammar that words a refusal, agreeing with
// the reader on every text.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "install/hooks_block.h"
#include "install/hooks_merge.h"
#include "install/json_fault.h"
#include "text/json.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "violated: %s\n", what);
    std::abort();
  }
}

bool mentionsWinhook(const std::string& text) { return text.find("winhook") != std::string::npos; }

// True when one of names (any name, with none given) stands twice among
// the members.
bool twice(const winhook::json::Members& members, std::initializer_list<std::string_view> names) {
  for (size_t i = 0; i < members.size(); ++i) {
    if (names.size() > 0 && std::find(names.begin(), names.end(), members[i].name) == names.end())
      continue;
    for (size_t j = i + 1; j < members.size(); ++j)
      if (members[j].name == members[i].name) return true;
  }
  return false;
}

// A JSON object whose "hooks", if any, is an object whose events of ours
// are arrays, with no member the edit depends on named twice ("hooks", an
// event, a group's "hooks", an entry's "command" or "args": the host reads
// the last one only): what the merge must accept.
bool installable(const std::string& text) {
  using namespace winhook;
  json::Members top, events, group, entry;
  std::vector<std::string_view> groups, entries;
  std::string_view raw;
  if (!json::parseObject(text, &top) || twice(top, {"hooks"})) return false;
  if (!json::rawMember(top, "hooks", &raw)) return true;
  if (!json::parseObject(raw, &events) || twice(events, {})) return false;
  for (const json::Member& m : events) {
    bool ours = false;
    for (const panel::HookEvent& e : panel::hookEvents()) ours = ours || m.name == e.name;
    if (!json::parseArray(m.raw, &groups)) {
      if (ours) return false;
      continue;
    }
    for (std::string_view g : groups) {
      if (!json::parseObject(g, &group)) continue;
      if (twice(group, {"hooks"})) return false;
      if (!json::rawMember(group, "hooks", &raw) || !json::parseArray(raw, &entries)) continue;
      for (std::string_view e : entries)
        if (json::parseObject(e, &entry) && twice(entry, {"command", "args"})) return false;
    }
  }
  return true;
}

// Which hook entries everythingElse leaves out.
enum class Left { kInstalls, kWinhooks };

// Everything of the settings but the hook entries an install writes (what
// an install may change) or that run a winhook (what an uninstall takes
// out): the other top-level members in order, then every other hook entry
// (and each event or group that is not laid out as hooks are), sorted;
// with kInstalls, the events that hold an install's entry in *held.
std::vector<std::string> everythingElse(const std::string& text, Left left, int* held = nullptr) {
  using namespace winhook;
  std::vector<std::string> top_rest, entries;
  json::Members top, events, group;
  std::vector<std::string_view> groups, list;
  std::string_view raw;
  json::parseObject(text, &top);
  for (const json::Member& m : top) {
    if (m.name != "hooks") top_rest.push_back(m.name + "=" + json::compact(m.raw));
  }
  if (held) *held = 0;
  if (json::rawMember(top, "hooks", &raw) && json::parseObject(raw, &events)) {
    for (const json::Member& event : events) {
      if (!json::parseArray(event.raw, &groups)) {
        entries.push_back(event.name + "=" + json::compact(event.raw));
        continue;
      }
      bool holds = false;
      for (std::string_view g : groups) {
        if (!json::parseObject(g, &group) || !json::rawMember(group, "hooks", &raw) ||
            !json::parseArray(raw, &list)) {
          entries.push_back(event.name + ":" + json::compact(g));
          continue;
        }
        for (std::string_view e : list) {
          const bool installs = panel::installsEntry(e, event.name, false);
          holds = holds || installs;
          if (left == Left::kInstalls ? !installs : !panel::runsWinhook(e, false))
            entries.push_back(event.name + ":" + json::compact(e));
        }
      }
      if (held && holds) ++*held;
    }
  }
  std::sort(entries.begin(), entries.end());
  top_rest.insert(top_rest.end(), entries.begin(), entries.end());
  return top_rest;
}

// True when every entry an install writes in text runs hook in the exec
// form, and there are some under each of the block's events.
bool allRun(const std::string& text, const std::string& hook) {
  using namespace winhook;
  int held = 0;
  everythingElse(text, Left::kInstalls, &held);
  std::string quoted = "\"command\":";
  json::appendString(&quoted, hook);
  json::Members top, events, group;
  std::vector<std::string_view> groups, list;
  std::string_view raw;
  json::parseObject(text, &top);
  if (!json::rawMember(top, "hooks", &raw) || !json::parseObject(raw, &events)) return false;
  for (const json::Member& event : events) {
    if (!json::parseArray(event.raw, &groups)) continue;
    for (std::string_view g : groups) {
      if (!json::parseObject(g, &group) || !json::rawMember(group, "hooks", &raw) ||
          !json::parseArray(raw, &list))
        continue;
      for (std::string_view e : list)
        if (panel::installsEntry(e, event.name, false) &&
            json::compact(e).find(quoted) == std::string::npos)
          return false;
    }
  }
  return held == static_cast<int>(panel::hookEvents().size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace winhook;
  const std::string text(reinterpret_cast<const char*>(data), size);
  json::Members members;
  const std::string fault = panel::jsonFault(text);
  check(fault.empty() == json::parseObject(text, &members),
        "the locator finds a fault exactly where the reader refuses the text");
  check(fault.empty() || fault.compare(0, 5, "line ") == 0, "a fault says where it is");
  panel::SettingsChange change;
  std::string once, twice, out, problem;
  const bool installed = panel::installHooks(text, "/w/winhook", false, &once, &change, &problem);
  check(installed == installable(text), "installs exactly where the host's layout is");
  if (!installed) {
    check(!problem.empty(), "a refusal says why");
    return 0;
  }
  check(json::parseObject(once, &members), "the result is one JSON object");
  int held = 0;
  everythingElse(text, Left::kInstalls, &held);
  check(everythingElse(once, Left::kInstalls) == everythingElse(text, Left::kInstalls),
        "every other setting and hook is kept, a winhook of the user's too");
  check(change.added == 7 - held, "a group for each event that held no install's entry");
  check(allRun(once, "/w/winhook"), "each event's install entries run the hook");
  check(panel::installHooks(once, "/w/winhook", false, &twice, &change, &problem),
        "the result installs again");
  check(twice == once, "twice is once, byte for byte");
  check(panel::uninstallHooks(once, false, &out, &change, &problem), "the result uninstalls");
  check(change.removed >= 7, "uninstall takes out at least the seven entries");
  check(json::parseObject(out, &members), "uninstalled is one JSON object");
  check(everythingElse(out, Left::kWinhooks) == everythingElse(text, Left::kWinhooks),
        "out again keeps every other one");
  // Without hooks to start with, out again is what was there. (An empty
  // "hooks" object or event that was there would go with the entries.)
  if (!mentionsWinhook(text) && text.find("\"hooks\"") == std::string::npos)
    check(json::compact(out) == json::compact(text), "out again is the input");
  return 0;
}
