// Text from the exchange directory on a terminal: every character shown as
// something a person can read, nothing that the terminal would act on, and
// lines wrapped to the screen's width so that nothing is cut unseen.
#ifndef WINHOOK_COMPANION_SCREEN_H_
#define WINHOOK_COMPANION_SCREEN_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace winhook::panel {

/// How a mark starts and ends: reverse video, which no typed text can take
/// on, since no byte of the input reaches the terminal as it is.
constexpr std::string_view kMarkOn = "\x1b[7m";
constexpr std::string_view kMarkOff = "\x1b[27m";

/// Appends text to *lines wrapped at width columns. The first line starts
/// with first_indent, the others with indent (both plain ASCII). Controls
/// (C0, DEL, C1) show as marks ("ESC", "CR", "<U+009B>"), bidirectional
/// and invisible characters and code points assigned nothing (U+0378,
/// the noncharacter U+FFFE) as "<U+202E>"-style marks, invalid UTF-8 as
/// U+FFFD; a run of 8 or more spaces or tabs as one mark with its length
/// ("160 spaces", "12 TABs"); a line feed shows as a "LF" mark and the
/// text goes on on the next line. Every mark is closed on the line it
/// opens.
void wrapText(std::string_view text, size_t width, std::string_view first_indent,
              std::string_view indent, std::vector<std::string>* lines);

/// Where each line that wrapText makes of text begins, as byte offsets
/// (the first is 0), for indents of the given widths: a long text can be
/// laid out a window at a time (layoutLine) without wrapping all of it.
std::vector<size_t> wrapStarts(std::string_view text, size_t width, size_t first_indent,
                               size_t indent);

/// The line wrapText makes of text[from, to) (one element of wrapStarts to
/// the next), after indent.
std::string layoutLine(std::string_view text, size_t from, size_t to, std::string_view indent);

/// The columns a line from wrapText takes on the screen.
size_t shownWidth(std::string_view line);

/// text with every character shown as wrapText shows it, on one line (a
/// line feed is an "LF" mark): for text printed without wrapping.
std::string markedText(std::string_view text);

/// A line from wrapText cut to width columns, with a marked ">" in the last
/// column when anything was cut; unchanged when it fits.
std::string clipLine(std::string_view line, size_t width);

}  // namespace winhook::panel

#endif  // WINHOOK_COMPANION_SCREEN_H_
