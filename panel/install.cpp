#include "install.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <system_error>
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
  std::string_view name = baseName(program);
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

// "line L, column C" of text[at]: columns count characters, not bytes, as
// an editor shows them.
std::string lineAndColumn(std::string_view text, size_t at) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A byte as a message shows it: a quote as the string it starts, other
// printable ASCII in quotes, anything else by its value.
std::string shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (c == '"') return "a string";
  if (byte >= 0x20 && byte < 0x7F) return std::string("\"") + c + "\"";
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("the byte 0x") + kHex[byte >> 4] + kHex[byte & 15];
}

// Where and why, as a message about a JSON text says it.
std::string faultAt(std::string_view t, size_t where, const std::string& why) {
  return lineAndColumn(t, where) + ": " + why;
}

// Past the string that starts at t[i], its opening quote; a fault instead
// when it is none JSON reads.
size_t pastJsonString(std::string_view t, size_t i, std::string* fault) {
  const size_t start = i++;
  for (;;) {
    if (i >= t.size()) {
      *fault =
          faultAt(t, start, "the file ends inside the string that starts here: it is cut short");
      return i;
    }
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == '"') break;
    if (c == 0) {
      *fault = faultAt(t, i, "a NUL byte inside a string (JSON writes it \\u0000)");
      return i;
    }
    if (c == '\n' || c == '\r') {
      *fault = faultAt(t, i,
                       "a line break inside a string: its closing quote is missing, or the "
                       "break is to be written \\n");
      return i;
    }
    if (c < 0x20) {
      *fault =
          faultAt(t, i, "a control character inside a string (JSON writes it as \\t or \\u00XX)");
      return i;
    }
    if (c == '\\') {
      if (i + 1 >= t.size()) {
        i = t.size();  // cut short, said above
        continue;
      }
      const char e = t[i + 1];
      if (e == 'u') {
        size_t k = 2;
        while (k < 6 && i + k < t.size() && std::isxdigit(static_cast<unsigned char>(t[i + k])))
          ++k;
        if (k < 6 && i + k < t.size()) {
          *fault = faultAt(t, i, "\\u needs four hexadecimal digits");
          return i;
        }
        i += k;
      } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
        i += 2;
      } else {
        *fault = faultAt(t, i,
                         "the escape \\" + std::string(1, e) +
                             ", which JSON does not have (a backslash is written \\\\)");
        return i;
      }
      continue;
    }
    ++i;
  }
  return i + 1;
}

