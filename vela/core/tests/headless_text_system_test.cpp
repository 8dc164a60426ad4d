// Tests of the text system without fonts: its line layout, metrics and glyphs.

#include "vela/backend/headless_text_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vela;

namespace {

// Checks text layout that needs no font files: each character becomes a glyph with a fixed
// advance, and its id tells narrow from wide. The layout tests compare every glyph with rows of
// id, x, byte index and emoji flag through one shared helper. The metrics test gives the same
// numbers in font units, 1000 to the em, so a layout value is the metric times the font size over
// 1000. The last test asks for glyph bitmaps, which have a size but no bytes.
struct GlyphRow {
    GlyphId id;
    float x;
    std::size_t index;
    bool emoji;
};

// Both sizes are asserted before anything is indexed, so a layout with a missing run or glyph ends
// the helper instead of reading past a vector.
void expect_glyphs(const LineLayout& layout, const std::vector<GlyphRow>& rows) {
    ASSERT_EQ(layout.runs.size(), 1u);
    const auto& glyphs = layout.runs[0].glyphs;
    ASSERT_EQ(glyphs.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(glyphs[i].id, rows[i].id) << "glyph " << i;
        EXPECT_FLOAT_EQ(glyphs[i].position.x, rows[i].x) << "glyph " << i;
        EXPECT_EQ(glyphs[i].position.y, 0.0f) << "glyph " << i;
        EXPECT_EQ(glyphs[i].index, rows[i].index) << "glyph " << i;
        EXPECT_EQ(glyphs[i].is_emoji, rows[i].emoji) << "glyph " << i;
    }
}

}  // namespace

TEST(HeadlessTextSystem, LaysOutOneRunWithEmojiTwiceAsWide) {
    HeadlessTextSystem text;
    // The run covers 6 bytes, not 3 characters: one for a, four for the emoji, one for b. It asks
    // for font 1, yet the laid-out run reports font 0.
    FontRun run{6, FontId{1}};
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \x80 escape.
    auto layout = text.layout_line(
        "a\xF0\x9F\x98\x80"
        "b",
        10, {&run, 1});
    // At size 10 a narrow glyph advances 6 and an emoji 12, so the glyphs start at 0, 6 and 18 and
    // the line ends at 24. The index is the byte offset, which jumps from 1 to 5 over the emoji.
    expect_glyphs(layout, {{1, 0, 0, false}, {2, 6, 1, true}, {1, 18, 5, false}});
    EXPECT_EQ(layout.runs[0].font_id, FontId{0});
    EXPECT_FLOAT_EQ(layout.width, 24);
    EXPECT_EQ(layout.len, 6u);
    EXPECT_FLOAT_EQ(layout.font_size, 10);
    EXPECT_FLOAT_EQ(layout.ascent, 10.25f);
    EXPECT_FLOAT_EQ(layout.descent, -2.75f) << "the raw value, below the baseline";
}

// A grid's line as a text system gives it by default: the line it lays out, glyph i at i
// advances (an emoji too), as wide as the advances.
TEST(HeadlessTextSystem, AGridsLineIsTheLineWithItsGlyphsAtTheAdvance) {
    HeadlessTextSystem text;
    FontRun run{6, FontId{1}};
    auto layout = text.layout_grid_line(
        "a\xF0\x9F\x98\x80"
        "b",
        10, {&run, 1}, 7);
    // The advance of 7 replaces the font's own: the emoji takes one step like the others, giving
    // 0, 7, 14 and a width of 3 * 7 = 21.
    expect_glyphs(layout, {{1, 0, 0, false}, {2, 7, 1, true}, {1, 14, 5, false}});
    EXPECT_FLOAT_EQ(layout.width, 21);
    EXPECT_EQ(layout.len, 6u);
    EXPECT_FLOAT_EQ(layout.ascent, 10.25f);
}

TEST(HeadlessTextSystem, WalksCharactersNotBytes) {
    HeadlessTextSystem text;
    // Two-byte and three-byte characters are narrow; a stray byte counts as one character.
    auto layout = text.layout_line("\xC3\xA9\xE2\x82\xAC\xFFz", 20, {});
    // At size 20 each glyph advances 12. The characters take 2, 3, 1 and 1 bytes, so they start at
    // bytes 0, 2, 5 and 6.
    expect_glyphs(layout, {{1, 0, 0, false}, {1, 12, 2, false}, {1, 24, 5, false}, {1, 36, 6, false}});
    EXPECT_FLOAT_EQ(layout.width, 48);
    EXPECT_EQ(layout.len, 7u);
}

