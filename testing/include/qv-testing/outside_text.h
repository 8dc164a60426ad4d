#pragma once
// Pieces of text from outside as every road that writes outside text into a log line or a
// message must show them: the control characters, DEL, the C1 controls both as raw bytes
// (lone UTF-8 continuation bytes; 0x9b is CSI to a terminal that takes 8-bit controls)
// and as the code points U+0080 to U+009F, bytes that are not UTF-8, the line separators
// and the bidirectional controls as escapes; other text as it is. The tab, the double
// quote and the backslash are left out: some roads keep the tab, and quoted texts escape
// the other two.

#include <string>
#include <string_view>

namespace qv::testing {

struct OutsideText {
    std::string_view text;
    std::string_view shown;
    // Whether the text is UTF-8, so that it can stand where only text can, such as in the
    // arguments of a Windows program.
    bool utf8 = true;
};

inline constexpr OutsideText outside_texts[] = {
    // C0 controls.
    {std::string_view("\0", 1), "\\0"},
    {"\x01", "\\u{1}"},
    {"\x1b[2J", "\\u{1b}[2J"},
    {"\n", "\\n"},
    {"\r", "\\r"},
    {"\x0b\x0c", "\\u{b}\\u{c}"},
    {"\x1f", "\\u{1f}"},
    {"\x7f", "\\u{7f}"},
    // C1 controls as raw bytes: not UTF-8.
    {"\x80", "\\x80", false},
    {"\x85", "\\x85", false},
    {"\x9b", "\\x9b", false},
    {"\x9b" "31m", "\\x9b31m", false},
    {"\x9f", "\\x9f", false},
    // C1 controls as UTF-8.
    {"\xC2\x80", "\\u{80}"},
    {"\xC2\x85", "\\u{85}"},
    {"\xC2\x9B" "31m", "\\u{9b}31m"},
    {"\xC2\x9F", "\\u{9f}"},
    // Other bytes that are not UTF-8: each on its own.
    {"\xFF\xFE", "\\xff\\xfe", false},
    {"\xC0\x8A", "\\xc0\\x8a", false},
    {"\xED\xA0\x80", "\\xed\\xa0\\x80", false},
    {"\xE2\x80", "\\xe2\\x80", false},
    {"caf\xE9", "caf\\xe9", false},
    // The line and paragraph separators.
    {"\xE2\x80\xA8", "\\u{2028}"},
    {"\xE2\x80\xA9", "\\u{2029}"},
    // The bidirectional controls.
    {"\xD8\x9C", "\\u{61c}"},
    {"\xE2\x80\x8E\xE2\x80\x8F", "\\u{200e}\\u{200f}"},
    {"\xE2\x80\xAA", "\\u{202a}"},
    {"\xE2\x80\xAE" "gpj.exe", "\\u{202e}gpj.exe"},
    {"\xE2\x81\xA6" "x" "\xE2\x81\xA9", "\\u{2066}x\\u{2069}"},
    // Kept: text beyond ASCII, the no-break space.
    {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    // Scripts and marks that a dictation or a file name may hold: CJK, letters with
    // combining marks, right-to-left letters, emoji with a skin tone and a flag.
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE4\xB8\xAD\xE6\x96\x87", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE4\xB8\xAD\xE6\x96\x87"},
    {"e\xCC\x81 n\xCC\x83 a\xCC\x88", "e\xCC\x81 n\xCC\x83 a\xCC\x88"},
    {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"},
    {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xF0\x9F\x87\xB8\xF0\x9F\x87\xAA", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xF0\x9F\x87\xB8\xF0\x9F\x87\xAA"},
    {"\xC2\xA0", "\xC2\xA0"},
    {"C:/Users/ann", "C:/Users/ann"},
};

// The pieces that can be a program's argument on this system (no NUL; on Windows, whose
// command line is UTF-16, only UTF-8 text), in one text between "<" and ">" with a "|"
// after each, and that text as it is shown.
struct OutsideArgument {
    std::string text = "<";
    std::string shown = "<";
};

inline OutsideArgument outside_argument() {
    OutsideArgument all;
    for (const OutsideText& t : outside_texts) {
#ifdef _WIN32
        if (!t.utf8) continue;
#endif
        if (t.text.find('\0') != std::string_view::npos) continue;
        all.text.append(t.text).append("|");
        all.shown.append(t.shown).append("|");
    }
    all.text += ">";
    all.shown += ">";
    return all;
}

}  // namespace qv::testing
