// Painting a terminal with DirectWrite, under Wine: a row's runs laid out as one line stand
// where each run laid out alone stood, with the same glyphs in the same faces.

#include "qv-term/paint_terminal.h"

#include "vela/app.h"
#include "vela/testing/test_app.h"
#include "vela/windows/make_windows_platform.h"

#include "../../../tests/palette_support.h"
#include "../../../tests/session_support.h"
#include "../painted_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace paint_terminal_win_test {
namespace {

using namespace qv::term;
using qv::term::testing::FakeSession;
using Painted = qv::term::testing::PaintedSession;

struct Glyph {
    std::uint32_t font = 0;
    vela::GlyphId id = 0;
    float x = 0;
    friend bool operator==(const Glyph&, const Glyph&) = default;
};

// The glyphs of a line from the byte `from` to `to`, at x from the row's start.
std::vector<Glyph> glyphs_of(const vela::ShapedLine& line, float origin, std::size_t from, std::size_t to) {
    std::vector<Glyph> out;
    for (const vela::ShapedRun& run : line.layout->runs)
        for (const vela::ShapedGlyph& glyph : run.glyphs)
            if (glyph.index >= from && glyph.index < to)
                out.push_back(Glyph{run.font_id.value, glyph.id, origin + glyph.position.x});
    return out;
}

// Bold runs apart by blanks are one line; the other faces' runs are lines of their own.
TEST(PaintTerminalWin, ARowsRunsLaidOutAsOneLineHaveTheGlyphsTheyHaveLaidOutAlone) {
    auto windows = vela::make_windows_platform(false);
    ASSERT_TRUE(windows) << windows.error().to_string();
    vela::TestApp t;
    std::shared_ptr<vela::TextSystem> text = (*windows)->text_system();
    t.set_text_system(text);
    TerminalViewOptions options;
    options.palette = qv::term::testing::distinct_palette();
    const std::vector<std::string> installed = text->all_font_names();
    for (const char* family : {"DejaVu Sans Mono", "Liberation Mono", "Courier New"})
        if (std::find(installed.begin(), installed.end(), family) != installed.end()) {
            options.font_family = std::make_shared<const std::string>(family);
            break;
        }
    ASSERT_FALSE(options.font_family->empty()) << "no monospace family under Wine";

    FakeSession fake;
    // Characters a font may join ("fi", "->", "==", "ff") inside the runs.
    fake.output(
        "drwxr-xr-x  2 \x1b[01;34mentry-fi\x1b[0m  \x1b[01;36m->lib==\x1b[0m  \x1b[01;32mx.ff\x1b[0m  "
        "\x1b[3mit\x1b[0m yz");
    PaintCache cache;
    ViewPaintState state;
    vela::WindowOptions wo;
    wo.bounds = vela::WindowBounds{vela::WindowBounds::State::windowed, vela::Bounds<float>{{0, 0}, {648, 416}}};
    auto opened = t->open_window(std::move(wo), [&](vela::Window&, vela::App& cx) {
        return cx.new_entity<Painted>(
            [&](vela::Context<Painted>&) { return Painted{&fake, options, &cache, &state}; });
    });
    ASSERT_TRUE(opened);
    t.run_until_idle();

    ASSERT_TRUE(cache.rows.entries().at(0));
    const auto& entry = *cache.rows.entries()[0];
    const std::vector<CellRun>& runs = entry.runs.text;
    ASSERT_EQ(runs.size(), 6u);
    std::vector<std::uint64_t> starts;
    for (const auto& line : entry.shaped)
        starts.push_back(line.start);
    EXPECT_EQ(starts, (std::vector<std::uint64_t>{runs[0].start, runs[1].start, runs[4].start, runs[5].start}));
    const float cw = cache.cell_width;
    (void)opened->update(t.app(), [&](vela::Window& w, vela::App&) {
        for (const CellRun& run : runs) {
            // The line the run is in: the last that starts at or before it.
            const auto* in = &entry.shaped.front();
            for (const auto& line : entry.shaped)
                if (line.start <= run.start) in = &line;
            vela::TextRun style;
            style.len = run.text.size();
            style.font = terminal_grid_font(*options.font_family, run.bold, run.italic);
            const vela::ShapedLine alone =
                w.text_shaper().shape_line(run.text, options.font_size, std::span(&style, 1), cw);
            const std::size_t from = run.start - in->start;
            EXPECT_EQ(glyphs_of(in->line, static_cast<float>(in->start) * cw, from, from + run.text.size()),
                      glyphs_of(alone, static_cast<float>(run.start) * cw, 0, run.text.size()))
                << run.text;
        }
    });
}

}  // namespace
}  // namespace paint_terminal_win_test
