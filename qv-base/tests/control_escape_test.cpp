// The escapes of control characters: which characters become escapes and how, what
// becomes of bytes that are not UTF-8, the quoted, several-line and invisible styles, and
// the piecewise writer handing over the same text.

#include "qv-base/control_escape.h"
#include "qv-base/json_source.h"
#include "qv-testing/outside_text.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qv::base;

namespace {

std::string pieces_joined(std::string_view text, EscapeStyle style, std::vector<std::string>* pieces = nullptr) {
    struct Collect {
        std::string all;
        std::vector<std::string>* pieces;
    } collect{{}, pieces};
    write_escaped(
        text, style,
        [](void* context, std::string_view piece) {
            auto* c = static_cast<Collect*>(context);
            c->all.append(piece);
            if (c->pieces) c->pieces->emplace_back(piece);
        },
        &collect);
    return collect.all;
}

}  // namespace

TEST(ControlEscape, ControlsAndLineSeparatorsBecomeEscapes) {
    struct Case {
        std::string text;
        std::string shown;  // the same with bytes kept or escaped: the text is UTF-8
    };
    const Case cases[] = {
        {"", ""},
        {"plain words", "plain words"},
        {"a\nb", "a\\nb"},
        {"a\r\nb", "a\\r\\nb"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0end", 7), "nul\\0end"},
        {"\x01\x1b[2J\x1f", "\\u{1}\\u{1b}[2J\\u{1f}"},
        {"\x0b\x0c", "\\u{b}\\u{c}"},  // vertical tab and form feed end lines for some readers
        {"del\x7f", "del\\u{7f}"},
        // The C1 controls as UTF-8: next line (U+0085), CSI (U+009B), the last (U+009F).
        {"a\xC2\x85" "b", "a\\u{85}b"},
        {"\xC2\x80\xC2\x9B\xC2\x9F", "\\u{80}\\u{9b}\\u{9f}"},
        // Line and paragraph separators.
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a\\u{2028}b\\u{2029}c"},
        // Their neighbours, and other characters beyond ASCII, are kept.
        {"\xC2\xA0\xE2\x80\xA7\xE2\x80\x8D", "\xC2\xA0\xE2\x80\xA7\xE2\x80\x8D"},
        {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 \xF0\x9F\x98\x80 \xE4\xB8\xAD", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 \xF0\x9F\x98\x80 \xE4\xB8\xAD"},
        // Backslashes and quotes stay: a Windows path reads as it is.
        {"C:\\Users\\ann \"x\"", "C:\\Users\\ann \"x\""},
        // An escape's own look in the text is not doubled.
        {"\\n", "\\n"},
        // A forged record after a line break stays on the line.
        {"evil\n2026-12-17T00:00:00Z +0.000s INFO  qv_shell: forged",
         "evil\\n2026-12-17T00:00:00Z +0.000s INFO  qv_shell: forged"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_controls(c.text), c.shown) << c.text;
        EXPECT_EQ(pieces_joined(c.text, {}), c.shown) << c.text;
    }
}

// A byte that is not part of well-formed UTF-8 is escaped on its own, whatever the style.
TEST(ControlEscape, IllFormedBytesAreEscaped) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        // A lone C1 byte: CSI and next line in Latin-1, not UTF-8.
        {"a\x9b[2Jb", "a\\x9b[2Jb"},
        {"\x85", "\\x85"},
        {"\xFF\xFE", "\\xff\\xfe"},
        // Overlong forms, an encoded surrogate, a sequence cut short: each byte on its own.
        {"\xC0\x8A", "\\xc0\\x8a"},
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"x\xE2\x80", "x\\xe2\\x80"},
        // A separator cut short is no separator; the line feed after it still counts.
        {"\xE2\x80\n", "\\xe2\\x80\\n"},
        // Latin-1 text as it comes from an old file name, among UTF-8.
        {"caf\xE9 \xC3\xA9", "caf\\xe9 \xC3\xA9"},
    };
    for (const Case& c : cases) {
        for (EscapeStyle style : {EscapeStyle{}, EscapeStyle{.quotes = true, .keep_tabs = true},
                                  EscapeStyle{.invisible = true}}) {
            EXPECT_EQ(escape_controls(c.text, style), c.escaped) << c.text;
            EXPECT_EQ(pieces_joined(c.text, style), c.escaped) << c.text;
        }
    }
}

// The table of outside texts every road is held to, in every style that escapes line feeds.
TEST(ControlEscape, OutsideTextsInEveryStyle) {
    for (const qv::testing::OutsideText& t : qv::testing::outside_texts) {
        const std::string text = "<" + std::string(t.text) + ">";
        const std::string shown = "<" + std::string(t.shown) + ">";
        for (EscapeStyle style : {EscapeStyle{}, EscapeStyle{.quotes = true}, EscapeStyle{.keep_tabs = true}}) {
            EXPECT_EQ(escape_controls(text, style), shown) << t.shown;
            EXPECT_EQ(pieces_joined(text, style), shown) << t.shown;
        }
        // The JSON reader's messages that quote a text.
        EXPECT_EQ(json::msg::describe_string(text), "string \"" + shown + "\"");
        EXPECT_EQ(json::msg::unknown_variant(text, {}), "unknown variant `" + shown + "`, there are no variants");
    }
}

