/*
 * Byte-level string helpers used across the program: file names from paths, strict UTF-8 decoding,
 * Unicode white space, trimming and word splitting, integer parsing, lowercase hex output and
 * Windows path forms. The white-space functions decode through validUtf8At, and trimWhiteSpace and
 * splitWords build on whiteSpaceAt and whiteSpaceBefore, so all of them agree on which characters
 * count as blanks. Functions returning string_view point into their argument and live only as long
 * as it does.
 */
#include "text/common.h"

#include <cstddef>

namespace winhook {

namespace {

bool isSeparatorChar(char c) { return c == '/' || c == '\\'; }

unsigned char byteAt(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

}  // namespace

// Trailing separators go first, so "a/b/" gives "b", and a path of only separators such as "/"
// gives an empty view.
std::string_view baseName(std::string_view path) {
  while (!path.empty() && isSeparatorChar(path.back())) path.remove_suffix(1);
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

size_t validUtf8At(std::string_view s, size_t i) {
  uint32_t ignored;
  return decodeUtf8At(s, i, &ignored);
}

// Precondition: i < s.size(), since the first byte is read unchecked. Returns the sequence length
// 1 to 4, or 0 when invalid, and writes *code_point only on success. Example: E2 82 AC starts with
// cp = 2, then 0x82, then 0x20AC, with length 3.
size_t decodeUtf8At(std::string_view s, size_t i, uint32_t* code_point) {
  unsigned char c = byteAt(s, i);
  if (c < 0x80) {
    *code_point = c;
    return 1;
  }
  size_t len;
  uint32_t cp;
  // Lead bytes C0, C1 and F5 to FF never appear here: they could only encode overlong forms or
  // values past U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of s counts as invalid, not as partial.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char t = byteAt(s, i + k);
    if ((t & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  // Rejects overlong three-byte forms and UTF-16 surrogates; the next line does the same for
  // overlong or out-of-range four-byte forms.
  if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
  if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  *code_point = cp;
  return len;
}

// Returns the byte length of the white-space character at i, or 0. An index at or past the end
// gives 0, so loops may call it at s.size().
size_t whiteSpaceAt(std::string_view s, size_t i) {
  if (i >= s.size()) return 0;
  unsigned char c = byteAt(s, i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // Only these lead bytes begin a multi-byte white-space character, so all others are rejected
  // without decoding.
  if (c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3) return 0;
  size_t len = validUtf8At(s, i);
  if (len == 2) {
    unsigned char d = byteAt(s, i + 1);
    return (d == 0x85 || d == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  }
  if (len != 3) return 0;
  unsigned char d = byteAt(s, i + 1), e = byteAt(s, i + 2);
  if (c == 0xE1) return (d == 0x9A && e == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE3) return (d == 0x80 && e == 0x80) ? 3 : 0;  // U+3000
  if (d == 0x80) {
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF) return 3;
    return 0;
  }
  if (d == 0x81 && e == 0x9F) return 3;  // U+205F
  return 0;
}

// A length matches only when the character starting end - len is exactly len bytes long, so the
// match ends right at end.
size_t whiteSpaceBefore(std::string_view s, size_t end) {
  // White-space characters are one to three bytes long.
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    if (whiteSpaceAt(s, end - len) == len) return len;
  }
  return 0;
}

// An all-blank string gives an empty view at its end.
std::string_view trimWhiteSpace(std::string_view s) {
  size_t start = 0;
  while (size_t n = whiteSpaceAt(s, start)) start += n;
  size_t end = s.size();
  while (end > start) {
    size_t n = whiteSpaceBefore(s, end);
    if (n == 0) break;
    end -= n;
  }
  return s.substr(start, end - start);
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

bool isOneOf(std::string_view word, std::initializer_list<std::string_view> set) {
  for (std::string_view w : set)
    if (w == word) return true;
  return false;
}

// Each line is compared with trailing carriage returns removed. Content ending in a newline has a
// final empty line, so hasLine("a\n", "") is true.
bool hasLine(std::string_view content, std::string_view text) {
  std::string_view rest = content;
  for (;;) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == text) return true;
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

// Runs of white space split only once, and leading or trailing blanks yield no empty words.
std::vector<std::string_view> splitWords(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0, start = 0;
  while (i < s.size()) {
    size_t n = whiteSpaceAt(s, i);
    if (n == 0) {
      ++i;
      continue;
    }
    if (i > start) words.push_back(s.substr(start, i - start));
    i += n;
    start = i;
  }
  if (s.size() > start) words.push_back(s.substr(start));
  return words;
}

// Lead bytes are counted without validating the sequences. A limit of 0 gives an empty view for
// any non-empty s.
std::string_view cutCodePoints(std::string_view s, size_t max_code_points) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Each byte that is not a continuation byte starts a code point.
    if ((byteAt(s, i) & 0xC0) != 0x80) {
      if (count == max_code_points) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

std::string_view stripScheme(std::string_view url) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (url.substr(0, scheme.size()) == scheme) return url.substr(scheme.size());
  }
  return url;
}

// No white space is accepted, and a sign alone fails. The overflow test runs before each step, so
// value*10 - digit never leaves the int64_t range.
bool parseInt64(std::string_view text, int64_t* out) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  // Accumulate as a negative value so that INT64_MIN is reachable.
  int64_t value = 0;
  for (char c : text) {
    if (!isAsciiDigit(c)) return false;
    int digit = c - '0';
    if (value < (INT64_MIN + digit) / 10) return false;
    value = value * 10 - digit;
  }
  if (!negative) {
    // "9223372036854775808" reaches INT64_MIN here and is rejected, while the same digits with '-'
    // are accepted.
    if (value == INT64_MIN) return false;
    value = -value;
  }
  *out = value;
  return true;
}

// The one table of hexadecimal digits: every writer of them uses it.
constexpr char kHexDigits[] = "0123456789abcdef";

// Writes exactly 16 characters, most significant nibble first, and no terminator.
void writeHex64(uint64_t value, char* out) {
  for (int i = 0; i < 16; ++i) out[i] = kHexDigits[(value >> (60 - 4 * i)) & 0xF];
}

void appendHexByte(std::string* out, unsigned char byte) {
  out->push_back(kHexDigits[byte >> 4]);
  out->push_back(kHexDigits[byte & 0xF]);
}

std::string hexBytes(const unsigned char* bytes, size_t size) {
  std::string out;
  out.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) appendHexByte(&out, bytes[i]);
  return out;
}

std::string hex64(uint64_t value) {
  std::string out(16, '0');
  writeHex64(value, out.data());
  return out;
}

std::string removeBlanks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') out.push_back(c);
  }
  return out;
}

// Example: "C:/a/b" becomes "\\?\C:\a\b" and "\\srv\share" becomes "\\?\UNC\srv\share". Relative
// paths and paths already prefixed come back unchanged, forward slashes included.
std::string extendedLengthPath(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '/') c = '\\';
  if (p.rfind("\\\\?\\", 0) == 0 || p.rfind("\\\\.\\", 0) == 0) return std::string(path);
  // Every element is taken as it stands in this form: leave "." and ".." to
  // the normal rules.
  for (std::string_view element : {"\\.\\", "\\..\\"}) {
    if (p.find(element) != std::string::npos) return std::string(path);
  }
  for (std::string_view tail : {"\\.", "\\.."}) {
    if (p.size() >= tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0)
      return std::string(path);
  }
  bool drive = p.size() >= 3 && isAsciiLetter(p[0]) && p[1] == ':' && p[2] == '\\';
  if (drive) return "\\\\?\\" + p;
  bool unc = p.size() > 2 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\';
  if (unc) return "\\\\?\\UNC\\" + p.substr(2);
  return std::string(path);
}

bool isDeviceName(std::string_view name) {
  // Windows cuts the name at its first dot and drops trailing spaces before
  // it compares: "com1.txt", "NUL." and "con .log" all open the device.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string lower_stem = lowerAscii(stem);
  if (isOneOf(lower_stem, {"con", "prn", "aux", "nul", "conin$", "conout$"})) return true;
  // A COM or LPT name needs a suffix after its three letters: one ASCII digit 0 to 9, or one of
  // the three listed two-byte sequences.
  if (lower_stem.size() < 4 ||
      (lower_stem.compare(0, 3, "com") != 0 && lower_stem.compare(0, 3, "lpt") != 0))
    return false;
  std::string_view digit = std::string_view(lower_stem).substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') ||
         isOneOf(digit, {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"});
}

}  // namespace winhook
