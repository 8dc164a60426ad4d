// Character classes, cell widths, trimming, word counts, cuts by code points and
// case mapping, including the final sigma and ill-formed bytes passing through.

#include "qv-base/unicode.h"
#include "qv-base/utf.h"

#include <gtest/gtest.h>

#include <string>

using namespace qv::base;

namespace {

std::string u8(std::u32string_view cps) {
    std::string out;
    for (char32_t c : cps)
        append_utf8(out, c);
    return out;
}

struct CaseRow {
    std::u32string text;
    std::u32string lower;
    std::u32string upper;
};

}  // namespace

TEST(Unicode, FullCaseMappings) {
    const CaseRow rows[] = {
        {U"Hello, World 42!", U"hello, world 42!", U"HELLO, WORLD 42!"},
        {U"straße", U"straße", U"STRASSE"},             // ß has no single capital
        {U"\u1E9E", U"ß", U"\u1E9E"},                   // capital sharp s
        {U"İstanbul", U"i\u0307stanbul", U"İSTANBUL"},  // dotted capital I keeps its dot
        {U"ıi", U"ıi", U"II"},                          // no Turkish rule
        {U"\u0149", U"\u0149", U"\u02BCN"},             // ŉ
        {U"ﬁ", U"ﬁ", U"FI"},                            // ligature
        {U"\u0390", U"\u0390", U"\u0399\u0308\u0301"},  // ΐ
        {U"\u1FB3", U"\u1FB3", U"\u0391\u0399"},        // ᾳ with ypogegrammeni
        {U"ǅ", U"ǆ", U"Ǆ"},                             // title-case digraph
        {U"ÿµ", U"ÿµ", U"Ÿ\u039C"},                     // targets outside Latin-1
        {U"Ωμέγα", U"ωμέγα", U"ΩΜΈΓΑ"},                 // Greek
        {U"\u13A0\uAB70\u13F8", U"\uAB70\uAB70\u13F8", U"\u13A0\u13A0\u13F0"},        // Cherokee
        {U"\U00010400\U00010428", U"\U00010428\U00010428", U"\U00010400\U00010400"},  // Deseret
        {U"日本語 123 ½ ٣", U"日本語 123 ½ ٣", U"日本語 123 ½ ٣"},                    // no case
        {U"", U"", U""},
    };
    for (const auto& row : rows) {
        std::string text = u8(row.text);
        EXPECT_EQ(to_lowercase(text), u8(row.lower)) << text;
        EXPECT_EQ(to_uppercase(text), u8(row.upper)) << text;
    }
}

