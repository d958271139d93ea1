#include "install/hooks_merge.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <vector>

#include "install/hooks_block.h"
#include "install/json_edit.h"
#include "install/json_fault.h"
#include "text/common.h"
#include "text/json.h"

namespace winhook::panel {

namespace {

bool isWinhookProgram(std::string_view program, bool windows_names) {
  std::string_view name = baseName(program);
  for (std::string_view ours : {"winhook", "winhook.exe", "winhookw.exe"}) {
    if (windows_names ? equalsIgnoringAsciiCase(name, ours) : name == ours) return true;
  }
  return false;
}

// The word of a shell command line that starts at or after *at, quoted
// with " or ' or up to the next blank, in *word, and *at moved past it;
// false when none is left. Rough, as a shell goes: it only has to tell what
// program a line runs and whether its arguments are plain words.
bool nextWord(std::string_view line, size_t* at, std::string_view* word) {
  const size_t i = line.find_first_not_of(" \t", *at);
  if (i == std::string_view::npos) {
    *at = line.size();
    return false;
  }
  if (line[i] == '"' || line[i] == '\'') {
    const size_t end = line.find(line[i], i + 1);
    *at = end == std::string_view::npos ? line.size() : end + 1;
    *word =
        line.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
    return true;
  }
  const size_t end = line.find_first_of(" \t", i);
  *at = end == std::string_view::npos ? line.size() : end;
  *word = line.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
  return true;
}

// The first word of a shell command line.
std::string_view firstWord(std::string_view line) {
  size_t at = 0;
  std::string_view word;
  nextWord(line, &at, &word);
  return word;
}

// The event of the hooks block by its name; null for an event not ours.
const HookEvent* blockEvent(std::string_view name) {
  for (const HookEvent& e : hookEvents())
    if (name == e.name) return &e;
  return nullptr;
}

// True when a hook entry (its members) runs a winhook with exactly the
// event's arguments, and *exec_form whether it names them in "args". A
// shell line whose words after the program are just the event's runs the
// same as the exec form: an install takes it for its own, or every event
// would run the hook twice (and a permission would be asked twice).
bool installsEntry(const json::Members& fields, const HookEvent& event, bool windows_names,
                   bool* exec_form) {
  std::string_view raw;
  if (!json::rawMember(fields, "command", &raw) || raw.empty() || raw[0] != '"') return false;
  const std::string command = json::decodeString(raw);
  std::vector<std::string> words;
  *exec_form = json::rawMember(fields, "args", &raw);
  if (*exec_form) {
    std::vector<std::string_view> args;
    if (!isWinhookProgram(command, windows_names) || !json::parseArray(raw, &args)) return false;
    for (std::string_view a : args) {
      if (a.empty() || a[0] != '"') return false;
      words.push_back(json::decodeString(a));
    }
  } else {
    size_t at = 0;
    std::string_view word;
    if (!nextWord(command, &at, &word) || !isWinhookProgram(word, windows_names)) return false;
    while (nextWord(command, &at, &word)) words.emplace_back(word);
  }
  std::vector<std::string> wanted = {std::string(event.kind)};
  if (!event.state.empty()) wanted.emplace_back(event.state);
  return words == wanted;
}

// The member named twice in an object whose members the edit depends on,
// as a problem; false when there is none. The host reads only the last of
// two members of one name: an edit that takes that one out would put the
// other, inactive one into force, so no such object is edited at all.
// names: the members that matter; none given, every member does.
bool namedTwice(std::string_view text, const json::Members& members, const std::string& where,
                std::initializer_list<std::string_view> names, std::string* problem) {
  std::map<std::string_view, const json::Member*> seen;
  for (const json::Member& m : members) {
    if (names.size() > 0 && std::find(names.begin(), names.end(), m.name) == names.end()) continue;
    auto [first, fresh] = seen.emplace(m.name, &m);
    if (fresh) continue;
    std::string name;
    json::appendString(&name, m.name);
    *problem = name;
    *problem += " stands twice in " + where;
    *problem += ", at " + lineAndColumn(text, offsetIn(text, first->second->key));
    *problem += " and at " + lineAndColumn(text, offsetIn(text, m.key));
    *problem +=
        ": the host reads only the last, and an edit could bring the other back into "
        "force; remove one of them by hand";
    return true;
  }
  return false;
}

// Where a part of the settings stands, for messages: "hooks" > "Stop".
std::string memberPath(std::initializer_list<std::string_view> names) {
  std::string path;
  for (std::string_view n : names) {
    if (!path.empty()) path += " > ";
    json::appendString(&path, n);
  }
  return path;
}

// The settings object's members and, when it has a hooks member, that
// member and its events; false with *problem when the text is no JSON
// object, the hooks member is no object, or a member the edit depends on
// stands twice. *hooks is null when there is no hooks member.
bool readHooks(std::string_view text, json::Members* top, const json::Member** hooks,
               json::Members* events, std::string* problem) {
  if (!json::parseObject(text, top)) {
    const std::string fault = jsonFault(text);
    *problem = fault.empty() ? "it is not a JSON object" : "it is not JSON: " + fault;
    return false;
  }
  if (namedTwice(text, *top, "the settings object", {"hooks"}, problem)) return false;
  *hooks = json::lastMember(*top, "hooks");
  if (!*hooks) return true;
  if (!json::parseObject((*hooks)->raw, events)) {
    *problem = "its \"hooks\" member (" + lineAndColumn(text, offsetIn(text, (*hooks)->key)) +
               ") is not an object";
    return false;
  }
  return !namedTwice(text, *events, memberPath({"hooks"}), {}, problem);
}

// What strip's steps share: the text, the edits they make to it, and the
// count of entries they take out.
struct Stripping {
  std::string_view text;
  bool windows_names;
  int* removed;
  std::string* problem;
  std::vector<Edit> edits;
};

// One group of an event: its entries that run a winhook taken out, or the
// whole group marked removed in *item when they alone made it up; false
// with a problem when a member the edit depends on stands twice.
bool stripGroup(Stripping* s, std::string_view group, const std::string& where, Item* item) {
  const size_t start = offsetIn(s->text, group);
  *item = Item{start, start + group.size(), false};
  json::Members members;
  if (!json::parseObject(group, &members)) return true;
  if (namedTwice(s->text, members, where, {"hooks"}, s->problem)) return false;
  const json::Member* list = json::lastMember(members, "hooks");
  std::vector<std::string_view> entries;
  if (!list || !json::parseArray(list->raw, &entries)) return true;
  std::vector<Item> entry_items;
  for (std::string_view entry : entries) {
    const size_t at = offsetIn(s->text, entry);
    // What runs is decided by these two members.
    json::Members fields;
    if (json::parseObject(entry, &fields) &&
        namedTwice(s->text, fields, where + " > entry " + std::to_string(entry_items.size() + 1),
                   {"command", "args"}, s->problem))
      return false;
    entry_items.push_back({at, at + entry.size(), runsWinhook(entry, s->windows_names)});
    *s->removed += entry_items.back().removed;
  }
  if (allRemoved(entry_items)) {
    item->removed = true;
  } else if (anyRemoved(entry_items)) {
    const size_t open = offsetIn(s->text, list->raw);
    removeItems(entry_items, open, open + list->raw.size() - 1, &s->edits);
  }
  return true;
}

// One event of the hooks member: each of its groups stripped, and the
// event marked removed in *item when that leaves it empty; false as
// stripGroup is.
bool stripEvent(Stripping* s, const json::Member& event, Item* item) {
  std::vector<std::string_view> groups;
  if (!json::parseArray(event.raw, &groups)) {
    *item = memberItem(s->text, event, false);
    return true;
  }
  std::vector<Item> group_items;
  for (std::string_view group : groups) {
    const std::string where =
        memberPath({"hooks", event.name}) + " > group " + std::to_string(group_items.size() + 1);
    Item group_item;
    if (!stripGroup(s, group, where, &group_item)) return false;
    group_items.push_back(group_item);
  }
  const bool goes = allRemoved(group_items);
  *item = memberItem(s->text, event, goes);
  if (!goes && anyRemoved(group_items)) {
    const size_t open = offsetIn(s->text, event.raw);
    removeItems(group_items, open, open + event.raw.size() - 1, &s->edits);
  }
  return true;
}

// Takes the events marked removed out of the hooks member, or, when none
// is left, the hooks member out of the settings.
void stripEvents(Stripping* s, const json::Members& top, const json::Member& hooks,
                 const std::vector<Item>& event_items) {
  if (allRemoved(event_items)) {
    std::vector<Item> top_items;
    for (const json::Member& m : top) top_items.push_back(memberItem(s->text, m, &m == &hooks));
    const size_t open = s->text.find('{'), close = s->text.rfind('}');
    removeItems(top_items, open, close, &s->edits);
  } else if (anyRemoved(event_items)) {
    const size_t open = offsetIn(s->text, hooks.raw);
    removeItems(event_items, open, open + hooks.raw.size() - 1, &s->edits);
  }
}

// The text without the entries that run a winhook, and without each group,
// event and hooks member they alone made up. Anything not laid out as the
// host reads hooks (not an object, not an array) is left as it stands.
bool strip(std::string_view text, bool windows_names, std::string* out, int* removed,
           std::string* problem) {
  json::Members top, events;
  const json::Member* hooks = nullptr;
  if (!readHooks(text, &top, &hooks, &events, problem)) return false;
  if (!hooks) {
    *out = std::string(text);
    return true;
  }
  Stripping s{text, windows_names, removed, problem, {}};
  std::vector<Item> event_items;
  for (const json::Member& event : events) {
    Item item;
    if (!stripEvent(&s, event, &item)) return false;
    event_items.push_back(item);
  }
  stripEvents(&s, top, *hooks, event_items);
  *out = applyEdits(text, std::move(s.edits));
  // Whatever went before, a text that no longer reads as settings is never
  // built on or written: the user's file would be lost.
  if (!json::parseObject(*out, &top)) {
    *problem = "taking the winhook entries out would not leave valid JSON";
    return false;
  }
  return true;
}

// An entry an install wrote (exec_form: in the exec form), made to run
// hook_path: only the command's value is replaced, so the group's matcher
// and the entry's time-out, which the user may have changed, stay. A
// shell-form one becomes the exec form, its arguments as the block has
// them. False when it runs hook_path in the exec form already.
bool repoint(std::string_view text, const json::Members& fields, const HookEvent& event,
             const std::string& hook_path, bool exec_form, std::vector<Edit>* edits) {
  std::string_view command;
  json::rawMember(fields, "command", &command);
  if (exec_form && json::decodeString(command) == hook_path) return false;
  std::string with;
  json::appendString(&with, hook_path);
  if (!exec_form) with += ", \"args\": " + hookArguments(event);
  const size_t at = offsetIn(text, command);
  edits->push_back({at, at + command.size(), std::move(with)});
  return true;
}

// The entries an install wrote, each made to run hook_path, and in *held
// the events that hold one; false with a problem when a member the edit
// depends on stands twice, anywhere in the hooks, as strip refuses it.
bool repointEntries(std::string_view text, const json::Members& events,
                    const std::string& hook_path, bool windows_names, std::vector<Edit>* edits,
                    std::vector<const HookEvent*>* held, int* repointed, std::string* problem) {
  for (const json::Member& event : events) {
    const HookEvent* ours = blockEvent(event.name);
    std::vector<std::string_view> groups;
    if (!json::parseArray(event.raw, &groups)) continue;  // one of ours: refused when added to
    for (size_t g = 0; g < groups.size(); ++g) {
      const std::string where =
          memberPath({"hooks", event.name}) + " > group " + std::to_string(g + 1);
      json::Members members;
      if (!json::parseObject(groups[g], &members)) continue;
      if (namedTwice(text, members, where, {"hooks"}, problem)) return false;
      const json::Member* list = json::lastMember(members, "hooks");
      std::vector<std::string_view> entries;
      if (!list || !json::parseArray(list->raw, &entries)) continue;
      for (size_t e = 0; e < entries.size(); ++e) {
        json::Members fields;
        if (!json::parseObject(entries[e], &fields)) continue;
        if (namedTwice(text, fields, where + " > entry " + std::to_string(e + 1),
                       {"command", "args"}, problem))
          return false;
        bool exec_form = false;
        if (!ours || !installsEntry(fields, *ours, windows_names, &exec_form)) continue;
        held->push_back(ours);
        *repointed += repoint(text, fields, *ours, hook_path, exec_form, edits);
      }
    }
  }
  return true;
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

bool installsEntry(std::string_view entry, std::string_view event, bool windows_names) {
  const HookEvent* ours = blockEvent(event);
  json::Members fields;
  bool exec_form = false;
  return ours && json::parseObject(entry, &fields) &&
         installsEntry(fields, *ours, windows_names, &exec_form);
}

bool installHooks(std::string_view text, const std::string& hook_path, bool windows_names,
                  std::string* out, SettingsChange* change, std::string* problem) {
  *change = SettingsChange();
  json::Members top, events;
  const json::Member* hooks = nullptr;
  if (!readHooks(text, &top, &hooks, &events, problem)) return false;
  // A reinstall (an upgrade, another build) changes only what an install
  // wrote, where it stands: the user's own entries (a winhook of their own
  // on another event, say) and the matchers and time-outs they set stay.
  std::vector<Edit> edits;
  std::vector<const HookEvent*> held;
  if (hooks && !repointEntries(text, events, hook_path, windows_names, &edits, &held,
                               &change->repointed, problem))
    return false;
  std::string edited = applyEdits(text, std::move(edits));
  const std::string_view newline = newlineOf(text);
  json::parseObject(edited, &top);
  if (!json::lastMember(top, "hooks")) {
    const size_t open = edited.find('{');
    edited =
        insertMember(edited, std::string_view(edited).substr(open, edited.rfind('}') - open + 1),
                     top, "\"hooks\": {}", newline);
  }
  for (const HookEvent& event : hookEvents()) {
    if (std::find(held.begin(), held.end(), &event) != held.end()) continue;
    json::parseObject(edited, &top);
    const json::Member* block = json::lastMember(top, "hooks");
    json::parseObject(block->raw, &events);
    const json::Member* found = json::lastMember(events, event.name);
    if (!found) {
      edited = insertMember(edited, block->raw, events, "\"" + std::string(event.name) + "\": []",
                            newline);
      json::parseObject(edited, &top);
      block = json::lastMember(top, "hooks");
      json::parseObject(block->raw, &events);
      found = json::lastMember(events, event.name);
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
  // As strip's: a text that no longer reads as settings is never written.
  if (!json::parseObject(edited, &top)) {
    *problem = "putting the hooks in would not leave valid JSON";
    return false;
  }
  *out = std::move(edited);
  return true;
}

bool uninstallHooks(std::string_view text, bool windows_names, std::string* out,
                    SettingsChange* change, std::string* problem) {
  *change = SettingsChange();
  return strip(text, windows_names, out, &change->removed, problem);
}

}  // namespace winhook::panel