TEST(ControlEscape, QuotedAndSeveralLineStyles) {
    const EscapeStyle quoted{.quotes = true};
    EXPECT_EQ(escape_controls("say \"hi\"\\now\n", quoted), "say \\\"hi\\\"\\\\now\\n");
    EXPECT_EQ(escape_controls("\xC2\x9B\x9B", quoted), "\\u{9b}\\x9b");

    const EscapeStyle tabs{.keep_tabs = true};
    EXPECT_EQ(escape_controls("one\ttwo\nthree\r\x0b", tabs), "one\ttwo\\nthree\\r\\u{b}");

    const EscapeStyle lines{.keep_tabs = true, .keep_line_feeds = true};
    EXPECT_EQ(escape_controls("one\ttwo\nthree\r\n\x1b[0m\xE2\x80\xA8", lines),
              "one\ttwo\nthree\\r\n\\u{1b}[0m\\u{2028}");
    EXPECT_EQ(escape_controls("a\"b\\", lines), "a\"b\\");

    std::string out = "kept: ";
    append_escaped(out, "x\ny");
    EXPECT_EQ(out, "kept: x\\ny");
}

TEST(ControlEscape, PiecesAreRunsOfTheTextAndEscapesInTurn) {
    std::vector<std::string> pieces;
    EXPECT_EQ(pieces_joined("ab\ncd\x1b\x7f" "ef", {}, &pieces), "ab\\ncd\\u{1b}\\u{7f}ef");
    EXPECT_EQ(pieces, (std::vector<std::string>{"ab", "\\n", "cd", "\\u{1b}", "\\u{7f}", "ef"}));

    pieces.clear();
    (void)pieces_joined("nothing to escape \xE2\x80\x94", {}, &pieces);
    EXPECT_EQ(pieces, std::vector<std::string>{"nothing to escape \xE2\x80\x94"});

    pieces.clear();
    (void)pieces_joined("", {}, &pieces);
    EXPECT_TRUE(pieces.empty());
}

TEST(ControlEscape, WhichCharactersAreEscaped) {
    for (char32_t c = 0; c < 0x20; ++c)
        EXPECT_TRUE(is_escaped_control(c)) << static_cast<unsigned>(c);
    for (char32_t c = 0x7F; c <= 0x9F; ++c)
        EXPECT_TRUE(is_escaped_control(c)) << static_cast<unsigned>(c);
    // The separators and the bidirectional controls.
    for (char32_t c : {U'\u2028', U'\u2029', U'\u061C', U'\u200E', U'\u200F', U'\u202A', U'\u202B', U'\u202C',
                       U'\u202D', U'\u202E', U'\u2066', U'\u2067', U'\u2068', U'\u2069'})
        EXPECT_TRUE(is_escaped_control(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U' ', U'~', U'\u00A0', U'\u200D', U'\u2027', U'\u202F', U'\u2065', U'\u206A', U'\uFEFF',
                       U'\uE000', U'\U0001F600'})
        EXPECT_FALSE(is_escaped_control(c)) << static_cast<unsigned>(c);
}

// The invisible style escapes the rest of what shows nothing of its own as well: the other
// format characters and private use; what shows keeps showing.
TEST(ControlEscape, TheInvisibleStyle) {
    const EscapeStyle invisible{.invisible = true};
    EXPECT_EQ(escape_controls("\u00ad\u200b\u200d\u2060\ufeff\ufff9\U000e0001\U000e0041", invisible),
              "\\u{ad}\\u{200b}\\u{200d}\\u{2060}\\u{feff}\\u{fff9}\\u{e0001}\\u{e0041}");
    EXPECT_EQ(escape_controls("\ue000\U000f0000\U0010ffff", invisible), "\\u{e000}\\u{f0000}\\u{10ffff}");
    EXPECT_EQ(escape_controls("\u00e9\u00a0\u4e2d \U0001F600 \u202f", invisible), "\u00e9\u00a0\u4e2d \U0001F600 \u202f");
    for (char32_t c : {U'\u00AD', U'\u200B', U'\uFEFF', U'\uE000', U'\U000E0020', U'\u2028', U'\u202E', U'\u0001'})
        EXPECT_TRUE(shows_nothing(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'a', U'\u00A0', U'\u00E9', U'\u202F', U'\U0001F600'})
        EXPECT_FALSE(shows_nothing(c)) << static_cast<unsigned>(c);
}
