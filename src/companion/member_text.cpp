#include "companion/member_text.h"

#include <algorithm>

#include "text/common.h"
#include "text/json.h"

namespace winhook::panel {

namespace {

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t lineFeeds(std::string_view text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A JSON string's text between its quotes.
std::string_view body(std::string_view raw) {
  return raw.size() < 2 ? std::string_view() : raw.substr(1, raw.size() - 2);
}

}  // namespace

size_t characterStart(std::string_view text, size_t i) {
  if (i >= text.size() || !continuationByte(text[i])) return i;
  // A character is at most four bytes: its first byte is at most three
  // back, and the first byte back that is no continuation byte is the
  // only one whose character can reach i.
  for (size_t back = 1; back <= 3 && back <= i; ++back) {
    const size_t lead = i - back;
    if (continuationByte(text[lead])) continue;
    return validUtf8At(text, lead) > back ? lead : i;
  }
  return i;
}

MemberIndex::MemberIndex(std::string_view raw, bool quoted) : quoted_(quoted) {
  size_t line_feeds = 0;
  char last = '\0';
  if (quoted) {
    // Decoded a piece at a time into one buffer, which is all that is held.
    const std::string_view text = body(raw);
    std::string piece;
    for (size_t at = 0; at < text.size();) {
      marks_.push_back(Mark{size_, at, line_feeds});
      piece.clear();
      at = json::decodeStringPiece(text, at, kWindowBytes, &piece);
      size_ += piece.size();
      line_feeds += lineFeeds(piece);
      if (!piece.empty()) last = piece.back();
    }
  } else {
    // The text is the raw text; a mark stands at a character's start, so
    // that a window decoded from it walks the characters as the whole does.
    for (size_t at = 0; at < raw.size();) {
      marks_.push_back(Mark{at, at, line_feeds});
      size_t next = std::min(at + kWindowBytes, raw.size());
      next = characterStart(raw, next);
      if (next <= at) next = at + 1;
      line_feeds += lineFeeds(raw.substr(at, next - at));
      at = next;
    }
    size_ = raw.size();
    if (!raw.empty()) last = raw.back();
  }
  if (marks_.empty()) marks_.push_back(Mark{});
  lines_ = size_ == 0 ? 0 : line_feeds + 1 - (last == '\n' ? 1 : 0);
}

std::string MemberIndex::decodeFrom(std::string_view raw, const Mark& mark, size_t want) const {
  std::string out;
  if (quoted_) {
    json::decodeStringPiece(body(raw), mark.raw, want, &out);
  } else if (mark.raw < raw.size()) {
    out.assign(raw.substr(mark.raw, want));
  }
  return out;
}

bool MemberIndex::window(std::string_view raw, size_t offset, size_t length,
                         TextWindow* out) const {
  if (size_ == 0) {
    if (offset != 0) return false;
    *out = TextWindow();
    return true;
  }
  if (offset >= size_) return false;
  length = std::clamp<size_t>(length, 1, kWindowBytes);
  const Mark& mark = *std::prev(std::upper_bound(
      marks_.begin(), marks_.end(), offset, [](size_t o, const Mark& m) { return o < m.text; }));
  // From the mark before offset, a piece of at most a window apart, to a
  // character past the window's end: the work is the window's, however
  // long the member.
  const std::string text = decodeFrom(raw, mark, offset - mark.text + length + 4);
  const size_t start = characterStart(text, offset - mark.text);
  const size_t left = size_ - mark.text;
  size_t end = start + length;
  if (end >= left) {
    end = left;
  } else {
    end = characterStart(text, end);
    // A character longer than the window still makes one.
    if (end <= start) end = start + std::max<size_t>(1, validUtf8At(text, start));
    // A window that holds a line's end ends there, as lines do.
    const size_t line_end = text.rfind('\n', end - 1);
    if (line_end != std::string::npos && line_end >= start) end = line_end + 1;
  }
  out->offset = mark.text + start;
  out->end = mark.text + end;
  out->text = text.substr(start, end - start);
  out->first_line = mark.line_feeds + lineFeeds(std::string_view(text).substr(0, start)) + 1;
  const bool ends_line = out->text.back() == '\n';
  out->last_line = out->first_line + lineFeeds(out->text) - (ends_line ? 1 : 0);
  out->within_line = out->end < size_ && !ends_line;
  return true;
}

}  // namespace winhook::panel
