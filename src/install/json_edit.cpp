#include "install/json_edit.h"

#include <algorithm>

namespace winhook::panel {

size_t offsetIn(std::string_view text, std::string_view part) {
  return static_cast<size_t>(part.data() - text.data());
}

std::string applyEdits(std::string_view text, std::vector<Edit> edits) {
  // From the end backwards, so that each edit's place is still where the
  // original text had it.
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.from > b.from; });
  std::string out(text);
  for (const Edit& e : edits) out.replace(e.from, e.to - e.from, e.with);
  return out;
}

// A leading run of removed items goes with the separators after it, any
// other item with the separator before it, and a container left with
// nothing keeps no blanks.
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

namespace {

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
// before it, so that a file laid out one item a line stays so; into an
// empty container it goes on a line of its own.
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

}  // namespace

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

std::string_view newlineOf(std::string_view text) {
  return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

}  // namespace winhook::panel
