// The text shaper's choice of font for each run: the run's family, the UI font, and a font
// that exists when neither is found.

#include "vela/backend/headless_text_system.h"
#include "vela/log_capture.h"
#include "vela/text_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace vela;

namespace {

// Knows the families it is given, with ids in that order; the system lists them in the
// order given too. Every line layout names the font ids of its runs.
class FamiliesTextSystem final : public HeadlessTextSystem {
  public:
    explicit FamiliesTextSystem(std::vector<std::string> families) : families_(std::move(families)) {}
    std::vector<std::string> listed = {};
    std::vector<std::vector<FontId>> laid_out;

    std::vector<std::string> all_font_names() override { return listed.empty() ? families_ : listed; }
    Result<FontId> font_id(const Font& font) override {
        for (std::size_t i = 0; i < families_.size(); ++i)
            if (families_[i] == font.family) return FontId{std::uint32_t(i)};
        return fail("Failed to select font: " + font.family);
    }
    LineLayout layout_line(std::string_view text, float font_size, std::span<const FontRun> runs) override {
        std::vector<FontId> ids;
        for (const FontRun& run : runs)
            ids.push_back(run.font_id);
        laid_out.push_back(std::move(ids));
        return HeadlessTextSystem::layout_line(text, font_size, runs);
    }

  private:
    std::vector<std::string> families_;
};

TextRun run_of(std::string family, std::size_t len) {
    TextRun run;
    run.len = len;
    run.font = Font{std::move(family)};
    return run;
}

}  // namespace

TEST(TextShaper, EachRunTakesItsFamilyElseTheUiFontElseAFontThatExists) {
    struct Case {
        const char* name;
        std::vector<std::string> families;  // what the system knows, ids in this order
        std::vector<std::string> listed;    // what it lists, when not the same
        std::string family;
        FontId expected;
    };
    const Case cases[] = {
        {"its own family", {"Sans", ".SystemUIFont", "Mono"}, {}, "Mono", FontId{2}},
        {"the UI font", {"Sans", ".SystemUIFont"}, {}, "Missing", FontId{1}},
        {"the first listed family that resolves", {"Sans", "Mono"}, {"Gone", "Mono", "Sans"}, "Missing", FontId{1}},
        {"UI text without the UI font", {"Sans", "Mono"}, {}, ".SystemUIFont", FontId{0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto system = std::make_shared<FamiliesTextSystem>(c.families);
        system->listed = c.listed;
        TextShaper shaper(system);
        ScopedLogCapture log;
        TextRun run = run_of(c.family, 5);
        auto line = shaper.shape_line("hello", 12, {&run, 1});
        ASSERT_EQ(system->laid_out.size(), 1u);
        EXPECT_EQ(system->laid_out[0], std::vector<FontId>{c.expected});
        ASSERT_TRUE(line.layout);
        EXPECT_EQ(line.layout->len, 5u);
    }
}

// The first text a window shapes may come before any font was loaded: it still gets a
// font that exists, and the text with no runs too, with one warning.
TEST(TextShaper, WithoutTheUiFontTheFirstLineAlreadyHasAFontThatExists) {
    auto system = std::make_shared<FamiliesTextSystem>(std::vector<std::string>{"Symbols", "Sans"});
    system->listed = {"Missing", "Sans", "Symbols"};
    TextShaper shaper(system);
    ScopedLogCapture log;
    TextRun ui = run_of(".SystemUIFont", 4);
    shaper.shape_line("Tabs", 14, {&ui, 1});
    shaper.shape_line("none", 14, {});
    TextRun bold = run_of(".SystemUIFont", 4);
    bold.font.weight = 700;
    shaper.shape_line("Bold", 14, {&bold, 1});
    EXPECT_EQ(system->laid_out,
              (std::vector<std::vector<FontId>>{{FontId{1}}, {FontId{1}}, {FontId{1}}}));
    auto records = log.take();
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const auto& r) {
                                return r.level == LogLevel::warn &&
                                       r.message == "The UI font cannot be found; text falls back to Sans.";
                            }),
              1);
}

// A line at a forced advance is asked of the text system as a grid's line. By default a
// system gives the line it lays out with glyph i at i advances, the rest as laid out.
TEST(TextShaper, ALineAtAForcedAdvanceIsAskedAsAGridsLine) {
    class GridRecording final : public HeadlessTextSystem {
      public:
        std::vector<std::string> calls;
        LineLayout layout_line(std::string_view text, float font_size, std::span<const FontRun> runs) override {
            calls.push_back("line " + std::string(text));
            LineLayout line = HeadlessTextSystem::layout_line(text, font_size, runs);
            for (ShapedRun& run : line.runs)
                for (ShapedGlyph& glyph : run.glyphs)
                    glyph.position.y = 2;  // as a font's nudge off the baseline
            return line;
        }
        LineLayout layout_grid_line(std::string_view text, float font_size, std::span<const FontRun> runs,
                                    float advance) override {
            calls.push_back("grid " + std::string(text) + " at " + std::to_string(int(advance)));
            return TextSystem::layout_grid_line(text, font_size, runs, advance);
        }
    };
    auto system = std::make_shared<GridRecording>();
    TextShaper shaper(system);
    TextRun run;
    run.len = 3;
    auto grid = shaper.shape_line("abc", 12, {&run, 1}, 9.0f);
    EXPECT_EQ(system->calls, (std::vector<std::string>{"grid abc at 9", "line abc"}));
    ASSERT_TRUE(grid.layout);
    std::vector<Point<float>> positions;
    for (const ShapedRun& r : grid.layout->runs)
        for (const ShapedGlyph& glyph : r.glyphs)
            positions.push_back(glyph.position);
    EXPECT_EQ(positions, (std::vector<Point<float>>{{0, 2}, {9, 2}, {18, 2}}));
    EXPECT_EQ(grid.width(), 27);

    system->calls.clear();
    (void)shaper.shape_line("abd", 12, {&run, 1});
    EXPECT_EQ(system->calls, std::vector<std::string>{"line abd"});
}
