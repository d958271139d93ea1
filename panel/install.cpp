#include "install.h"

#include <algorithm>
#include <vector>

#include "common.h"
#include "json.h"
#include "platform.h"
#include "settings.h"

namespace winhook::panel {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A settings file is a few KiB; one this large is not one.
constexpr size_t kMaxSettingsBytes = size_t{16} << 20;

bool isWinhookProgram(std::string_view program, bool windows_names) {
  std::string_view name = base(program);
  for (std::string_view ours : {"winhook", "winhook.exe", "winhookw.exe"}) {
    if (windows_names ? equalsIgnoringAsciiCase(name, ours) : name == ours) return true;
  }
  return false;
}

// The first word of a shell command line: quoted with " or ', or up to the
// first blank.
std::string_view firstWord(std::string_view line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string_view::npos) return std::string_view();
  if (line[i] == '"' || line[i] == '\'') {
    size_t end = line.find(line[i], i + 1);
    return line.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
  }
  size_t end = line.find_first_of(" \t", i);
  return line.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
}

size_t offsetIn(std::string_view text, std::string_view part) {
  return static_cast<size_t>(part.data() - text.data());
}

// One replacement of text[from, to).
struct Edit {
  size_t from, to;
  std::string with;
};

std::string applyEdits(std::string_view text, std::vector<Edit> edits) {
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.from > b.from; });
  std::string out(text);
  for (const Edit& e : edits) out.replace(e.from, e.to - e.from, e.with);
  return out;
}

// An element of an array or a member of an object, [start, end) in the text.
struct Item {
  size_t start, end;
  bool removed;
};

// Takes the removed items out of the container whose brackets stand at open
// and close, so that what is left reads as if they had never been there:
// a leading run goes with the separators after it, any other item with the
// separator before it, and a container left with nothing keeps no blanks.
// Taking out an item put in by insertItem gives back the text exactly.
void removeItems(const std::vector<Item>& items, size_t open, size_t close,
                 std::vector<Edit>* edits) {
  size_t first_kept = 0;
  while (first_kept < items.size() && items[first_kept].removed) ++first_kept;
  if (first_kept == items.size()) {
    if (!items.empty()) edits->push_back({open + 1, close, ""});
    return;
  }
  if (first_kept > 0) edits->push_back({items[0].start, items[first_kept].start, ""});
  for (size_t k = first_kept + 1; k < items.size(); ++k) {
    if (items[k].removed) edits->push_back({items[k - 1].end, items[k].end, ""});
  }
}

bool anyRemoved(const std::vector<Item>& items) {
  return std::any_of(items.begin(), items.end(), [](const Item& i) { return i.removed; });
}

bool allRemoved(const std::vector<Item>& items) {
  return !items.empty() &&
         std::all_of(items.begin(), items.end(), [](const Item& i) { return i.removed; });
}

Item memberItem(std::string_view text, const json::Member& m, bool removed) {
  return {offsetIn(text, m.key), offsetIn(text, m.raw) + m.raw.size(), removed};
}

