// The JSON reader and writer the hook needs: an object's members kept as
// their raw text, string decoding that never fails on bad UTF-8, a compact
// re-writer for the tool input, and string escaping for the records we
// write. The reader is iterative so that deep nesting cannot exhaust the
// stack.
#ifndef WINHOOK_TEXT_JSON_H_
#define WINHOOK_TEXT_JSON_H_

#include <string>
#include <string_view>
#include <vector>

namespace winhook::json {

/// Arrays and objects nested deeper than this make a text unparsable.
constexpr size_t kMaxDepth = 10000;

/// One member of an object: its decoded name, its value's raw text and its
/// name's raw text (quotes included); both views point into the parsed text.
struct Member {
  std::string name;
  std::string_view raw;
  std::string_view key;
};

/// The members of an object, in the order they stand in the text.
using Members = std::vector<Member>;

/// Parses text as exactly one JSON object, JSON white space around it
/// allowed; fills *members and gives true, or gives false.
bool parseObject(std::string_view text, Members* members);

/// Parses text as exactly one JSON array, JSON white space around it
/// allowed; fills *elements with each element's raw text (views into text)
/// and gives true, or gives false.
bool parseArray(std::string_view text, std::vector<std::string_view>* elements);

/// The members at the start of head, the first part of an object's text:
/// those that end within head, in order (none when head starts no object).
void parseObjectHead(std::string_view head, Members* members);

/// Decodes a raw JSON string (with its quotes) to UTF-8: escapes resolved,
/// invalid bytes and unpaired surrogate escapes turned into U+FFFD.
std::string decodeString(std::string_view raw);

/// Decodes body, a checked JSON string's text between its quotes, as
/// decodeString does, from body[from] (the start of a character or an
/// escape) a character at a time until *out has grown by want bytes or
/// more or the body ends; gives where it stopped in body, always between
/// two characters, so that a long string can be decoded a piece at a time.
size_t decodeStringPiece(std::string_view body, size_t from, size_t want, std::string* out);

/// The last member called name, or nullptr when there is none.
const Member* lastMember(const Members& members, std::string_view name);

/// The raw text of the last member called name; false when there is none.
bool rawMember(const Members& members, std::string_view name, std::string_view* raw);

/// The last member called name when its value is a string, decoded; empty
/// text otherwise.
std::string stringMember(const Members& members, std::string_view name);

/// Like stringMember, but the name is matched without regard to ASCII case
/// and the last such member that holds a string counts.
std::string stringMemberAnyCase(const Members& members, std::string_view name);

/// raw (valid JSON) without white space outside strings, with "<", ">",
/// "&", U+2028 and U+2029 escaped; every other byte unchanged.
std::string compact(std::string_view raw);

/// Appends text as a JSON string with the hook's escapes (HTML-safe, with
/// invalid UTF-8 bytes written as \ufffd).
void appendString(std::string* out, std::string_view text);

}  // namespace winhook::json

#endif  // WINHOOK_TEXT_JSON_H_