TEST(Unicode, CapitalSigmaEndingAWordBecomesFinalSigma) {
    struct Row {
        std::u32string text;
        std::u32string lower;
    };
    const Row rows[] = {
        {U"ΟΔΟΣ", U"οδος"},          // ς: after a cased letter, nothing cased follows
        {U"ΟΔΟΣ ΣΤΟ", U"οδος στο"},  // a word's first letter stays σ
        {U"ΑΣ.", U"ας."},            // the full stop is case-ignorable, nothing cased after it
        {U"Α'Σ", U"α'ς"},            // case-ignorable characters before are skipped too
        {U"ΑΣ'Β", U"ασ'β"},          // ... and after: a cased letter follows
        {U"Σ", U"σ"},                // nothing cased before
        {U"1Σ", U"1σ"},
        {U"ΑΣΣ", U"ασς"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(to_lowercase(u8(row.text)), u8(row.lower)) << u8(row.text);
    std::string single;
    append_lowercase(single, U'Σ');
    EXPECT_EQ(single, "σ") << "a single character has no context";
}

TEST(Unicode, IllFormedBytesPassThroughCaseMapping) {
    EXPECT_EQ(to_lowercase("A\xFF"
                           "B\xE2\x82"),
              "a\xFF"
              "b\xE2\x82");
    EXPECT_EQ(to_uppercase("a\xC0\xAF"
                           "b"),
              "A\xC0\xAF"
              "B");
    EXPECT_EQ(to_lowercase("Α\xFFΣ"), "α\xFFσ") << "an ill-formed byte is no cased letter";
}

// Only A to Z change: names the system compares ignoring ASCII case keep every other
// byte, "É" and "İ" among them.
TEST(Unicode, AsciiCaseOnly) {
    EXPECT_EQ(qv::base::ascii_lowercase("ComSpec CONHOST.EXE @[`{"), "comspec conhost.exe @[`{");
    EXPECT_EQ(qv::base::ascii_lowercase("\xC3\x89t\xC3\xA9 \xC4\xB0"), "\xC3\x89t\xC3\xA9 \xC4\xB0");
    EXPECT_TRUE(qv::base::equal_ignoring_ascii_case("PathExt", "PATHEXT"));
    EXPECT_FALSE(qv::base::equal_ignoring_ascii_case("PATH", "PATHEXT"));
    EXPECT_FALSE(qv::base::equal_ignoring_ascii_case("@", "`"));
    EXPECT_FALSE(qv::base::equal_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));
}

TEST(Unicode, CharacterClasses) {
    struct Row {
        char32_t c;
        bool white, alpha, numeric, lower, upper;
    };
    const Row rows[] = {
        {U' ', true, false, false, false, false},      {U'\t', true, false, false, false, false},
        {0x0085, true, false, false, false, false},   // next line
        {0x00A0, true, false, false, false, false},   // no-break space
        {0x2028, true, false, false, false, false},   // line separator
        {0x3000, true, false, false, false, false},   // ideographic space
        {0x200B, false, false, false, false, false},  // zero width space: not White_Space
        {0x180E, false, false, false, false, false},  // Mongolian vowel separator: no longer
        {0xFEFF, false, false, false, false, false},   {U'a', false, true, false, true, false},
        {U'Q', false, true, false, false, true},       {U'ß', false, true, false, true, false},
        {U'ª', false, true, false, true, false},     // Other_Lowercase
        {U'ǅ', false, true, false, false, false},    // title case: neither
        {0x0345, false, true, false, true, false},   // combining ypogegrammeni
        {0x13A0, false, true, false, false, true},   // Cherokee
        {0x10400, false, true, false, false, true},  // Deseret
        {U'日', false, true, false, false, false},     {U'7', false, false, true, false, false},
        {0x0663, false, false, true, false, false},  // Arabic-Indic three
        {0x2167, false, true, true, false, true},    // Roman numeral eight
        {U'½', false, false, true, false, false},      {U'_', false, false, false, false, false},
        {0x10FFFF, false, false, false, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << std::uint32_t(r.c));
        EXPECT_EQ(is_white_space(r.c), r.white);
        EXPECT_EQ(is_alphabetic(r.c), r.alpha);
        EXPECT_EQ(is_numeric(r.c), r.numeric);
        EXPECT_EQ(is_alphanumeric(r.c), r.alpha || r.numeric);
        EXPECT_EQ(is_lowercase(r.c), r.lower);
        EXPECT_EQ(is_uppercase(r.c), r.upper);
    }
}

TEST(Unicode, CellWidths) {
    struct Row {
        char32_t c;
        int width;
    };
    const Row rows[] = {
        {U'a', 1},    {0x00AD, 1},                  // soft hyphen keeps its cell
        {0x00E9, 1},  {0x0301, 0},                  // combining acute accent (Mn)
        {0x20DD, 0},                                // combining enclosing circle (Me)
        {0x200B, 0},  {0x200D, 0},                  // zero width space, zero width joiner (Cf)
        {0xFE0F, 0},                                // variation selector 16
        {0x0600, 1},                                // Arabic number sign: a prepended concatenation mark
        {0x1100, 2},  {U'日', 2},    {0xFF21, 2},   // Hangul choseong, CJK, full-width A
        {0x3400, 2},  {0x2A6DF, 2},  {0x2FFFD, 2},  // default-wide blocks, assigned or not
        {0x302A, 0},                                // ideographic tone mark: wide but combining
        {0x1F600, 2}, {0x231A, 2},                  // emoji presentation: grinning face, watch
        {0x2764, 1},                                // heavy black heart: text presentation by default
        {0x2500, 1},  {0x10FFFF, 1},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(cell_width(r.c), r.width) << "U+" << std::hex << std::uint32_t(r.c);
    }
}

TEST(Unicode, TrimsWhiteSpace) {
    struct Row {
        std::string text, start, end, both;
    };
    const std::string ws = u8(U" \t\u3000\u00A0\u0085\n");
    const std::string zwsp = u8(U"\u200B");
    const Row rows[] = {
        {ws + "x y" + ws, "x y" + ws, ws + "x y", "x y"},
        {zwsp + "x" + zwsp, zwsp + "x" + zwsp, zwsp + "x" + zwsp, zwsp + "x" + zwsp},
        {ws, "", "", ""},
        {"", "", "", ""},
        {"plain", "plain", "plain", "plain"},
        // An ill-formed byte is no white space and stops the trimming.
        {" \xFF ", "\xFF ", " \xFF", "\xFF"},
        {"x\xA0", "x\xA0", "x\xA0", "x\xA0"},  // a lone continuation byte, not U+00A0
    };
    for (const auto& r : rows) {
        EXPECT_EQ(trim_white_space_start(r.text), r.start) << r.text;
        EXPECT_EQ(trim_white_space_end(r.text), r.end) << r.text;
        EXPECT_EQ(trim_white_space(r.text), r.both) << r.text;
    }
}

TEST(Unicode, WordsAreRunsOfNonWhiteSpace) {
    struct Row {
        std::string text;
        std::size_t words;
    };
    const Row rows[] = {
        {"", 0},
        {" \t\n", 0},
        {"one", 1},
        {"  two  words ", 2},
        // No-break space and ideographic space are white space too.
        {"a\u00A0b\u3000c", 3},
        {" one  two\u00A0three ", 3},
        {"na\u00EFve caf\u00E9", 2},
        // Ill-formed bytes are characters that are not white space.
        {"a \xFF\xFE b", 3},
        {"\xA0", 1},  // a lone continuation byte, not U+00A0
    };
    for (const Row& r : rows)
        EXPECT_EQ(count_words(r.text), r.words) << r.text;
}

TEST(Unicode, CountsAndCutsByCodePoints) {
    const std::string text = "a\xC3\x9F\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a ß € 😀 z
    EXPECT_EQ(count_code_points(text), 5u);
    EXPECT_EQ(count_code_points(""), 0u);
    EXPECT_EQ(count_code_points("a\xE2\x82\xFFz"), 4u) << "each ill-formed part counts once";
    const std::pair<std::size_t, std::string> cuts[] = {
        {0, ""},   {1, "a"},   {2, "a\xC3\x9F"}, {4, "a\xC3\x9F\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {5, text}, {99, text},
    };
    for (const auto& [n, want] : cuts)
        EXPECT_EQ(cut_code_points(text, n), want) << n;

    // Cutting by bytes ends between sequences.
    const std::pair<std::size_t, std::string> byte_cuts[] = {
        {0, ""},
        {1, "a"},
        {2, "a"},
        {3, "a\xC3\x9F"},
        {5, "a\xC3\x9F"},
        {6, "a\xC3\x9F\xE2\x82\xAC"},
        {9, "a\xC3\x9F\xE2\x82\xAC"},
        {11, text},
        {100, text},
    };
    for (const auto& [n, want] : byte_cuts)
        EXPECT_EQ(cut_utf8_bytes(text, n), want) << n;
    EXPECT_EQ(cut_utf8_bytes("clipboard-restore", 15), "clipboard-resto");
}
