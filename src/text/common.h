// Small text helpers shared by every unit: the clock, path base names,
// white space, UTF-8, numbers and the fixed patterns.
#ifndef WINHOOK_TEXT_COMMON_H_
#define WINHOOK_TEXT_COMMON_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace winhook {

/// The last element of a path; both "/" and "\" separate, trailing ones
/// are dropped first.
std::string_view baseName(std::string_view path);

/// Length in bytes of the white-space character starting at s[i], or 0.
/// White space is the Unicode set tab, LF, VT, FF, CR, space, U+0085,
/// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
size_t whiteSpaceAt(std::string_view s, size_t i);

/// Length of the white-space character that ends s[0, end), or 0.
size_t whiteSpaceBefore(std::string_view s, size_t end);

/// s without white space at either end.
std::string_view trimWhiteSpace(std::string_view s);

/// True for the ASCII letters A-Z and a-z.
inline bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

/// True for the ASCII digits 0-9.
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

/// c with A-Z turned into a-z.
inline char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

/// s with A-Z turned into a-z.
std::string lowerAscii(std::string_view s);

/// True when a and b are equal once A-Z are taken for a-z.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

/// True when word is one of the words in set (exact comparison).
bool isOneOf(std::string_view word, std::initializer_list<std::string_view> set);

/// True when content has a line equal to text (carriage returns ending a
/// line are ignored).
bool hasLine(std::string_view content, std::string_view text);

/// s split at runs of white space, without empty words.
std::vector<std::string_view> splitWords(std::string_view s);

/// Length of the UTF-8 sequence that starts at s[i] when it is valid (no
/// overlong forms, no surrogates, at most U+10FFFF), else 0.
size_t validUtf8At(std::string_view s, size_t i);

/// Like validUtf8At, and sets *code_point to the character it encodes when
/// the sequence is valid (left alone when not).
size_t decodeUtf8At(std::string_view s, size_t i, uint32_t* code_point);

/// s cut to its first max_code_points code points (s must be valid UTF-8).
std::string_view cutCodePoints(std::string_view s, size_t max_code_points);

/// url without a leading match of ^https?://.
std::string_view stripScheme(std::string_view url);

/// Parses an optional "+" or "-" and decimal digits (leading zeros allowed,
/// nothing else) within the signed 64-bit range; false otherwise.
bool parseInt64(std::string_view text, int64_t* out);

/// s without any space, tab, line feed, carriage return or form feed.
std::string removeBlanks(std::string_view s);

/// The value as 16 lower-case hexadecimal digits.
std::string hex64(uint64_t value);

/// Writes those 16 digits to out[0, 16), for a name made in place.
void writeHex64(uint64_t value, char* out);

/// Appends the byte as two lower-case hexadecimal digits.
void appendHexByte(std::string* out, unsigned char byte);

/// The bytes as lower-case hexadecimal digits, two for each.
std::string hexBytes(const unsigned char* bytes, size_t size);

/// The Windows extended-length form of an absolute path ("\\?\C:\..." or
/// "\\?\UNC\server\share\..."), which lifts the 260-character limit;
/// "/" becomes "\". Relative, drive-relative and already prefixed paths,
/// and those with "." or ".." elements (the form takes every element
/// literally), come back unchanged.
std::string extendedLengthPath(std::string_view path);

/// True when Windows takes the file name (one path element) for a device
/// in every folder: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9 and
/// LPT0-LPT9 (and COM or LPT with a superscript 1, 2 or 3), in any letter
/// case, whatever extension, dots or spaces follow.
bool isDeviceName(std::string_view name);

}  // namespace winhook

#endif  // WINHOOK_TEXT_COMMON_H_
