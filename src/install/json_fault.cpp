/*
 * Explains in words where and why a text is no JSON object, for a reader that only accepts or
 * refuses. lineAndColumn turns a byte offset into the line and column an editor shows. shown
 * renders one byte for a message. pastJsonString and pastJsonScalar each scan one token and report
 * the first fault through an out string, with the position first, as faultAt builds it. jsonFault
 * drives a state machine over the tokens and keeps its open brackets in an explicit vector rather
 * than by recursion.
 */
#include "install/json_fault.h"

#include <cctype>
#include <vector>

#include "text/common.h"
#include "text/json.h"

namespace winhook::panel {

// Counting stops at whichever comes first, at or the text's end, so "ab" with at 99 gives column
// 3.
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

namespace {

// These are the only blanks JSON allows between tokens; a form feed, for one, falls to the value
// or key checks and is reported there.
bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A byte as a message shows it: a quote as the string it starts, other
// printable ASCII in quotes, anything else by its value.
std::string shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // A quote opens a string value, so the message names the kind of value rather than the quote
  // byte.
  if (c == '"') return "a string";
  // 0x20 to 0x7E is printable ASCII; 0x7F and every byte of 0x80 or more falls through to the hex
  // form, e.g. 0x01 gives "the byte 0x01".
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
  // start keeps the opening quote's offset, so a string cut short is reported where it began
  // rather than at the end of the file.
  const size_t start = i++;
  for (;;) {
    if (i >= t.size()) {
      *fault =
          faultAt(t, start, "the file ends inside the string that starts here: it is cut short");
      return i;
    }
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == '"') break;
    // NUL and line breaks are tested before the general control-character check so that each gets
    // its own message.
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
        // A backslash as the last byte jumps to the end, so the next turn reports the string as
        // cut short at its opening quote.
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
        // The step skips both the backslash and the escape letter.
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
  // The result is one past the closing quote.
  return i + 1;
}

// Past the string, number or word (true, false, null) that starts at t[i];
// a fault instead when it is none JSON reads.
size_t pastJsonScalar(std::string_view t, size_t i, std::string* fault) {
  // Callers reach this only at a non-blank position before the end, so t[i] exists.
  const char c = t[i];
  if (c == '"') return pastJsonString(t, i, fault);
  if (c == '-' || isAsciiDigit(c)) {
    size_t j = i + (c == '-');
    const size_t digits = j;
    while (j < t.size() && isAsciiDigit(t[j])) ++j;
    // The integer part needs a digit and no leading zero: "01" fails by starting with '0' and
    // having two digits, and "-" alone fails with none.
    bool ok = j > digits && !(t[digits] == '0' && j - digits > 1);
    if (ok && j < t.size() && t[j] == '.') {
      const size_t frac = ++j;
      while (j < t.size() && isAsciiDigit(t[j])) ++j;
      ok = j > frac;
    }
    if (ok && j < t.size() && (t[j] == 'e' || t[j] == 'E')) {
      // A sign may follow the exponent letter, but digits must come after it: "1e+" ends with no
      // exponent digits and fails.
      if (++j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
      const size_t exponent = j;
      while (j < t.size() && isAsciiDigit(t[j])) ++j;
      ok = j > exponent;
    }
    if (!ok) *fault = faultAt(t, i, "a number JSON cannot read");
    // Every number fault is placed at the number's first character, which is column 7 in the
    // tests' "{\"a\": ..." cases.
    return j;
  }
  size_t j = i;
  while (j < t.size() && (isAsciiLetter(t[j]) || isAsciiDigit(t[j]) || t[j] == '_')) ++j;
  const std::string_view word = t.substr(i, j - i);
  if (word == "true" || word == "false" || word == "null") return j;
  // An empty word means c starts no value at all, e.g. '/' or byte 0x01.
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

}  // namespace

// Where and why text is no JSON object, for the message of a file the
// reader refused, so it needs to be exact only about the first fault. It
// walks the same grammar as the reader (the settings fuzz target holds the
// two to one verdict on every text), without recursion, so deep nesting
// costs no stack.
std::string jsonFault(std::string_view t) {
  // Each state says what the next token may be. The ...OrClose states follow an opening bracket,
  // so an empty container may close there. kKey and kValue follow a comma inside a container, or a
  // colon in the case of kValue.
  enum class Want { kTop, kValue, kValueOrClose, kKey, kKeyOrClose, kColon, kCommaOrClose, kEnd };
  // Each entry is an opening bracket's offset, used both to tell an object from an array and to
  // say where an unclosed one began.
  std::vector<size_t> open;  // where each container still open starts
  Want want = Want::kTop;
  // comma keeps the last comma's offset, so a trailing comma is reported at the comma itself and
  // not at the bracket after it.
  size_t i = 0, comma = 0;
  auto at = [&](size_t where, const std::string& why) { return faultAt(t, where, why); };
  auto inObject = [&] { return t[open.back()] == '{'; };
  // A finished value that closes the outermost container leaves only blanks allowed after it.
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
    // This runs before the state switch, so a comment is named as one wherever it stands; a lone
    // '/' goes on and is reported as out of place.
    if (c == '/' && i + 1 < t.size() && (t[i + 1] == '/' || t[i + 1] == '*'))
      return at(i, "a comment; the host reads plain JSON only, which has no comments");
    if (c == '\0') return at(i, "a NUL byte, which JSON allows nowhere in its text");
    std::string fault;
    switch (want) {
      case Want::kEnd: return at(i, shown(c) + " after the settings object has ended");
      // kTop accepts only '{' and then falls through to share the opening-bracket code with
      // values.
      case Want::kTop:
        if (c == '[') return at(i, "the settings are an array; the host reads an object, in { }");
        if (c != '{') return at(i, shown(c) + " where the settings object should start with \"{\"");
        [[fallthrough]];
      case Want::kValueOrClose:
        // The want test matters because kTop falls through to here as well; only directly after
        // '[' does ']' close an empty array.
        if (c == ']' && want == Want::kValueOrClose) {
          open.pop_back();
          ++i;
          valueEnded();
          continue;
        }
        [[fallthrough]];
      case Want::kValue:
        if (c == '{' || c == '[') {
          // The outer '{' counts as one level, so with kMaxDepth brackets already open the next
          // one is refused at its own position.
          if (open.size() >= json::kMaxDepth)
            return at(i, "nested more than " + std::to_string(json::kMaxDepth) + " levels deep");
          open.push_back(i++);
          want = c == '{' ? Want::kKeyOrClose : Want::kValueOrClose;
          continue;
        }
        // An array's ']' reached in kValue can only come right after a comma. After a colon
        // inObject() is true, so a ']' there falls to the message below instead.
        if (c == ']' && !open.empty() && !inObject())
          return at(comma, "a comma before \"]\" (JSON allows no trailing comma)");
        if (c == '}' || c == ']' || c == ',') return at(i, shown(c) + " where a value belongs");
        if (c == '\'') return at(i, "a single quote (JSON strings take double quotes)");
        i = pastJsonScalar(t, i, &fault);
        if (!fault.empty()) return fault;
        valueEnded();
        continue;
      // kKeyOrClose follows '{', so '}' closes an empty object here; in kKey, which follows a
      // comma, a '}' is a trailing comma (reported below).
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
        // The closer expected depends on the innermost open container; a closer of the other kind
        // names both the expected closer and where its opener stands.
        const char close = inObject() ? '}' : ']';
        if (c == ',') {
          comma = i++;
          // After a comma an object needs a key and an array needs a value; both states treat a
          // closing bracket as a trailing comma.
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
        // Any other byte right after a complete value means two values touch, which is reported as
        // a missing comma.
        return at(i, shown(c) + " where \",\" or \"" + std::string(1, close) +
                         "\" belongs: a comma is missing before it");
      }
    }
  }
}

}  // namespace winhook::panel
