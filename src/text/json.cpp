/*
 * Reads JSON just far enough to find an object's members or an array's elements as views into the
 * text, decodes JSON strings to UTF-8, and writes JSON strings and compacted values with
 * HTML-sensitive characters escaped. Each small skip function returns the position after what it
 * accepts, or kFail. skipValue drives them with an explicit stack of open brackets, so nesting is
 * bounded by kMaxDepth rather than by the call stack. parseMembers and parseArray check text with
 * skipValue before keeping views, and names are decoded as they are read. The views in Members
 * point into the caller's text, which must outlive them.
 */
#include "text/json.h"

#include <cstdint>

#include "text/common.h"

namespace winhook::json {

namespace {

// npos serves as the failure position because no real position in a view can equal it.
constexpr size_t kFail = std::string_view::npos;

// Only the four JSON white-space bytes count here; the wider Unicode set in common.h does not
// apply to JSON structure.
bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipSpace(std::string_view t, size_t i) {
  while (i < t.size() && isJsonSpace(t[i])) ++i;
  return i;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Position after the string that starts with the quote at t[i], or kFail.
// Raw bytes of any value at or above 0x20 are accepted; decoding deals with
// invalid UTF-8 later.
size_t skipString(std::string_view t, size_t i) {
  if (i >= t.size() || t[i] != '"') return kFail;
  ++i;
  while (i < t.size()) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == '"') return i + 1;
    // A raw control byte must be escaped in JSON, so meeting one makes the string invalid.
    if (c < 0x20) return kFail;
    if (c != '\\') {
      ++i;
      continue;
    }
    // A backslash as the last byte has no escape letter after it, so the string cannot be closed.
    if (i + 1 >= t.size()) return kFail;
    char e = t[i + 1];
    if (e == 'u') {
      if (i + 6 > t.size()) return kFail;
      for (size_t k = 2; k < 6; ++k)
        if (hexValue(t[i + k]) < 0) return kFail;
      i += 6;
    } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
               e == 't') {
      i += 2;
    } else {
      return kFail;
    }
  }
  // The text ended before a closing quote.
  return kFail;
}

size_t skipDigits(std::string_view t, size_t i) {
  while (i < t.size() && isAsciiDigit(t[i])) ++i;
  return i;
}

// Follows the JSON number grammar: an optional minus, then a lone 0 or digits starting at 1-9, an
// optional fraction with at least one digit, and an optional exponent with at least one digit.
// Magnitude is not checked, so 1e999 passes. After a leading 0 no more digits are taken, so in
// "01" it stops at the 1 and the caller fails on the stray digit.
size_t skipNumber(std::string_view t, size_t i) {
  if (i < t.size() && t[i] == '-') ++i;
  // A lone "-", or nothing at all, is not a number.
  if (i >= t.size()) return kFail;
  if (t[i] == '0') {
    ++i;
  } else if (isAsciiDigit(t[i])) {
    i = skipDigits(t, i);
  } else {
    return kFail;
  }
  if (i < t.size() && t[i] == '.') {
    size_t j = skipDigits(t, i + 1);
    if (j == i + 1) return kFail;
    i = j;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t j = skipDigits(t, i);
    if (j == i) return kFail;
    i = j;
  }
  return i;
}

size_t skipLiteral(std::string_view t, size_t i, std::string_view word) {
  // substr clips at the end of t, so a cut literal such as "tru" compares unequal and fails.
  return t.substr(i, word.size()) == word ? i + word.size() : kFail;
}

// Position after the scalar value at t[i], or kFail.
size_t skipScalar(std::string_view t, size_t i) {
  // Callers have checked i < t.size(). The first byte chooses the form, and anything else is tried
  // as a number, which fails on stray bytes.
  switch (t[i]) {
    case '"': return skipString(t, i);
    case 't': return skipLiteral(t, i, "true");
    case 'f': return skipLiteral(t, i, "false");
    case 'n': return skipLiteral(t, i, "null");
    default: return skipNumber(t, i);
  }
}

// Position after `"name" :` followed by white space, or kFail.
size_t skipMemberName(std::string_view t, size_t i) {
  i = skipString(t, skipSpace(t, i));
  if (i == kFail) return kFail;
  i = skipSpace(t, i);
  if (i >= t.size() || t[i] != ':') return kFail;
  return i + 1;
}

