/*
 * Builds a table of terminal cases, each pairing input bytes with the state expected after the
 * last of them. screen_fixtures() starts from a literal list for text, cursor movement, erasing,
 * wide characters and colours, then appends a set and a reset case for each listed mode, and ends
 * with cases where modes or keyboard flags act on each other. The entries are filled by position
 * and lean on the defaults of Fixture and CellCheck, so the order of the fields and their default
 * values are part of what each case means.
 */
#pragma once
// Byte fixtures with the screen, cursor, attributes and mode bits they must give. The
// table test feeds each whole and one byte at a time; the differential test feeds the
// same bytes to libvterm.

#include "qv-term/vt/terminal.h"

#include <string>
#include <vector>

namespace qv::term::testing {

// A cell whose character, attribute flags and colours are checked.
struct CellCheck {
    // Counted from zero and given before the column, the reverse of the order in Fixture's cursor:
    // {3, 9, ...} is the last cell of a 4 by 10 screen.
    int line = 0;
    int column = 0;
    // Zero stands for a cell with no character, which is what erasing leaves; a written space
    // would be a different value.
    char32_t ch = 0;
    // Attributes add up as the bytes are read: in "graphic rendition" the B follows both 1 and 2
    // and expects bold | dim, and 22 then clears both for the C.
    std::uint16_t flags = 0;
    // A check that leaves the colours out still expects the defaults, as for the G after 39 in
    // "foreground colours".
    Color fg = default_foreground;
    // Comes last, so a check of the background has to spell out the foreground as well.
    Color bg = default_background;
};

// Entries are aggregates filled by position. A new field belongs at the end with a default value;
// put anywhere else, it would shift the values of the existing entries.
struct Fixture {
    // Says what the case shows; the generated mode cases build theirs from the mode number.
    std::string name;
    // A hex escape in a literal takes in as many hex digits as follow it, so a literal is split
    // where the next character is one: \x1b and 7 stand in separate pieces, because together they
    // would be read as the single value 0x1b7. No split is needed before [ or ], which are not hex
    // digits.
    std::string bytes;
    // Rows are UTF-8 without the blanks at their ends. An empty string holds the place of a blank
    // row above a later one, as in {"", "  x"}, and {} expects a blank screen. A wide character is
    // one character here although it fills two columns.
    std::vector<std::string> screen;  // the first rows of screen_text(); the rest are empty
    // Column first, then line, both from zero: after hello it is {5, 0}. Wide characters count
    // twice, so a日b ends at column 4.
    Point cursor;
    // The complete value, not just the bits of interest, so a case also fails when its bytes
    // switch some other mode. Cases that change modes write it as mode::initial with bits added or
    // removed.
    std::uint32_t modes = mode::initial;
    // Has an explicit default so that entries without cell checks can stop before it.
    std::vector<CellCheck> cells = {};
    // Many expectations depend on this small size: the eleventh character wraps, and a fifth line
    // scrolls the first one off.
    int rows = 4;
    // The tab cases that need a second stop ask for 20 columns; they have to spell out modes,
    // cells and rows to reach this field.
    int columns = 10;
    // True for the cases that expect keyboard flags to take effect. "keyboard flags refused"
    // leaves it false and expects the same kind of sequence to change nothing.
    bool kitty = false;
};

namespace fx {
// Short names that keep the cell checks readable; they are plain bits and combine with |. Being
// inline, they can be included from several sources without clashing.
inline constexpr std::uint16_t bold = cell_flag::bold;
inline constexpr std::uint16_t dim = cell_flag::dim;
inline constexpr std::uint16_t italic = cell_flag::italic;
inline constexpr std::uint16_t underline = cell_flag::underline;
inline constexpr std::uint16_t inverse = cell_flag::inverse;
inline constexpr std::uint16_t hidden = cell_flag::hidden;
// The one attribute whose short name differs from the flag's own, strikeout.
inline constexpr std::uint16_t strike = cell_flag::strikeout;
// The colours of codes 30 to 37 and 40 to 47 are 0 to 7, and those of 90 to 97 and 100 to 107 are
// 8 to 15. So 91 expects named(9), from 91 - 90 + 8.
inline Color named(std::uint16_t n) {
    return Color::from_named(n);
}
// For colours chosen by number with 38;5;n or 48;5;n, in either the semicolon or the colon form.
inline Color index(std::uint8_t i) {
    return Color::from_index(i);
}
// For colours given as three channels. The colon form may have an empty colour space before them:
// 38:2::4:5:6 and 38:2:7:8:9 both end in three plain channels.
inline Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Color::from_rgb({r, g, b});
}
}  // namespace fx

