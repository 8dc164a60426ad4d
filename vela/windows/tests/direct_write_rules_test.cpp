// Tests of the DirectWrite text system's portable rules: typography features, font
// arguments, rendering modes and run sizes.

#include "vela/windows/direct_write_rules.h"
#include "vela/windows/recovery_retry.h"
#include "vela/windows/wide_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vela;

namespace {

// Checks rule functions that work on plain values, so no DirectWrite object is created. Most tests
// walk a table of cases and attach the case's name to each check, which tells a failing row apart.
// The cluster tests first turn UTF-8 text into a table of byte offsets with byte_table, then pass
// that table with a cluster map to cluster_byte_indices. The retry test passes in its own sleep,
// which records the pauses instead of waiting. No state is carried from one test to the next.
TypographyFeature feature(std::string_view tag, std::uint32_t value) {
    return {opentype_tag(tag), value};
}

}  // namespace

// Only a value of 0 for one of the three ligature kinds changes the entry at the tail: clig 0
// appears once, as the tail's clig. Any other value tested stays in the caller's part and the tail
// still follows, so liga 2 gives both liga 2 and liga 1.
TEST(TypographyFeatures, LigatureKindsAreAlwaysAddedLastAndOnlyTurnedOffByZero) {
    struct Case {
        const char* what;
        std::vector<FontFeature> features;
        std::vector<TypographyFeature> expected;
    };
    const Case cases[] = {
        {"none", {}, {feature("liga", 1), feature("clig", 1), feature("calt", 1)}},
        {"calt off", {{"calt", 0}}, {feature("liga", 1), feature("clig", 1), feature("calt", 0)}},
        {"liga 2 is added, then liga 1",
         {{"liga", 2}},
         {feature("liga", 2), feature("liga", 1), feature("clig", 1), feature("calt", 1)}},
        {"a text under four bytes is ignored",
         {{"ab", 1}},
         {feature("liga", 1), feature("clig", 1), feature("calt", 1)}},
        {"other features in order, only the first four bytes",
         {{"ss01", 1}, {"zero", 0}, {"cv01x", 3}, {"clig", 0}},
         {feature("ss01", 1), feature("zero", 0), feature("cv01", 3), feature("liga", 1), feature("clig", 0),
          feature("calt", 1)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(typography_features(c.features), c.expected) << c.what;
    // The first character sits in the lowest byte: l is 6C, i is 69, g is 67 and a is 61, which
    // reads backwards as 0x6167696C.
    EXPECT_EQ(opentype_tag("liga"), 0x6167696Cu);
}

// Converting a NaN or an out-of-range float to int with a plain cast is undefined in C++, so these
// inputs need defined answers: 0 for NaN and the nearest int limit for the rest. In range the
// fraction is cut off, not rounded, so 700.6 gives 700.
TEST(FontMatchingArguments, WeightsSaturateAndStylesMapBothWays) {
    EXPECT_EQ(saturated_font_weight(std::nanf("")), 0);
    EXPECT_EQ(saturated_font_weight(1e10f), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type.
    EXPECT_EQ(saturated_font_weight(-1e10f), -2147483647 - 1);
    EXPECT_EQ(saturated_font_weight(700.6f), 700);
    EXPECT_EQ(saturated_font_weight(400), 400);

    // DirectWrite numbers oblique 1 and italic 2, so these values cannot be taken from the order
    // in which the styles are listed here.
    EXPECT_EQ(direct_write_style(FontStyle::normal), 0u);
    EXPECT_EQ(direct_write_style(FontStyle::italic), 2u);
    EXPECT_EQ(direct_write_style(FontStyle::oblique), 1u);
    for (auto style : {FontStyle::normal, FontStyle::italic, FontStyle::oblique})
        EXPECT_EQ(font_style_from_direct_write(direct_write_style(style)), style);
    // 7 is no DirectWrite style; an unknown number falls back to normal.
    EXPECT_EQ(font_style_from_direct_write(7), FontStyle::normal);
}

TEST(FontMatchingArguments, FamilyNamesAndTheUiFont) {
    EXPECT_EQ(ui_font_name_from(std::string("MS Shell Dlg")), "MS Shell Dlg");
    EXPECT_EQ(ui_font_name_from(std::nullopt), "Segoe UI");
    // The second argument is the UI font's name and replaces only the special system name; the two
    // calls below ignore it.
    EXPECT_EQ(matching_family_name(".SystemUIFont", "Tahoma"), "Tahoma");
    // The expected value is taken from resolve_family_alias itself, so this holds the delegation
    // in place and not the font the alias leads to.
    EXPECT_EQ(matching_family_name("monospace", "Tahoma"), std::string(resolve_family_alias("monospace")));
    EXPECT_EQ(matching_family_name("Vela Test", "Tahoma"), "Vela Test");
}

TEST(TextRenderingModes, ClearTypeOrUnreadableIsSubpixel) {
    EXPECT_EQ(rendering_mode_for_smoothing(2), TextRenderingMode::subpixel);
    // A setting that could not be read counts as ClearType, not as the plainer grayscale mode.
    EXPECT_EQ(rendering_mode_for_smoothing(std::nullopt), TextRenderingMode::subpixel);
    EXPECT_EQ(rendering_mode_for_smoothing(1), TextRenderingMode::grayscale);
}

// Near 10 neighbouring floats lie 2^-20 apart, about 0.00000095, which gives the first expected
// value. Comparing as double shows the exact step. Zero moves to the smallest subnormal, while
// infinity and NaN have no next value and stay what they are.
TEST(OddRunSizes, AreTheNextFloatUp) {
    EXPECT_EQ(double(odd_run_font_size(10.0f)), 10.000000953674316);
    EXPECT_EQ(odd_run_font_size(0.0f), std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(odd_run_font_size(std::numeric_limits<float>::infinity()),
              std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(odd_run_font_size(std::nanf(""))));
}

// A line is taken only if it is exactly one run of bytes from space to tilde, does not end in a
// blank, has 1 to 65535 characters and a finite size above 0. Breaking one condition is enough to
// refuse it, so each refused row shows what one input does.
TEST(AnalyserRoad, TakesLinesOfPrintableAsciiInOneRun) {
    // Both strings are named locals because the cases hold views of them, which must stay valid
    // until the loop ends.
    const std::string longest(65535, 'x');
    const std::string too_long(65536, 'x');
    struct Case {
        const char* name;
        std::string_view text;
        std::size_t runs;
        bool taken;
        // Rows that are not about the size leave it out and get 13, which is accepted.
        float size = 13;
    };
    const Case cases[] = {
        {"a listing line", "-rw-r--r--  1 user staff  4096 Dec 17 notes.txt", 1, true},
        {"leading blanks", "  total 48", 1, true},
        {"the first and last printable characters", " ~", 1, true},
        {"blanks only", "    ", 1, false},
        {"a trailing blank", "total 48 ", 1, false},
        {"no text", "", 1, false},
        {"two runs", "ab", 2, false},
        {"no runs", "ab", 0, false},
        {"a tab", "a\tb", 1, false},
        {"a line break", "a\nb", 1, false},
        {"a delete", "a\x7f", 1, false},
        {"a control character", "\x1b[0m", 1, false},
        {"a letter of two bytes", "na\xC3\xAFve", 1, false},
        {"a character of two units", "\xF0\x9F\x98\x80", 1, false},
        {"a size of 0", "ab", 1, false, 0},
        {"a size below 0", "ab", 1, false, -1},
        {"an endless size", "ab", 1, false, std::numeric_limits<float>::infinity()},
        {"a size that is no number", "ab", 1, false, std::numeric_limits<float>::quiet_NaN()},
        {"a tiny size", "ab", 1, true, 0.01f},
        {"as many characters as 16 bits count", std::string_view(longest), 1, true},
        {"one more", std::string_view(too_long), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(analyser_may_shape(c.text, c.runs, c.size), c.taken);
    }
}

namespace {

// Gives the starting byte of each UTF-16 unit's character, then the text's length in bytes as a
// last entry. "ab" gives 0, 1, 2.
std::vector<std::size_t> byte_table(std::string_view text) {
    std::u16string units;
    std::vector<std::size_t> table;
    utf8_to_utf16_with_offsets(text, units, table);
    return table;
}

}  // namespace

// A cluster map goes from text units to glyphs: entry i is the first glyph of unit i's cluster.
// The function turns this round and gives one byte offset for each glyph.
TEST(ClusterWalk, GlyphsCarryTheByteOfTheirClustersFirstCharacter) {
    std::vector<std::uint16_t> one_per_unit = {0, 1};
    EXPECT_EQ(cluster_byte_indices(byte_table("ab"), 0, one_per_unit, 2), (std::vector<std::size_t>{0, 1}));

    // "é", U+1F600 (two units, one cluster), "x".
    std::string text = "\xC3\xA9\xF0\x9F\x98\x80x";
    auto table = byte_table(text);
    // Both units of the surrogate pair carry byte 2, where the four-byte character starts; x
    // follows at byte 6 and the text ends at 7.
    EXPECT_EQ(table, (std::vector<std::size_t>{0, 2, 2, 6, 7}));
    // Units 1 and 2 both name glyph 1, so it gets byte 2, and x becomes glyph 2 with byte 6.
    std::vector<std::uint16_t> map = {0, 1, 1, 2};
    EXPECT_EQ(cluster_byte_indices(table, 0, map, 3), (std::vector<std::size_t>{0, 2, 6}));

    // Two glyphs of one cluster (a decomposed accent) share its byte.
    std::vector<std::uint16_t> two_glyphs = {0, 2};
    EXPECT_EQ(cluster_byte_indices(byte_table("ab"), 0, two_glyphs, 3), (std::vector<std::size_t>{0, 0, 1}));
}

TEST(ClusterWalk, RunsDrawnOutOfTextOrderMapTheirOwnBytes) {
    // U+05D0 U+05D1 " 12 " U+05D2 U+05D3, runs in drawing order at units 5, 3 and 0.
    std::string text = "\xD7\x90\xD7\x91 12 \xD7\x92\xD7\x93";
    auto table = byte_table(text);
    std::vector<std::uint16_t> three = {0, 1, 2};
    std::vector<std::uint16_t> two = {0, 1};
    // The table covers the whole text while each run's map starts again at glyph 0, so the run's
    // first unit must be added before the lookup. Units 5, 6 and 7 are a blank and two letters of
    // two bytes each, at bytes 7, 8 and 10.
    EXPECT_EQ(cluster_byte_indices(table, 5, three, 3), (std::vector<std::size_t>{7, 8, 10}));
    EXPECT_EQ(cluster_byte_indices(table, 3, two, 2), (std::vector<std::size_t>{5, 6}));
    EXPECT_EQ(cluster_byte_indices(table, 0, three, 3), (std::vector<std::size_t>{0, 2, 4}));
}

TEST(PixelShapes, ClearTypeSpreadUnpremultiplyAndBlackCoverage) {
    // Two packed three-byte pixels sit at the front of a buffer that already has room for four
    // bytes each. The fourth byte of pixel 0 lands on the 4 that starts pixel 1, so pixel 1 must
    // be read before that write.
    std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 0, 0};
    spread_cleartype_in_place(pixels, 2);
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));

    // Each colour is multiplied by 255, divided by alpha, cut to a whole number and capped at 255.
    // With alpha 128, 64 gives 127.5 and so 127, and 255 gives about 508 and so 255. Alpha 0 would
    // divide by zero, so that pixel keeps its bytes.
    std::vector<std::uint8_t> bgra = {64, 128, 255, 128, 9, 9, 9, 0, 10, 20, 30, 255};
    unpremultiply_bgra(bgra);
    EXPECT_EQ(bgra, (std::vector<std::uint8_t>{127, 255, 255, 128, 9, 9, 9, 0, 10, 20, 30, 255}));

    // Coverage becomes the alpha byte; the three colour bytes are 0.
    std::vector<std::uint8_t> coverage = {7, 255};
    EXPECT_EQ(coverage_as_black_bgra(coverage), (std::vector<std::uint8_t>{0, 0, 0, 7, 0, 0, 0, 255}));
}

TEST(RecoveryRetry, PausesBetweenAttemptsAndKeepsTheLastError) {
    std::vector<int> pauses;
    RecoverySleep sleep = [&](std::chrono::milliseconds pause) { pauses.push_back(int(pause.count())); };
    int calls = 0;
    auto failing =
        retry_recovery<int>(recovery_attempts, "Recreating GPU state for DirectWrite", sleep,
                            [&]() -> Result<int> { return fail("attempt " + std::to_string(calls++)); });
    ASSERT_FALSE(failing);
    // The attempts count from 0, so a last error of "attempt 4" means five calls. Only four pauses
    // are recorded, because nothing is left to wait for after the last failure.
    EXPECT_EQ(failing.error().to_string(), "Recreating GPU state for DirectWrite: attempt 4");
    EXPECT_EQ(pauses, (std::vector<int>{110, 120, 130, 140}));

    pauses.clear();
    calls = 0;
    auto third = retry_recovery<int>(recovery_attempts, "x", sleep, [&]() -> Result<int> {
        // Two failures cost two pauses; the success on the third call returns at once and leaves
        // the remaining attempts unused.
        if (++calls < 3) return fail("not yet");
        return 42;
    });
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, 42);
    EXPECT_EQ(pauses, (std::vector<int>{110, 120}));
}

// The arrays are checked in the order indices, advances, offsets, cluster map, and the first one
// missing decides the message. A run of length 0 passes without a cluster map.
TEST(GlyphRunArrays, TheFirstMissingArrayIsNamed) {
    struct Case {
        bool indices, advances, offsets;
        std::size_t length;
        bool cluster_map;
        std::optional<std::string_view> expected;
    };
    const Case cases[] = {
        {true, true, true, 2, true, std::nullopt},
        {true, true, true, 0, false, std::nullopt},
        {false, false, false, 2, false, "DirectWrite returned a null glyph indices array"},
        {true, false, false, 2, false, "DirectWrite returned a null glyph advances array"},
        {true, true, false, 2, false, "DirectWrite returned a null glyph offsets array"},
        {true, true, true, 2, false, "DirectWrite returned a null cluster map"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(missing_glyph_run_array(c.indices, c.advances, c.offsets, c.length, c.cluster_map),
                  c.expected);
}