// Position after the value that starts at or after t[i] (leading white
// space skipped), or kFail. `depth` containers are already open around it.
// Nested containers are tracked on an explicit stack, not by recursion.
size_t skipValue(std::string_view t, size_t i, size_t depth) {
  // Holds one byte for each container this call opened; its size plus depth is the current nesting
  // level. For example, depth 1 with two opened here gives level 3.
  std::string open;  // '{' or '[' for each container opened here
  for (;;) {
    i = skipSpace(t, i);
    if (i >= t.size()) return kFail;
    char c = t[i];
    if (c == '{' || c == '[') {
      // Opening this container would make the level depth + open.size() + 1; past kMaxDepth the
      // text is rejected rather than walked.
      if (depth + open.size() + 1 > kMaxDepth) return kFail;
      open.push_back(c);
      i = skipSpace(t, i + 1);
      char close = c == '{' ? '}' : ']';
      // An empty container closes at once and counts as a finished value.
      if (i < t.size() && t[i] == close) {
        open.pop_back();
        ++i;
      } else {
        // Before an object's first value, its name and colon are skipped; the assignment inside
        // the condition moves i past them.
        if (c == '{' && (i = skipMemberName(t, i)) == kFail) return kFail;
        continue;  // the first element's value follows
      }
    } else {
      i = skipScalar(t, i);
      if (i == kFail) return kFail;
    }
    // A value has ended; close containers until another value is due.
    for (;;) {
      // Nothing is left open, so the value this call started is complete and i is just past it;
      // any trailing space is left for the caller.
      if (open.empty()) return i;
      i = skipSpace(t, i);
      if (i >= t.size()) return kFail;
      char top = open.back();
      if (t[i] == (top == '{' ? '}' : ']')) {
        open.pop_back();
        ++i;
        continue;
      }
      // Inside a container only a comma or the matching close bracket may follow a value, so "[1
      // 2]" fails here.
      if (t[i] != ',') return kFail;
      ++i;
      // After a comma in an object, the next member's name and colon come before its value. A
      // trailing comma, as in "[1,]", fails at the next pass's scalar or name step.
      if (top == '{' && (i = skipMemberName(t, i)) == kFail) return kFail;
      break;
    }
  }
}

// Encodes cp as UTF-8 in one to four bytes, chosen by range; for example, U+00E9 gives 0xC3 0xA9.
// In the calls shown, surrogate values are replaced before they reach it.
void appendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

