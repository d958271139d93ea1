// Edits of a JSON text that leave every byte around them as it was: items
// taken out of an array or an object, or put in after its last one in the
// layout the text already has. The reader's views (json::Member, the
// elements of json::parseArray) give each item's place in the text.
#ifndef WINHOOK_INSTALL_JSON_EDIT_H_
#define WINHOOK_INSTALL_JSON_EDIT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/json.h"

namespace winhook::panel {

/// Where part, a view into text, starts in it.
size_t offsetIn(std::string_view text, std::string_view part);

/// One replacement of text[from, to).
struct Edit {
  size_t from, to;
  std::string with;
};

/// text with every edit made, each given by its place in text; the edits
/// must not overlap.
std::string applyEdits(std::string_view text, std::vector<Edit> edits);

/// An element of an array or a member of an object, [start, end) in the
/// text, and whether it is to be taken out.
struct Item {
  size_t start, end;
  bool removed;
};

/// The edits that take the removed items out of the container whose
/// brackets stand at open and close, so that what is left reads as if they
/// had never been there; taking out an item that insertMember or
/// insertElement put in gives back the text exactly (but for blanks that
/// stood inside a container then empty).
void removeItems(const std::vector<Item>& items, size_t open, size_t close,
                 std::vector<Edit>* edits);

/// True when any item is to be taken out.
bool anyRemoved(const std::vector<Item>& items);

/// True when there are items and every one is to be taken out.
bool allRemoved(const std::vector<Item>& items);

/// The member m of text as an item: from its name's opening quote to its
/// value's end.
Item memberItem(std::string_view text, const json::Member& m, bool removed);

/// text with member (its text, "name": value) put after the last of the
/// members of object, a view into text: after a comma and the blanks the
/// last one has before it, or into an empty object on a line of its own,
/// indented two more than the line of its "{", with newline as line end.
std::string insertMember(std::string_view text, std::string_view object,
                         const json::Members& members, std::string_view member,
                         std::string_view newline);

/// text with element put after the last of the elements of array, a view
/// into text, laid out as insertMember lays out a member.
std::string insertElement(std::string_view text, std::string_view array,
                          const std::vector<std::string_view>& elements, std::string_view element,
                          std::string_view newline);

/// The line end text uses: "\r\n" when it holds one, "\n" otherwise.
std::string_view newlineOf(std::string_view text);

}  // namespace winhook::panel

#endif  // WINHOOK_INSTALL_JSON_EDIT_H_