TEST(HeadlessTextSystem, BytesThatMakeNoCharacterCountOneEach) {
    HeadlessTextSystem text;
    // The text ends inside an emoji whose remaining bytes lie just past it in memory.
    std::string_view cut("a\xF0\x9F\x98\x80", 3);
    struct Case {
        std::string_view text;
        std::vector<GlyphRow> glyphs;
    };
    // Every rejected byte gets its own narrow glyph, so x grows by 6 and the index by 1. The cut
    // emoji yields two such glyphs after the a, not one for the whole fragment.
    for (const Case& c : {
             Case{cut, {{1, 0, 0, false}, {1, 6, 1, false}, {1, 12, 2, false}}},
             // A lead byte followed by no continuation byte.
             Case{"\xC3z", {{1, 0, 0, false}, {1, 6, 1, false}}},
             // An overlong form of U+FFFF and a value past U+10FFFF.
             Case{"\xF0\x8F\xBF\xBF",
                  {{1, 0, 0, false}, {1, 6, 1, false}, {1, 12, 2, false}, {1, 18, 3, false}}},
             Case{"\xF4\x90\x80\x80",
                  {{1, 0, 0, false}, {1, 6, 1, false}, {1, 12, 2, false}, {1, 18, 3, false}}},
         }) {
        SCOPED_TRACE(std::string(c.text));
        auto layout = text.layout_line(c.text, 10, {});
        expect_glyphs(layout, c.glyphs);
        EXPECT_EQ(layout.len, c.text.size());
    }
}

TEST(HeadlessTextSystem, AnEmptyTextHasNoRun) {
    HeadlessTextSystem text;
    // Only the runs and the width depend on the text; the ascent still follows from the font size.
    auto layout = text.layout_line("", 10, {});
    EXPECT_TRUE(layout.runs.empty());
    EXPECT_EQ(layout.width, 0);
    EXPECT_EQ(layout.len, 0u);
    EXPECT_FLOAT_EQ(layout.ascent, 10.25f);
}

TEST(HeadlessTextSystem, AnswersItsFixedMetricsForEveryFont) {
    HeadlessTextSystem text;
    auto id = text.font_id(Font{.family = "DejaVu Sans Mono"});
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, FontId{1});
    EXPECT_EQ(text.font_id(Font{.family = "anything", .weight = 700}).value(), FontId{1});

    FontMetrics m = text.font_metrics(*id);
    EXPECT_EQ(m.units_per_em, 1000u);
    EXPECT_EQ(m.ascent, 1025);
    EXPECT_EQ(m.descent, -275);
    EXPECT_EQ(m.line_gap, 0);
    EXPECT_EQ(m.underline_position, -95);
    EXPECT_EQ(m.underline_thickness, 60);
    EXPECT_EQ(m.cap_height, 698);
    EXPECT_EQ(m.x_height, 516);
    // Bounds hold an origin and then a size, not two corners.
    EXPECT_EQ(m.bounding_box, (Bounds<float>{{-260, -245}, {1501, 1364}}));

    // Glyph 2 is the wide one: 1200 units are 1.2 em, the 12 that an emoji advances at size 10.
    EXPECT_EQ(text.advance(*id, 2).value(), (Size<float>{1200, 0}));
    EXPECT_EQ(text.advance(*id, 1).value(), (Size<float>{600, 0}));
    EXPECT_EQ(text.typographic_bounds(*id, 7).value(), (Bounds<float>{{54, 0}, {392, 528}}));
    // The step from narrow to wide lies between U+FFFF and U+10000, so both sides of it are
    // tested.
    EXPECT_EQ(text.glyph_for_char(*id, U'\uFFFF'), GlyphId{1});
    EXPECT_EQ(text.glyph_for_char(*id, U'\U00010000'), GlyphId{2});
    EXPECT_EQ(text.glyph_for_char(*id, U'a'), GlyphId{1});
    EXPECT_EQ(text.text_rendering_mode(), TextRenderingMode::grayscale);
    EXPECT_TRUE(text.all_font_names().empty());
    EXPECT_TRUE(text.add_fonts({FontData::owned({1, 2, 3})}));
}

TEST(HeadlessTextSystem, GlyphsHaveNoPixels) {
    HeadlessTextSystem text;
    RenderGlyphParams params{.font_id = FontId{1}, .glyph_id = 1, .font_size = 14, .scale_factor = 2};
    EXPECT_EQ(text.glyph_raster_bounds(params).value(), Bounds<std::int32_t>{});
    // The bitmap takes its size from the bounds passed in, not from the empty raster bounds
    // reported above.
    auto bitmap = text.rasterize_glyph(params, {{1, -9}, {6, 9}});
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->size, (Size<std::int32_t>{6, 9}));
    EXPECT_TRUE(bitmap->bytes.empty());
}