// The code unit of the \uXXXX escape at raw[i], or -1 when none is there.
int32_t escapeAt(std::string_view raw, size_t i) {
  // All six bytes must lie inside raw. A cut escape or a non-hex digit gives -1, which also serves
  // as "no low surrogate follows".
  if (i + 6 > raw.size() || raw[i] != '\\' || raw[i + 1] != 'u') return -1;
  int32_t unit = 0;
  for (size_t k = 2; k < 6; ++k) {
    int h = hexValue(raw[i + k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

}  // namespace

namespace {

// The members of the object at the start of text. With whole, text must be
// that object and nothing else; without, parsing stops at the first member
// that does not end within text, keeping those before it.
bool parseMembers(std::string_view text, Members* members, bool whole) {
  // With whole, an early false can leave members already pushed; parseObject clears them.
  members->clear();
  size_t i = skipSpace(text, 0);
  // Text that starts no object gives false and no members in either mode.
  if (i >= text.size() || text[i] != '{') return false;
  i = skipSpace(text, i + 1);
  if (i < text.size() && text[i] == '}') {
    ++i;
  } else {
    for (;;) {
      size_t name_start = skipSpace(text, i);
      size_t name_end = skipString(text, name_start);
      // At a cut or malformed member, partial mode returns true and keeps the members before it;
      // whole mode fails.
      if (name_end == kFail) return !whole;
      i = skipSpace(text, name_end);
      if (i >= text.size() || text[i] != ':') return !whole;
      size_t value_start = skipSpace(text, i + 1);
      // Depth 1 counts the enclosing object, so a member's value may nest kMaxDepth - 1 levels
      // more.
      size_t value_end = skipValue(text, value_start, 1);
      if (value_end == kFail) return !whole;
      members->push_back({decodeString(text.substr(name_start, name_end - name_start)),
                          text.substr(value_start, value_end - value_start),
                          text.substr(name_start, name_end - name_start)});
      i = skipSpace(text, value_end);
      // The text ended after a value with no brace or comma: incomplete in whole mode, while a
      // head keeps what it has.
      if (i >= text.size()) return !whole;
      if (text[i] == '}') {
        ++i;
        break;
      }
      if (text[i] != ',') return !whole;
      ++i;
    }
  }
  // Anything but white space after the closing brace makes whole text invalid, and the members
  // read so far are dropped.
  if (whole && skipSpace(text, i) != text.size()) {
    members->clear();
    return false;
  }
  return true;
}

}  // namespace

bool parseObject(std::string_view text, Members* members) {
  // Clearing on failure gives the documented empty result, since whole-mode parsing can fail after
  // pushing members.
  if (parseMembers(text, members, true)) return true;
  members->clear();
  return false;
}

bool parseArray(std::string_view text, std::vector<std::string_view>* elements) {
  elements->clear();
  const size_t open = skipSpace(text, 0);
  if (open >= text.size() || text[open] != '[') return false;
  // The whole array is checked first; the walk below then meets only
  // valid elements and separators.
  const size_t end = skipValue(text, open, 0);
  if (end == kFail || skipSpace(text, end) != text.size()) return false;
  // The loop relies on the check above: a valid array ends in ']', so text[i] stays in range, and
  // each element's end is found again at depth 1 for the array.
  for (size_t i = skipSpace(text, open + 1); text[i] != ']';) {
    const size_t element_end = skipValue(text, i, 1);
    elements->push_back(text.substr(i, element_end - i));
    i = skipSpace(text, element_end);
    // Skips the comma between elements; the check above rules out a leading, doubled or trailing
    // comma.
    if (text[i] == ',') i = skipSpace(text, i + 1);
  }
  return true;
}

void parseObjectHead(std::string_view head, Members* members) {
  // The result is ignored: a head that starts no object leaves members empty, and a cut one keeps
  // the complete members before the cut.
  parseMembers(head, members, false);
}

std::string decodeString(std::string_view raw) {
  std::string out;
  // Fewer than two bytes cannot hold both quotes, so nothing is decoded. Otherwise the first and
  // last bytes are taken as the quotes without being checked.
  if (raw.size() < 2) return out;
  std::string_view body = raw.substr(1, raw.size() - 2);
  // One byte per body byte covers the common case; U+FFFD replacements for invalid bytes may grow
  // past it.
  out.reserve(body.size());
  // npos as want asks for the whole body in one piece.
  decodeStringPiece(body, 0, std::string::npos, &out);
  return out;
}

size_t decodeStringPiece(std::string_view body, size_t from, size_t want, std::string* out) {
  // This is the target size of *out, capped at npos so a huge want cannot wrap. For example, with
  // out holding 10 bytes and want 5, decoding stops once out reaches 15 bytes or more.
  const size_t stop =
      want > std::string::npos - out->size() ? std::string::npos : out->size() + want;
  size_t i = from;
  while (i < body.size() && out->size() < stop) {
    // A run of plain ASCII, the most of any text, copied at once.
    const size_t room = stop - out->size();
    // A plain run is limited to the room left, so an all-ASCII piece stops exactly at stop. A
    // multi-byte character or escape may go past it, because stop is checked only before each
    // character.
    const size_t limit = room >= body.size() - i ? body.size() : i + room;
    size_t run = i;
    while (run < limit && static_cast<unsigned char>(body[run]) < 0x80 && body[run] != '\\') ++run;
    if (run > i) {
      out->append(body, i, run - i);
      i = run;
      continue;
    }
    char c = body[i];
    if (c != '\\') {
      // A valid non-ASCII sequence is copied whole. An invalid byte becomes U+FFFD (three bytes),
      // and decoding resumes at the next byte.
      size_t len = validUtf8At(body, i);
      if (len == 0) {
        appendUtf8(out, kReplacement);
        ++i;
      } else {
        out->append(body, i, len);
        i += len;
      }
      continue;
    }
    if (i + 1 >= body.size()) return body.size();  // cannot happen in a checked string
    char e = body[i + 1];
    if (e != 'u') {
      switch (e) {
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        default: out->push_back(e); break;  // " \ /
      }
      i += 2;
      continue;
    }
    int32_t unit = escapeAt(body, i);
    if (unit < 0) return body.size();  // cannot happen in a checked string
    i += 6;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      int32_t low = escapeAt(body, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                            (static_cast<uint32_t>(low) - 0xDC00));
        i += 6;
      } else {
        // An unpaired high surrogate becomes U+FFFD, and a following escape is decoded on its own
        // in the next pass.
        appendUtf8(out, kReplacement);
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // A low surrogate without a high one before it is also replaced.
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, static_cast<uint32_t>(unit));
    }
  }
  // i always rests past a whole character or escape, so a later call can resume here.
  return i;
}

const Member* lastMember(const Members& members, std::string_view name) {
  // The last one, as the host reads a name that stands twice.
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

bool rawMember(const Members& members, std::string_view name, std::string_view* raw) {
  const Member* member = lastMember(members, name);
  if (!member) return false;
  *raw = member->raw;
  return true;
}

std::string stringMember(const Members& members, std::string_view name) {
  const Member* member = lastMember(members, name);
  // Only a value that starts with a quote is a string. A number, object, array, null, boolean or
  // missing name gives empty text, which this result alone cannot tell apart from an empty string.
  return (member && !member->raw.empty() && member->raw[0] == '"') ? decodeString(member->raw)
                                                                   : std::string();
}

namespace {

// The escape the hook writes for the HTML-sensitive characters at s[i]
// (one byte, or the three bytes of U+2028/U+2029), or empty.
std::string_view htmlEscapeAt(std::string_view s, size_t i, size_t* len) {
  *len = 1;
  // s[i] is read unchecked, so i must lie inside s. The three-byte compares stop at the end of s,
  // so a cut sequence does not match.
  switch (s[i]) {
    case '<': return "\\u003c";
    case '>': return "\\u003e";
    case '&': return "\\u0026";
    default: break;
  }
  if (s.compare(i, 3, "\xE2\x80\xA8") == 0) {
    *len = 3;
    return "\\u2028";
  }
  if (s.compare(i, 3, "\xE2\x80\xA9") == 0) {
    *len = 3;
    return "\\u2029";
  }
  return std::string_view();
}

}  // namespace

std::string stringMemberAnyCase(const Members& members, std::string_view name) {
  // Walks from the end and passes over members whose value is not a string, so {"id":"a","ID":5}
  // yields "a", whereas stringMember stops at the last name.
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (equalsIgnoringAsciiCase(it->name, name) && !it->raw.empty() && it->raw[0] == '"')
      return decodeString(it->raw);
  }
  return std::string();
}

std::string compact(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  // Tracks whether i is inside a string literal so that white space there is kept; raw must be
  // valid JSON so that quotes pair up.
  bool in_string = false;
  for (size_t i = 0; i < raw.size();) {
    char c = raw[i];
    if (!in_string && isJsonSpace(c)) {
      ++i;
      continue;
    }
    size_t len;
    // HTML-sensitive characters are escaped inside and outside strings alike; outside strings,
    // valid JSON holds none of them.
    std::string_view escape = htmlEscapeAt(raw, i, &len);
    if (!escape.empty()) {
      out.append(escape);
      i += len;
      continue;
    }
    if (in_string && c == '\\' && i + 1 < raw.size()) {
      out.append(raw, i, 2);  // keep the escape, and never end at \"
      i += 2;
      continue;
    }
    // An unescaped quote opens or closes a string.
    if (c == '"') in_string = !in_string;
    out.push_back(c);
    ++i;
  }
  return out;
}

void appendString(std::string* out, std::string_view text) {
  out->push_back('"');
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len;
    // HTML-sensitive escapes are checked first, so "<", ">" and "&" never reach the ASCII copy
    // below.
    std::string_view escape = htmlEscapeAt(text, i, &len);
    if (!escape.empty()) {
      out->append(escape);
      i += len;
      continue;
    }
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\b': out->append("\\b"); break;
      case '\f': out->append("\\f"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default:
        if (c < 0x20) {
          out->append("\\u00");
          appendHexByte(out, c);
        } else if (c < 0x80) {
          out->push_back(static_cast<char>(c));
        } else {
          len = validUtf8At(text, i);
          if (len == 0) {
            out->append("\\ufffd");
            ++i;
          } else {
            out->append(text, i, len);
            i += len;
          }
          // This skips the shared ++i because i has already moved past the bytes.
          continue;
        }
    }
    ++i;
  }
  out->push_back('"');
}

}  // namespace winhook::json