// Returns a new vector on each call, so a test may change its copy without affecting another.
inline std::vector<Fixture> screen_fixtures() {
    using namespace fx;
    std::vector<Fixture> f = {
        {"text", "hello", {"hello"}, {5, 0}},
        {"carriage return and line feed", "ab\r\ncd", {"ab", "cd"}, {2, 1}},
        {"line feed keeps the column", "ab\ncd", {"ab", "  cd"}, {4, 1}},
        {"auto-wrap", "0123456789ab", {"0123456789", "ab"}, {2, 1}},
        {"carriage return cancels the pending wrap", "0123456789\rX", {"X123456789"}, {1, 0}},
        {"output scrolls the screen", "a\r\nb\r\nc\r\nd\r\ne", {"b", "c", "d", "e"}, {1, 3}},
        {"backspace", "abc\b\bX", {"aXc"}, {2, 0}},
        {"tab", "a\tb", {"a       b"}, {9, 0}, mode::initial, {}, 4, 20},
        {"cursor position", "\x1b[2;3Hx", {"", "  x"}, {3, 1}},
        {"cursor position clamps", "\x1b[99;99Hx", {"", "", "", "         x"}, {9, 3}},
        {"erase to the end of the line", "abcdef\x1b[3D\x1b[K", {"abc"}, {3, 0}},
        {"erase to the start of the line", "abcdef\x1b[3D\x1b[1K", {"    ef"}, {3, 0}},
        {"erase below", "ab\r\ncd\x1b[1;2H\x1b[J", {"a"}, {1, 0}},
        {"erase above", "ab\r\ncd\x1b[2;1H\x1b[1J", {"", " d"}, {0, 1}},
        {"erase all keeps the cursor", "ab\x1b[2J", {}, {2, 0}},
        {"insert characters", "abcd\x1b[1;2H\x1b[2@", {"a  bcd"}, {1, 0}},
        {"delete characters", "abcdef\x1b[1;2H\x1b[2P", {"adef"}, {1, 0}},
        {"erase characters", "abcdef\x1b[1;2H\x1b[2X", {"a  def"}, {1, 0}},
        {"insert lines", "a\r\nb\r\nc\x1b[2;1H\x1b[L", {"a", "", "b", "c"}, {0, 1}},
        {"delete lines", "a\r\nb\r\nc\x1b[1;1H\x1b[M", {"b", "c"}, {0, 0}},
        {"scroll region", "\x1b[2;3r\x1b[2;1Ha\r\nb\r\nc", {"", "b", "c"}, {1, 2}},
        {"reverse index at the region's top", "\x1b[2;3r\x1b[2;1Ha\x1bMx", {"", " x", "a"}, {2, 1}},
        {"origin mode", "\x1b[2;3r\x1b[?6h\x1b[1;1Hx\x1b[9;1Hy", {"", "x", "y"}, {1, 2}},
        {"save and restore the cursor",
         "ab\x1b"
         "7\x1b[3;3Hcd\x1b"
         "8x",
         {"abx", "", "  cd"},
         {3, 0}},
        {"DEC line drawing", "\x1b(0lqk\x1b(Bx", {"┌─┐x"}, {4, 0}},
        {"erase to the end of a line written after the screen was cleared", "\x1b[2Jabcdef\x1b[1;3H\x1b[K",
         {"ab"}, {2, 0}},
        {"erase to the start of a line written after the screen was cleared", "\x1b[2Jabcdef\x1b[1;3H\x1b[1K",
         {"   def"}, {2, 0}},
        {"erase within a line written after the screen was cleared, then scroll it off",
         "\x1b[2Jabcdef\x1b[1;2H\x1b[2X\x1b[2;1Hgh\x1b[4;1H\n",
         {"gh", "", "", ""}, {0, 3}},
        {"erase with a background over a cleared line, then the default erase after it",
         "\x1b[2Jabc\x1b[44m\x1b[1;2H\x1b[K\x1b[m\x1b[1;5H\x1b[K",
         {"a"},
         {4, 0},
         mode::initial,
         {{0, 1, 0, 0, default_foreground, named(4)},
          {0, 3, 0, 0, default_foreground, named(4)},
          {0, 4, 0, 0, default_foreground, default_background},
          {0, 9, 0, 0, default_foreground, default_background}}},
        {"characters inserted on a cleared line move its text where an erase reaches it",
         "\x1b[2Jabc\x1b[1;1H\x1b[3@\x1b[1;5H\x1b[1X", {"   a c"}, {4, 0}},
        {"erase of the second half of a wide character on a cleared line",
         "\x1b[2Ja\xe6\x97\xa5" "b\x1b[1;3H\x1b[X", {"a  b"}, {2, 0}},
        {"erase from a wide character's second half to the end", "\x1b[2Ja\xe6\x97\xa5" "b\x1b[1;3H\x1b[K", {"a"},
         {2, 0}},
        {"erase past the text of a cleared line", "\x1b[2Jabcd\x1b[1;2H\x1b[6X\x1b[1;8Hz", {"a      z"}, {8, 0}},
        {"line drawing chosen and left in one write", "\x1b)0\x1b(0qx\x1b(Bqx\x1b(0", {"─│qx"}, {4, 0}},
        {"a character set named after two intermediates", "a\x1b(%5b\x1b(0q\x1b( Bq", {"ab──"}, {4, 0}},
        {"shift out to G1", "\x1b)0\x0eq\x0fq", {"─q"}, {2, 0}},
        {"wide character", "a日b", {"a日b"}, {4, 0}},
        {"wide character at the last column", "012345678日", {"012345678", "日"}, {2, 1}},
        {"wide character cut by an overwrite", "日本\x1b[1;2Hx", {" x本"}, {2, 0}},
        {"combining character", "e\xcc\x81x", {"e\xcc\x81x"}, {2, 0}},
        {"combining character on a wide one", "日\xcc\x81", {"日\xcc\x81"}, {2, 0}},
        {"combining character at a row's start",
         "\xcc\x81"
         "a",
         {"a"},
         {1, 0}},
        {"invalid UTF-8",
         "a\xff"
         "b\xe2\x82"
         "c",
         {"a\xef\xbf\xbd"
          "b\xef\xbf\xbd"
          "c"},
         {5, 0}},
        {"overlong and surrogate UTF-8",
         "\xe0\x80\xed\xa0"
         "x",
         {"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx"},
         {5, 0}},
        {"C1 controls written as characters are not shown",
         "a\xc2\x85"
         "b\xc2\x9b"
         "c",
         {"abc"},
         {3, 0}},
        {"a byte from 0x80 up ends a sequence", "\x1b[1\xc3\xa9", {"\xc3\xa9"}, {1, 0}},
        {"too many parameters drop the sequence",
         "\x1b[" + std::string(64, ';') + "7mx",
         {"x"},
         {1, 0},
         mode::initial,
         {{0, 0, 'x', 0}}},
        {"cancel inside a string",
         "\x1b]2;x\x18"
         "y",
         {"y"},
         {1, 0}},
        {"entering the alternate screen clears it",
         "\x1b[?1049hold\x1b[?1049l\x1b[?1049h",
         {},
         {0, 0},
         mode::initial | mode::alt_screen},
        {"overwriting the left half of a wide character", "日本\x1b[1;1Hx", {"x 本"}, {1, 0}},
        {"scroll down with more parameters is not a scroll", "a\x1b[1;2;3;4;5T", {"a"}, {1, 0}},
        {"alternate screen and back", "main\x1b[?1049hALT\x1b[?1049l", {"main"}, {4, 0}},
        {"alternate screen", "main\x1b[?1049hALT", {"    ALT"}, {7, 0}, mode::initial | mode::alt_screen},
        {"mode 47 keeps the alternate screen",
         "\x1b[?47hA\x1b[?47lB\x1b[?47h",
         {"A"},
         {2, 0},
         mode::initial | mode::alt_screen},
        {"mode 1047 clears it on leaving",
         "\x1b[?1047hA\x1b[?1047l\x1b[?1047h",
         {},
         {1, 0},
         mode::initial | mode::alt_screen},
        {"repeat the last character", "ab\x1b[3b", {"abbbb"}, {5, 0}},
        {"screen alignment", "\x1b#8", {"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}, {0, 0}},
        {"cancel inside a sequence", "\x1b[31\x18x", {"x"}, {1, 0}},
        {"a prefix after a separator drops the sequence", "\x1b[;?25lx", {"x"}, {1, 0}},
        {"strings that are skipped", "a\x1bP1$r\x1b\\b\x1b_apc\x1b\\c\x1b^pm\x1b\\d", {"abcd"}, {4, 0}},
        {"titles are not shown",
         "a\x1b]0;title\x07"
         "b\x1b]2;t2\x1b\\c",
         {"abc"},
         {3, 0}},
        {"insert mode", "abc\x1b[1;1H\x1b[4hX\x1b[4l", {"Xabc"}, {1, 0}},
        {"auto-wrap off", "\x1b[?7l0123456789ab", {"012345678b"}, {9, 0}},
        {"column and line absolute", "\x1b[5Gx\x1b[3dy", {"    x", "", "     y"}, {6, 2}},
        {"next and previous line", "ab\x1b[2Ecd\x1b[1Fef", {"ab", "ef", "cd"}, {2, 1}},
        {"scroll up and down", "a\r\nb\r\nc\x1b[S\x1b[2T", {"", "", "b", "c"}, {1, 2}},
        {"tab stops set and cleared", "\x1b[3g\x1b[1;4H\x1bH\r\tx", {"   x"}, {4, 0}},
        {"back tab", "\x1b[1;20H\x1b[Zx", {"                x"}, {17, 0}, mode::initial, {}, 4, 20},
        {"line feed mode", "\x1b[20ha\nb", {"a", "b"}, {1, 1}},
        {"next line, index and reverse index",
         "a\x1b"
         "Eb\x1b"
         "Dc\x1bMd",
         {"a", "b d", " c"},
         {3, 1}},
        {"backspace from the pending wrap", "0123456789\bX", {"01234567X9"}, {9, 0}},
        {"cursor up stops at the region's top", "\x1b[2;3r\x1b[3;1H\x1b[5Ax", {"", "x"}, {1, 1}},
        {"tab stops at the last column", "\t\t\t\t\tx", {"         x"}, {9, 0}},
        {"insert more than the row holds", "abcdefghij\x1b[1;3H\x1b[20@", {"ab"}, {2, 0}},
        {"delete lines inside the region",
         "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[2;1H\x1b[M",
         {"1", "3", "", "4"},
         {0, 1}},
        {"reverse index at the screen's top", "a\x1bMb", {" b", "a"}, {2, 0}},
        {"wrap at the region's bottom", "\x1b[1;2r\x1b[2;1H0123456789ab", {"0123456789", "ab"}, {2, 1}},
        {"wide characters inserted and deleted", "a日b\x1b[1;2H\x1b[@x\x1b[1;4H\x1b[P", {"ax b"}, {3, 0}},
        {"graphic rendition",
         "\x1b[1mA\x1b[2mB\x1b[22mC\x1b[3;4mD\x1b[0mE",
         {"ABCDE"},
         {5, 0},
         mode::initial,
         {{0, 0, 'A', bold},
          {0, 1, 'B', bold | dim},
          {0, 2, 'C', 0},
          {0, 3, 'D', italic | underline},
          {0, 4, 'E', 0}}},
        {"underline styles",
         "\x1b[4:2mA\x1b[4:3mB\x1b[4:4mC\x1b[4:5mD\x1b[4:0mE\x1b[21mF\x1b[24mG\x1b[4mH",
         {"ABCDEFGH"},
         {8, 0},
         mode::initial,
         {{0, 0, 'A', cell_flag::double_underline},
          {0, 1, 'B', cell_flag::curly_underline},
          {0, 2, 'C', cell_flag::dotted_underline},
          {0, 3, 'D', cell_flag::dashed_underline},
          {0, 4, 'E', 0},
          {0, 5, 'F', cell_flag::double_underline},
          {0, 6, 'G', 0},
          {0, 7, 'H', underline}}},
        {"hidden, inverse and strikeout",
         "\x1b[8mA\x1b[28mB\x1b[7;9mC\x1b[27;29mD",
         {"ABCD"},
         {4, 0},
         mode::initial,
         {{0, 0, 'A', hidden}, {0, 1, 'B', 0}, {0, 2, 'C', inverse | strike}, {0, 3, 'D', 0}}},
        {"foreground colours",
         "\x1b[31mA\x1b[38;5;200mB\x1b[38:5:201mC\x1b[38;2;1;2;3mD\x1b[38:2::4:5:6mE\x1b[38:2:7:8:9mF\x1b["
         "39mG\x1b[91mH\x1b[38:5:300mI",
         {"ABCDEFGHI"},
         {9, 0},
         mode::initial,
         {{0, 0, 'A', 0, named(1)},
          {0, 1, 'B', 0, index(200)},
          {0, 2, 'C', 0, index(201)},
          {0, 3, 'D', 0, rgb(1, 2, 3)},
          {0, 4, 'E', 0, rgb(4, 5, 6)},
          {0, 5, 'F', 0, rgb(7, 8, 9)},
          {0, 6, 'G', 0},
          {0, 7, 'H', 0, named(9)},
          {0, 8, 'I', 0, named(9)}}},  // no colour 300: unchanged
        {"background colours",
         "\x1b[42mA\x1b[48;5;17mB\x1b[48:2::1:2:3mC\x1b[49mD\x1b[101mE",
         {"ABCDE"},
         {5, 0},
         mode::initial,
         {{0, 0, 'A', 0, default_foreground, named(2)},
          {0, 1, 'B', 0, default_foreground, index(17)},
          {0, 2, 'C', 0, default_foreground, rgb(1, 2, 3)},
          {0, 3, 'D', 0},
          {0, 4, 'E', 0, default_foreground, named(9)}}},
        {"underline colour is read and left aside",
         "\x1b[58;2;1;2;3;1mA\x1b[58:5:9;3mB\x1b[59;4;32mC",
         {"ABC"},
         {3, 0},
         mode::initial,
         {{0, 0, 'A', bold}, {0, 1, 'B', bold | italic}, {0, 2, 'C', bold | italic | underline, named(2)}}},
        {"erasing takes the background colour",
         "\x1b[44m\x1b[2J\x1b[0mx",
         {"x"},
         {1, 0},
         mode::initial,
         {{0, 0, 'x', 0},
          {0, 1, 0, 0, default_foreground, named(4)},
          {3, 9, 0, 0, default_foreground, named(4)}}},
    };

    // Every bit of the mode set: set, and set then reset.
    struct ModeBit {
        // The number as it appears in the sequence, after the question mark.
        int number;
        // The bit that mode() must report for it.
        std::uint32_t bit;
    };
    // Limited to modes that leave an empty screen and the cursor at the origin, since both
    // generated cases expect that; even 1049 only switches to a blank alternate screen.
    const ModeBit bits[] = {
        {1, mode::app_cursor},          {1000, mode::mouse_report_click}, {2004, mode::bracketed_paste},
        {1006, mode::sgr_mouse},        {1003, mode::mouse_motion},       {1004, mode::focus_in_out},
        {1049, mode::alt_screen},       {1002, mode::mouse_drag},         {1005, mode::utf8_mouse},
        {1007, mode::alternate_scroll},
    };
    // Two fixtures per entry, so these ten modes give twenty.
    for (const ModeBit& b : bits) {
        const std::string n = std::to_string(b.number);
        // Adding the bit with | is right whether or not mode::initial already has it.
        f.push_back({"mode " + n + " set", "\x1b[?" + n + "h", {}, {0, 0}, mode::initial | b.bit});
        // The mode is set first so that the reset has something to undo. The bit is masked out
        // rather than the start value expected, because a mode that is on from the start must end
        // up off.
        f.push_back(
            {"mode " + n + " reset", "\x1b[?" + n + "h\x1b[?" + n + "l", {}, {0, 0}, mode::initial & ~b.bit});
    }
    // Of 1000 and 1003 only the later one remains, so the click bit must be gone. 1006 stays
    // beside it, because it chooses how reports are written and not which events are reported.
    f.push_back({"mouse tracking modes replace each other",
                 "\x1b[?1000h\x1b[?1003h\x1b[?1006h",
                 {},
                 {0, 0},
                 mode::initial | mode::mouse_motion | mode::sgr_mouse});
    // 1002 was never turned on, yet resetting it must also clear the motion bit that 1003 set.
    f.push_back({"turning any mouse tracking mode off stops the reports",
                 "\x1b[?1003h\x1b[?1002l",
                 {},
                 {0, 0},
                 mode::initial});
    // The cursor is shown from the start, so hiding it takes a bit away from the first modes.
    f.push_back({"cursor hidden", "\x1b[?25l", {}, {0, 0}, mode::initial & ~mode::show_cursor});
    // Changes the modes both ways, 1007 off and three others on, so that a reset that only cleared
    // bits, or only set them, would be caught. The expected modes are left to the default,
    // mode::initial.
    f.push_back({"a full reset returns to the first modes",
                 "\x1b[?1007l\x1b[?1;1000;2004h\x1b"
                 "c",
                 {},
                 {0, 0}});
    // Ends on exactly the first modes, the counterpart of the hidden case above.
    f.push_back({"cursor shown again", "\x1b[?25l\x1b[?25h", {}, {0, 0}, mode::initial});
    // The question mark stands once but applies to all three numbers, and each must switch its own
    // bit.
    f.push_back({"several modes in one sequence",
                 "\x1b[?1;2004;1006h",
                 {},
                 {0, 0},
                 mode::initial | mode::app_cursor | mode::bracketed_paste | mode::sgr_mouse});
    // Pushes flag 1, which mode() turns into disambiguate_esc_codes. The cells, rows and columns
    // are written out with their default values only to reach the last field, kitty.
    f.push_back({"keyboard flag 1",
                 "\x1b[>1u",
                 {},
                 {0, 0},
                 mode::initial | mode::disambiguate_esc_codes,
                 {},
                 4,
                 10,
                 true});
    // Flag 8 alone must not bring the bit of flag 1 with it, as mode() tests the two separately.
    f.push_back({"keyboard flag 8",
                 "\x1b[>8u",
                 {},
                 {0, 0},
                 mode::initial | mode::report_all_keys_as_esc,
                 {},
                 4,
                 10,
                 true});
    // The 9 is 1 + 8, so the push turns on both reported bits, and the pop must take both away
    // again.
    f.push_back({"keyboard flags popped", "\x1b[>9u\x1b[<u", {}, {0, 0}, mode::initial, {}, 4, 10, true});
    // The same push as above without the pop, but with kitty left false, so neither bit may
    // appear.
    f.push_back({"keyboard flags refused", "\x1b[>9u", {}, {0, 0}, mode::initial});
    return f;
}

}  // namespace qv::term::testing
