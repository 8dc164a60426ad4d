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
