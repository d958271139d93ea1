// One member of a request's input a window at a time: a file's contents
// can run to many megabytes, and a face that shows it must neither decode
// nor send all of it to show a part.
#ifndef WINHOOK_COMPANION_MEMBER_TEXT_H_
#define WINHOOK_COMPANION_MEMBER_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace winhook::panel {

/// The most a window holds of a member's text, in bytes.
constexpr size_t kWindowBytes = size_t{64} << 10;

/// A part of a member's text: [offset, end), cut on a character's start,
/// and after a line feed where the part holds one.
struct TextWindow {
  size_t offset = 0, end = 0;
  /// The line the window starts in and the one it ends in, from 1; 0 for
  /// both in a member with no text.
  size_t first_line = 0, last_line = 0;
  bool within_line = false;  // it ends within a line that the next window goes on with
  std::string text;
};

/// A member's text as an index over its raw text (a JSON string's with
/// its quotes when quoted, else the text itself): its size and line
/// count, and where every kWindowBytes or so of it begins, in the text and
/// in the raw text, so that a window is decoded alone. It holds no view of
/// the raw text, which its caller gives again, the same bytes, each time.
class MemberIndex {
 public:
  /// Indexes raw in one pass, holding at most a window's worth decoded.
  MemberIndex(std::string_view raw, bool quoted);

  /// The text's size in bytes and its lines (a final line feed ends the
  /// last line; it starts none).
  size_t size() const { return size_; }
  size_t lines() const { return lines_; }

  /// The window of raw's text that starts at offset (moved back to the
  /// start of the character it falls in) and holds at most length bytes
  /// (at least one character, and kWindowBytes at most), cut after its
  /// last line feed when it has one and does not reach the end. False
  /// when offset is at or past the end (but for a member with no text,
  /// whose one window is empty). Its work is bounded by the window.
  bool window(std::string_view raw, size_t offset, size_t length, TextWindow* out) const;

 private:
  struct Mark {
    size_t text = 0, raw = 0;  // where a piece starts in the text and in the raw text
    size_t line_feeds = 0;     // before it
  };
  // The text from mark on, at least want bytes of it unless it ends first.
  std::string decodeFrom(std::string_view raw, const Mark& mark, size_t want) const;

  bool quoted_;
  size_t size_ = 0, lines_ = 0;
  std::vector<Mark> marks_;
};

/// Where the character that byte i of text falls in starts, as a walk
/// over text by characters meets it (a byte of no valid UTF-8 is one
/// character of its own).
size_t characterStart(std::string_view text, size_t i);

}  // namespace winhook::panel

#endif  // WINHOOK_COMPANION_MEMBER_TEXT_H_
