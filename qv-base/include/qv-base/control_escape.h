#pragma once
// Text from outside (a file name, a settings value, a peer's message) made safe to show
// where a line is a record: in the log, in a report of rows, in a message that quotes it.
// The C0 controls, DEL, the C1 controls (U+0085, the next line, among them) and the line
// and paragraph separators U+2028 and U+2029 are written as escapes: "\n", "\r", "\t",
// "\0", else "\u{1b}" with the code point in lower-case hex. Such text can neither end its
// line nor drive the terminal it is printed on. Every other character stays as it is,
// backslashes included, so that a Windows path reads as before.

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::base {

// Whether the character is written as an escape.
bool is_escaped_control(char32_t c);

// What becomes of a byte that is not part of well-formed UTF-8.
enum class IllFormedBytes : std::uint8_t {
    keep,    // copied as it is (the log's lines keep what they were given)
    escape,  // "\x9b": no code point, so "\u{..}" would name a character the text does not hold
};

struct EscapeStyle {
    IllFormedBytes ill_formed = IllFormedBytes::escape;
    // A backslash also goes before each double quote and each backslash, for a text shown
    // between quotes.
    bool quotes = false;
    // Tabs are kept as they are: they break no line.
    bool keep_tabs = false;
    // Line feeds are kept too, for text of several lines such as a terminal's.
    bool keep_line_feeds = false;
};

void append_escaped(std::string& out, std::string_view text, EscapeStyle style = {});
std::string escape_controls(std::string_view text, EscapeStyle style = {});

// The escaped text handed over in pieces, runs of the text and escapes in turn, without
// allocating: for the fatal-signal path. `put` is called with each piece in order.
using EscapedPieceSink = void (*)(void* context, std::string_view piece);
void write_escaped(std::string_view text, EscapeStyle style, EscapedPieceSink put, void* context);

}  // namespace qv::base