// Past the string, number or word (true, false, null) that starts at t[i];
// a fault instead when it is none JSON reads.
size_t pastJsonScalar(std::string_view t, size_t i, std::string* fault) {
  const char c = t[i];
  if (c == '"') return pastJsonString(t, i, fault);
  if (c == '-' || isAsciiDigit(c)) {
    size_t j = i + (c == '-');
    const size_t digits = j;
    while (j < t.size() && isAsciiDigit(t[j])) ++j;
    bool ok = j > digits && !(t[digits] == '0' && j - digits > 1);
    if (ok && j < t.size() && t[j] == '.') {
      const size_t frac = ++j;
      while (j < t.size() && isAsciiDigit(t[j])) ++j;
      ok = j > frac;
    }
    if (ok && j < t.size() && (t[j] == 'e' || t[j] == 'E')) {
      if (++j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
      const size_t exponent = j;
      while (j < t.size() && isAsciiDigit(t[j])) ++j;
      ok = j > exponent;
    }
    if (!ok) *fault = faultAt(t, i, "a number JSON cannot read");
    return j;
  }
  size_t j = i;
  while (j < t.size() && (isAsciiLetter(t[j]) || isAsciiDigit(t[j]) || t[j] == '_')) ++j;
  const std::string_view word = t.substr(i, j - i);
  if (word == "true" || word == "false" || word == "null") return j;
  if (word.empty()) {
    *fault = faultAt(t, i, shown(c) + " where a value belongs");
  } else {
    *fault = faultAt(t, i,
                     "the word \"" + std::string(word) +
                         "\", which is no JSON value (text goes in double quotes; the "
                         "words are true, false and null)");
  }
  return j;
}

// Where and why text is no JSON object, for the message of a file the
// reader refused; so it runs only after parsing failed, and needs to be
// exact only about the first fault. It walks the same grammar as the
// reader, without recursion, so deep nesting costs no stack.
std::string jsonFault(std::string_view t) {
  enum class Want { kTop, kValue, kValueOrClose, kKey, kKeyOrClose, kColon, kCommaOrClose, kEnd };
  std::vector<size_t> open;  // where each container still open starts
  Want want = Want::kTop;
  size_t i = 0, comma = 0;
  auto at = [&](size_t where, const std::string& why) { return faultAt(t, where, why); };
  auto inObject = [&] { return t[open.back()] == '{'; };
  auto valueEnded = [&] { want = open.empty() ? Want::kEnd : Want::kCommaOrClose; };
  for (;;) {
    while (i < t.size() && isJsonBlank(t[i])) ++i;
    if (i >= t.size()) {
      if (want == Want::kEnd) return std::string();
      if (open.empty()) return at(i, "the file holds no value");
      return at(i, "the file ends before the \"" + std::string(1, t[open.back()]) + "\" at " +
                       lineAndColumn(t, open.back()) + " is closed: it is cut short");
    }
    const char c = t[i];
    if (c == '/' && i + 1 < t.size() && (t[i + 1] == '/' || t[i + 1] == '*'))
      return at(i, "a comment; the host reads plain JSON only, which has no comments");
    if (c == '\0') return at(i, "a NUL byte, which JSON allows nowhere in its text");
    std::string fault;
    switch (want) {
      case Want::kEnd: return at(i, shown(c) + " after the settings object has ended");
      case Want::kTop:
        if (c == '[') return at(i, "the settings are an array; the host reads an object, in { }");
        if (c != '{') return at(i, shown(c) + " where the settings object should start with \"{\"");
        [[fallthrough]];
      case Want::kValueOrClose:
        if (c == ']' && want == Want::kValueOrClose) {
          open.pop_back();
          ++i;
          valueEnded();
          continue;
        }
        [[fallthrough]];
      case Want::kValue:
        if (c == '{' || c == '[') {
          if (open.size() >= json::kMaxDepth)
            return at(i, "nested more than " + std::to_string(json::kMaxDepth) + " levels deep");
          open.push_back(i++);
          want = c == '{' ? Want::kKeyOrClose : Want::kValueOrClose;
          continue;
        }
        if (c == ']' && !open.empty() && !inObject())
          return at(comma, "a comma before \"]\" (JSON allows no trailing comma)");
        if (c == '}' || c == ']' || c == ',') return at(i, shown(c) + " where a value belongs");
        if (c == '\'') return at(i, "a single quote (JSON strings take double quotes)");
        i = pastJsonScalar(t, i, &fault);
        if (!fault.empty()) return fault;
        valueEnded();
        continue;
      case Want::kKeyOrClose:
        if (c == '}') {
          open.pop_back();
          ++i;
          valueEnded();
          continue;
        }
        [[fallthrough]];
      case Want::kKey:
        if (c == '"') {
          i = pastJsonString(t, i, &fault);
          if (!fault.empty()) return fault;
          want = Want::kColon;
          continue;
        }
        if (c == '}') return at(comma, "a comma before \"}\" (JSON allows no trailing comma)");
        if (c == '\'') return at(i, "a single quote (JSON member names take double quotes)");
        return at(i, shown(c) + " where a member name in double quotes belongs");
      case Want::kColon:
        if (c == ':') {
          ++i;
          want = Want::kValue;
          continue;
        }
        return at(i, shown(c) + " where \":\" belongs, after the member name");
      case Want::kCommaOrClose: {
        const char close = inObject() ? '}' : ']';
        if (c == ',') {
          comma = i++;
          want = inObject() ? Want::kKey : Want::kValue;
          continue;
        }
        if (c == close) {
          open.pop_back();
          ++i;
          valueEnded();
          continue;
        }
        if (c == '}' || c == ']')
          return at(i, shown(c) + " where \"" + std::string(1, close) + "\" closes the \"" +
                           std::string(1, t[open.back()]) + "\" at " +
                           lineAndColumn(t, open.back()));
        return at(i, shown(c) + " where \",\" or \"" + std::string(1, close) +
                         "\" belongs: a comma is missing before it");
      }
    }
  }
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

// How strip treats what it leaves empty.
enum class Pruning {
  kAll,         // groups, events and the hooks member left empty go
  kKeepEvents,  // empty groups go; our own events stay, to be filled again
};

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
// event marked removed in *item when that leaves it empty and pruning lets
// it go; false as stripGroup is.
bool stripEvent(Stripping* s, const json::Member& event, Pruning pruning, Item* item) {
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
  bool ours = false;
  for (const HookEvent& e : hookEvents()) ours = ours || event.name == e.name;
  const bool emptied = allRemoved(group_items);
  const bool goes = emptied && (pruning == Pruning::kAll || !ours);
  *item = memberItem(s->text, event, goes);
  if (!goes && anyRemoved(group_items)) {
    const size_t open = offsetIn(s->text, event.raw);
    removeItems(group_items, open, open + event.raw.size() - 1, &s->edits);
  }
  return true;
}

// Takes the events marked removed out of the hooks member, or, when
// pruning takes all and none is left, the hooks member out of the settings.
void stripEvents(Stripping* s, const json::Members& top, const json::Member& hooks,
                 const std::vector<Item>& event_items, Pruning pruning) {
  if (pruning == Pruning::kAll && allRemoved(event_items)) {
    std::vector<Item> top_items;
    for (const json::Member& m : top) top_items.push_back(memberItem(s->text, m, &m == &hooks));
    const size_t open = s->text.find('{'), close = s->text.rfind('}');
    removeItems(top_items, open, close, &s->edits);
  } else if (anyRemoved(event_items)) {
    const size_t open = offsetIn(s->text, hooks.raw);
    removeItems(event_items, open, open + hooks.raw.size() - 1, &s->edits);
  }
}

// The text without the entries that run a winhook, and without each group
// they alone made up. Anything not laid out as the host reads hooks (not an
// object, not an array) is left as it stands.
bool strip(std::string_view text, bool windows_names, Pruning pruning, std::string* out,
           int* removed, std::string* problem) {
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
    if (!stripEvent(&s, event, pruning, &item)) return false;
    event_items.push_back(item);
  }
  stripEvents(&s, top, *hooks, event_items, pruning);
  *out = applyEdits(text, std::move(s.edits));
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

namespace fs = std::filesystem;

// What is wrong with p when it is a symbolic link to nothing; empty when
// it is no link or its target exists.
std::string danglingLink(const fs::path& p) {
  std::error_code error;
  // The platform decides: MinGW's filesystem library sees no Windows link.
  if (p.empty() || !platform::isDanglingLink(utf8Path(p))) return std::string();
  const fs::path target = fs::read_symlink(p, error);
  return "is a symbolic link to " +
         (error ? std::string("a path that cannot be read") : utf8Path(target)) +
         ", which does not exist (a folder not checked out yet?)";
}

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
  if (!json::lastMember(top, "hooks")) {
    const size_t open = edited.find('{');
    edited =
        insertMember(edited, std::string_view(edited).substr(open, edited.rfind('}') - open + 1),
                     top, "\"hooks\": {}", newline);
  }
  for (const HookEvent& event : hookEvents()) {
    json::parseObject(edited, &top);
    const json::Member* hooks = json::lastMember(top, "hooks");
    json::parseObject(hooks->raw, &events);
    const json::Member* found = json::lastMember(events, event.name);
    if (!found) {
      edited = insertMember(edited, hooks->raw, events, "\"" + std::string(event.name) + "\": []",
                            newline);
      json::parseObject(edited, &top);
      hooks = json::lastMember(top, "hooks");
      json::parseObject(hooks->raw, &events);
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
  auto refuse = [](const std::string& where, const std::string& why) {
    platform::writeStandardError("winhook-panel: " + where + ": " + why +
                                 "; nothing was changed\n");
    return 2;
  };
  const fs::path named = nativePath(named_path);
  // A link into a dotfiles folder not checked out yet: a file written in
  // its place would part from the folder's once that comes.
  for (const fs::path& p : {named.parent_path(), named}) {
    const std::string why = danglingLink(p);
    if (!why.empty()) return refuse(utf8Path(p), why);
  }
  std::error_code error;
  const fs::file_status folder = fs::status(named.parent_path(), error);
  if (fs::exists(folder) && !fs::is_directory(folder))
    return refuse(utf8Path(named.parent_path()), "is a file, not a folder: the host keeps " +
                                                     utf8Path(named.filename()) +
                                                     " in a folder of that name");
  // A settings file linked from elsewhere (a dotfiles folder) is edited
  // where it lies: the rename would otherwise put a file in the link's
  // place, and the two would part.
  const std::string path = platform::resolvedPath(named_path);
  auto fail = [&](const std::string& why) { return refuse(path, why); };
  const fs::file_status status = fs::status(nativePath(path), error);
  const bool exists = status.type() != fs::file_type::not_found;
  if (exists && error) return fail("cannot be examined: " + error.message());
  if (fs::is_directory(status)) return fail("is a folder, not a file");
  std::string original;
  bool complete = false;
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

  // Nothing to change is said in one way, whatever the file held: missing,
  // empty, or settings without our entries. A file that cannot be written
  // is no obstacle then, since nothing needs writing.
  if (action == SettingsAction::kInstall ? exists && result == original : change.removed == 0) {
    platform::writeStandardOutput(path +
                                  (action == SettingsAction::kInstall
                                       ? ": already holds the hooks for " + hook_path
                                       : std::string(": holds no entry that runs a winhook")) +
                                  "; nothing written\n");
    return 0;
  }
  if (exists) {
    // Decided by the mode bits, not by trying: root (in CI, say) may write
    // any file, while the owner made this one read-only so that nothing
    // would.
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
      return fail("is read-only (its owner has no write permission); make it writable first");
    // The rewrite goes through a new file and a rename, which would give
    // the new text to this name alone. Writing in place would keep the
    // names together but give up the replacement at once: a full disk or a
    // crash half-way would leave the host a cut file under every name. So
    // such a file is not edited at all.
    // The platform counts: MinGW's filesystem library always says one.
    const uint64_t links = platform::linkCount(path);
    if (links > 1)
      return fail("has " + std::to_string(links) +
                  " names (hard links), and a rewrite would leave the others with the old text; "
                  "edit it by hand, or make it one file first");
  }

  std::string said;
  if (action == SettingsAction::kInstall) {
    said = "hooks for " + hook_path + " on " + std::to_string(change.added) + " events";
    if (change.removed > 0) said += ", in place of " + entries(change.removed);
  } else {
    said = entries(change.removed) + " removed";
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
  bool written = platform::writeFile(temporary, result);
  // The new file is the user's alone (0600) unless it replaces one: then
  // it keeps that one's mode.
  if (written && exists)
    fs::permissions(nativePath(temporary), status.permissions() & fs::perms::mask,
                    fs::perm_options::replace, error);
  if (!written || (exists && error) || !platform::renameFile(temporary, path)) {
    platform::removeFile(temporary);
    return fail("cannot be written");
  }
  platform::writeStandardOutput(path + ": written with " + said +
                                (exists ? "; the file as it was is " + path + ".bak\n" : "\n"));
  return 0;
}

}  // namespace winhook::panel