// The last member called name, or null.
const json::Member* findMember(const json::Members& members, std::string_view name) {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

// The white space that starts the line holding text[at].
std::string lineIndent(std::string_view text, size_t at) {
  size_t line = text.rfind('\n', at);
  line = line == std::string_view::npos ? 0 : line + 1;
  size_t end = text.find_first_not_of(" \t", line);
  return std::string(text.substr(line, std::min(end, at) - line));
}

// Puts item after the last one of the container whose brackets stand at
// open and close (last_end: where its last item ends, npos when it has
// none). After others it follows a comma and the blanks the last one has
// before it; into an empty container it goes on a line of its own.
std::string insertItem(std::string_view text, size_t open, size_t close, size_t last_start,
                       size_t last_end, std::string_view item, std::string_view newline) {
  std::string out(text);
  if (last_end == std::string_view::npos) {
    const std::string indent = lineIndent(text, open);
    out.replace(
        open + 1, close - open - 1,
        std::string(newline) + indent + "  " + std::string(item) + std::string(newline) + indent);
    return out;
  }
  // The blanks between the separator before the last item and the item.
  size_t blanks = last_start;
  while (blanks > open + 1 && (text[blanks - 1] == ' ' || text[blanks - 1] == '\t' ||
                               text[blanks - 1] == '\n' || text[blanks - 1] == '\r'))
    --blanks;
  out.insert(last_end,
             "," + std::string(text.substr(blanks, last_start - blanks)) + std::string(item));
  return out;
}

std::string insertMember(std::string_view text, std::string_view object,
                         const json::Members& members, std::string_view member,
                         std::string_view newline) {
  size_t open = offsetIn(text, object), close = open + object.size() - 1;
  if (members.empty())
    return insertItem(text, open, close, std::string_view::npos, std::string_view::npos, member,
                      newline);
  const json::Member& last = members.back();
  return insertItem(text, open, close, offsetIn(text, last.key),
                    offsetIn(text, last.raw) + last.raw.size(), member, newline);
}

std::string insertElement(std::string_view text, std::string_view array,
                          const std::vector<std::string_view>& elements, std::string_view element,
                          std::string_view newline) {
  size_t open = offsetIn(text, array), close = open + array.size() - 1;
  if (elements.empty())
    return insertItem(text, open, close, std::string_view::npos, std::string_view::npos, element,
                      newline);
  const std::string_view last = elements.back();
  return insertItem(text, open, close, offsetIn(text, last), offsetIn(text, last) + last.size(),
                    element, newline);
}

// How strip treats what it leaves empty.
enum class Pruning {
  kAll,         // groups, events and the hooks member left empty go
  kKeepEvents,  // empty groups go; our own events stay, to be filled again
};

// The text without the entries that run a winhook, and without each group
// they alone made up. Anything not laid out as the host reads hooks (not an
// object, not an array) is left as it stands.
bool strip(std::string_view text, bool windows_names, Pruning pruning, std::string* out,
           int* removed, std::string* problem) {
  json::Members top;
  if (!json::parseObject(text, &top)) {
    *problem = "it is not a JSON object";
    return false;
  }
  const json::Member* hooks = findMember(top, "hooks");
  if (!hooks) {
    *out = std::string(text);
    return true;
  }
  json::Members events;
  if (!json::parseObject(hooks->raw, &events)) {
    *problem = "its \"hooks\" member is not an object";
    return false;
  }
  std::vector<Edit> edits;
  std::vector<Item> event_items;
  for (const json::Member& event : events) {
    std::vector<std::string_view> groups;
    bool ours = false;
    for (const HookEvent& e : hookEvents()) ours = ours || event.name == e.name;
    if (!json::parseArray(event.raw, &groups)) {
      event_items.push_back(memberItem(text, event, false));
      continue;
    }
    std::vector<Item> group_items;
    for (std::string_view group : groups) {
      const size_t start = offsetIn(text, group);
      Item item{start, start + group.size(), false};
      json::Members members;
      std::vector<std::string_view> entries;
      const json::Member* list = nullptr;
      if (json::parseObject(group, &members) && (list = findMember(members, "hooks")) &&
          json::parseArray(list->raw, &entries)) {
        std::vector<Item> entry_items;
        for (std::string_view entry : entries) {
          const size_t at = offsetIn(text, entry);
          entry_items.push_back({at, at + entry.size(), runsWinhook(entry, windows_names)});
          *removed += entry_items.back().removed;
        }
        if (allRemoved(entry_items)) {
          item.removed = true;
        } else if (anyRemoved(entry_items)) {
          const size_t open = offsetIn(text, list->raw);
          removeItems(entry_items, open, open + list->raw.size() - 1, &edits);
        }
      }
      group_items.push_back(item);
    }
    const bool emptied = allRemoved(group_items);
    const bool goes = emptied && (pruning == Pruning::kAll || !ours);
    event_items.push_back(memberItem(text, event, goes));
    if (!goes && anyRemoved(group_items)) {
      const size_t open = offsetIn(text, event.raw);
      removeItems(group_items, open, open + event.raw.size() - 1, &edits);
    }
  }
  if (pruning == Pruning::kAll && allRemoved(event_items)) {
    std::vector<Item> top_items;
    for (const json::Member& m : top) top_items.push_back(memberItem(text, m, &m == hooks));
    const size_t open = text.find('{'), close = text.rfind('}');
    removeItems(top_items, open, close, &edits);
  } else if (anyRemoved(event_items)) {
    const size_t open = offsetIn(text, hooks->raw);
    removeItems(event_items, open, open + hooks->raw.size() - 1, &edits);
  }
  *out = applyEdits(text, std::move(edits));
  // Whatever went before, a text that no longer reads as settings is never
  // built on or written: the user's file would be lost.
  if (!json::parseObject(*out, &top)) {
    *problem = "taking the winhook entries out would not leave valid JSON";
    return false;
  }
  return true;
}

std::string_view newlineOf(std::string_view text) {
  return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

}  // namespace

namespace {

std::string entries(int n) {
  return std::to_string(n) + (n == 1 ? " entry" : " entries") + " that ran a winhook";
}

}  // namespace

bool runsWinhook(std::string_view entry, bool windows_names) {
  json::Members members;
  std::string_view raw, args;
  if (!json::parseObject(entry, &members) || !json::rawMember(members, "command", &raw) ||
      raw.empty() || raw[0] != '"')
    return false;
  const std::string command = json::decodeString(raw);
  if (json::rawMember(members, "args", &args)) return isWinhookProgram(command, windows_names);
  // The shell form: what the line's first word names is what runs.
  return isWinhookProgram(firstWord(command), windows_names);
}

bool installHooks(std::string_view text, const std::string& hook_path, bool windows_names,
                  std::string* out, SettingsChange* change, std::string* problem) {
  *change = SettingsChange();
  std::string edited;
  if (!strip(text, windows_names, Pruning::kKeepEvents, &edited, &change->removed, problem))
    return false;
  const std::string_view newline = newlineOf(text);
  json::Members top, events;
  json::parseObject(edited, &top);
  if (!findMember(top, "hooks")) {
    const size_t open = edited.find('{');
    edited =
        insertMember(edited, std::string_view(edited).substr(open, edited.rfind('}') - open + 1),
                     top, "\"hooks\": {}", newline);
  }
  for (const HookEvent& event : hookEvents()) {
    json::parseObject(edited, &top);
    const json::Member* hooks = findMember(top, "hooks");
    json::parseObject(hooks->raw, &events);
    const json::Member* found = findMember(events, event.name);
    if (!found) {
      edited = insertMember(edited, hooks->raw, events, "\"" + std::string(event.name) + "\": []",
                            newline);
      json::parseObject(edited, &top);
      hooks = findMember(top, "hooks");
      json::parseObject(hooks->raw, &events);
      found = findMember(events, event.name);
    }
    std::vector<std::string_view> groups;
    if (!json::parseArray(found->raw, &groups)) {
      *problem =
          "its \"hooks\" member holds \"" + std::string(event.name) + "\", which is not an array";
      return false;
    }
    edited = insertElement(edited, found->raw, groups, hookGroup(event, hook_path), newline);
    ++change->added;
  }
  *out = std::move(edited);
  return true;
}

bool uninstallHooks(std::string_view text, bool windows_names, std::string* out,
                    SettingsChange* change, std::string* problem) {
  *change = SettingsChange();
  return strip(text, windows_names, Pruning::kAll, out, &change->removed, problem);
}

int installSettings(SettingsAction action, const std::string& named_path,
                    const std::string& hook_path, bool windows_names, Writing writing) {
  // A settings file linked from elsewhere (a dotfiles folder) is edited
  // where it lies: the rename would otherwise put a file in the link's
  // place, and the two would part.
  const std::string path = platform::resolvedPath(named_path);
  auto fail = [&](const std::string& why) {
    platform::writeStandardError("winhook-panel: " + path + ": " + why +
                                 "; the file is left as it was\n");
    return 2;
  };
  std::string original;
  bool complete = false;
  platform::FileInfo info;
  const bool exists = platform::fileInfo(path, &info);
  if (exists && !platform::readFileHead(path, kMaxSettingsBytes, &original, &complete))
    return fail("cannot be read");
  if (exists && !complete) return fail("is larger than a settings file can be");
  const bool bom = original.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0;
  std::string_view body = std::string_view(original).substr(bom ? kByteOrderMark.size() : 0);
  // A missing or empty file holds no settings yet.
  const bool blank = trimWhiteSpace(body).empty();
  std::string edited;
  SettingsChange change;
  std::string problem;
  const bool ok =
      action == SettingsAction::kInstall
          ? installHooks(blank ? "{}" : body, hook_path, windows_names, &edited, &change, &problem)
          : uninstallHooks(blank ? "{}" : body, windows_names, &edited, &change, &problem);
  if (!ok) return fail("cannot be changed: " + problem);
  if (blank) edited += newlineOf(body);
  const std::string result = (bom ? std::string(kByteOrderMark) : std::string()) + edited;

  std::string said;
  if (action == SettingsAction::kInstall) {
    said = "hooks for " + hook_path + " on " + std::to_string(change.added) + " events";
    if (change.removed > 0) said += ", in place of " + entries(change.removed);
  } else {
    said = entries(change.removed) + " removed";
  }
  if ((exists && result == original) || (!exists && action == SettingsAction::kUninstall)) {
    platform::writeStandardOutput(path +
                                  (action == SettingsAction::kInstall
                                       ? ": already holds the hooks for " + hook_path
                                       : std::string(": holds no entry that runs a winhook")) +
                                  "; nothing written\n");
    return 0;
  }
  if (writing == Writing::kDryRun) {
    platform::writeStandardOutput(path + ": would be written with " + said +
                                  " (dry run: nothing written):\n" + result);
    return 0;
  }
  const size_t cut = path.find_last_of("/\\");
  if (cut != std::string::npos) platform::makeDirectories(path.substr(0, cut));
  if (exists && !platform::writeFile(path + ".bak", original))
    return fail("cannot keep the old file as " + path + ".bak");
  const std::string temporary = path + ".winhook-" + std::to_string(platform::processId());
  if (!platform::writeFile(temporary, result) || !platform::renameFile(temporary, path)) {
    platform::removeFile(temporary);
    return fail("cannot be written");
  }
  platform::writeStandardOutput(path + ": written with " + said +
                                (exists ? "; the file as it was is " + path + ".bak\n" : "\n"));
  return 0;
}

}  // namespace winhook::panel
