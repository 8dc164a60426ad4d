#pragma once
// Text from outside (a file name, a settings value, a peer's message) made safe to show
// where a line is a record: in the log, in a report of rows, in a message that quotes it.
// Written as escapes: the C0 controls, DEL, the C1 controls (U+0085, the next line, among
// them), the line and paragraph separators U+2028 and U+2029, and the bidirectional
// controls, which reorder the text around them (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069): "\n", "\r", "\t", "\0", else "\u{1b}" with the code point in
// lower-case hex. A byte that is not part of well-formed UTF-8 is written "\x9b": a lone
// 0x9b is CSI to a terminal that takes 8-bit controls, and it has no code point to name.
// Such text can neither end its line, nor drive the terminal it is printed on, nor show
// its characters in another order. Every other character stays as it is, backslashes
// included, so that a Windows path reads as before.

#include <string>
#include <string_view>

namespace qv::base {

// Whether the character is written as an escape.
bool is_escaped_control(char32_t c);

// Whether the character shows nothing of its own: the escaped ones, the other format
// characters (the soft hyphen, the zero-width ones, the byte order mark, the interlinear
// annotation marks, the tags among them), and the private-use planes.
bool shows_nothing(char32_t c);

struct EscapeStyle {
    // A backslash also goes before each double quote and each backslash, for a text shown
    // between quotes.
    bool quotes = false;
    // Tabs are kept as they are: they break no line.
    bool keep_tabs = false;
    // Line feeds are kept too, for text of several lines such as a terminal's.
    bool keep_line_feeds = false;
    // Every character that shows nothing of its own is escaped too, for a short text that
    // must be seen as it is, such as the key of a shortcut.
    bool invisible = false;
};

void append_escaped(std::string& out, std::string_view text, EscapeStyle style = {});
std::string escape_controls(std::string_view text, EscapeStyle style = {});

// The escaped text handed over in pieces, runs of the text and escapes in turn, without
// allocating: for the fatal-signal path. `put` is called with each piece in order.
using EscapedPieceSink = void (*)(void* context, std::string_view piece);
void write_escaped(std::string_view text, EscapeStyle style, EscapedPieceSink put, void* context);

}  // namespace qv::base
