// Painting a terminal in a headless window, read back from the scene: cell and grid size
// at scale 1 and 1.5, backgrounds, runs and the cursor, box drawing tiling a row, the row
// cache across frames, a row's runs laid out as one line or alone, the scroll thumb,
// selections, hovered links, the cursor on a wide character, the first paint and marked
// text.

#include "qv-term/paint_terminal.h"

#include "qv-base/log_capture.h"

#include "vela/app.h"
#include "vela/canvas.h"
#include "vela/headless/headless_window.h"
#include "vela/scene.h"
#include "vela/testing/test_app.h"
#include "vela/testing/test_text_system.h"

#include "../../tests/palette_support.h"
#include "../../tests/session_support.h"
#include "painted_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace qv::term;
using qv::term::testing::FakeSession;
using Painted = qv::term::testing::PaintedSession;

struct PaintFixture : ::testing::Test {
    void open(vela::Size<float> size, float scale = 1) {
        options.palette = qv::term::testing::distinct_palette();
        vela::WindowOptions wo;
        wo.bounds =
            vela::WindowBounds{vela::WindowBounds::State::windowed, vela::Bounds<float>{{0, 0}, size}};
        auto opened = t->open_window(std::move(wo), [&](vela::Window&, vela::App& cx) {
            return cx.new_entity<Painted>([&](vela::Context<Painted>&) {
                return Painted{&fake, options, &cache, &state};
            });
        });
        ASSERT_TRUE(opened);
        window = *opened;
        if (scale != 1) t.set_window_scale(window, scale);
        t.run_until_idle();
    }
    // Draws a new frame.
    void frame() {
        t.update([&](vela::App& cx) {
            (void)window.update(cx, [](vela::Window& w, vela::App&) { w.refresh(); });
        });
    }
    const vela::Scene& scene() { return *t.window(window)->last_scene(); }
    std::vector<vela::Quad> quads_in(vela::Hsla color) {
        std::vector<vela::Quad> out;
        for (const auto& q : scene().quads)
            if (q.background.solid == color) out.push_back(q);
        return out;
    }

    vela::TestApp t;
    FakeSession fake;
    TerminalViewOptions options;
    PaintCache cache;
    ViewPaintState state;
    vela::AnyWindowHandle window;
};

TEST_F(PaintFixture, CellsAtThirteenPixelsAndTheGridThatFits) {
    open({648, 416});
    EXPECT_EQ(cache.cell_width, 8);
    EXPECT_EQ(cache.cell_height, 17);
    EXPECT_EQ(fake->pty_size(), (GridSize{80, 24, 8, 17}));
    EXPECT_EQ(cache.layout.origin_x, 4);
    EXPECT_EQ(cache.layout.rows, 24u);
}

TEST_F(PaintFixture, AtScaleOneAndAHalfCellsAreWholeDevicePixels) {
    open({648, 416}, 1.5f);
    EXPECT_FLOAT_EQ(cache.cell_width * 1.5f, 12);
    EXPECT_FLOAT_EQ(cache.cell_height * 1.5f, 25);
    EXPECT_EQ(fake->pty_size().cell_width, 12);
    EXPECT_EQ(fake->pty_size().cell_height, 25);
}

TEST_F(PaintFixture, AViewTooSmallForACellIsOneByOne) {
    open({6, 6});
    EXPECT_EQ(fake->pty_size().columns, 2);  // the session keeps at least two columns
    EXPECT_EQ(fake->pty_size().rows, 1);
    EXPECT_EQ(cache.layout.rows, 1u);
}

TEST_F(PaintFixture, BackgroundsRunsAndTheCursor) {
    fake.output("\x1b[41mab\x1b[0m");
    state.focused = true;
    open({648, 416});
    const auto& quads = scene().quads;
    ASSERT_GE(quads.size(), 3u);
    EXPECT_EQ(quads[0].background.solid, to_hsla(options.palette[17]));  // the whole view first
    EXPECT_EQ(quads[0].bounds.size.width, 648);
    auto red = quads_in(to_hsla(options.palette[1]));
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(red[0].bounds.origin.x, 4);
    EXPECT_EQ(red[0].bounds.size.width, 16);
    auto cursor = quads_in(to_hsla(options.palette[18]));
    ASSERT_EQ(cursor.size(), 1u);  // focused: a filled block
    EXPECT_EQ(cursor[0].bounds.origin.x, 4 + 16);

    state.focused = false;
    frame();
    bool outlined = false;
    for (const auto& q : scene().quads)
        if (q.border_color == to_hsla(options.palette[18]) && q.border_widths.top == 1) outlined = true;
    EXPECT_TRUE(outlined);
    EXPECT_TRUE(quads_in(to_hsla(options.palette[18])).empty());

    fake.output("\x1b[?25l");
    frame();
    for (const auto& q : scene().quads)
        EXPECT_NE(q.border_color, to_hsla(options.palette[18]));
}

TEST_F(PaintFixture, LinesOfBoxDrawingTileTheirRow) {
    fake.output(
        "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
        "\xe2\x94\x80\xe2\x94\x80");
    open({648, 416});
    std::vector<int> covered(100, 0);
    for (const auto& q : quads_in(to_hsla(options.palette[16]))) {
        for (int x = int(q.bounds.origin.x); x < int(q.bounds.origin.x + q.bounds.size.width); ++x)
            if (x < 100) covered[x] = covered[x] + 1;
    }
    // The two arms of one cell overlap at its centre; every column of the ten cells is covered.
    for (int x = 4; x < 84; ++x)
        EXPECT_GE(covered[x], 1) << x;
    EXPECT_EQ(covered[84], 0);
}

TEST_F(PaintFixture, AnUnchangedFrameBuildsNoRowAndOneChangedLineOne) {
    fake.output("one\r\ntwo");
    open({648, 416});
    EXPECT_EQ(cache.rows_built, 24u);
    frame();
    EXPECT_EQ(cache.rows_built, 0u);
    fake.output("\r\nthree");
    frame();
    EXPECT_EQ(cache.rows_built, 1u);
}

// The colour a shaped line gives the byte, and whether it underlines it.
std::pair<vela::Hsla, bool> style_at(const vela::ShapedLine& line, std::size_t byte) {
    std::size_t end = 0;
    for (const vela::TextDecorationRun& d : line.decorations) {
        end += d.len;
        if (byte < end) return {d.color, d.underline.has_value()};
    }
    return {vela::Hsla{}, false};
}

// Runs of a row in one face apart by blanks are laid out as one line whose glyphs stand in
// their cells in their runs' colours and lines, as each run laid out alone stood; runs of
// another face, and runs that touch, stay lines of their own.
TEST_F(PaintFixture, RunsOfOneFaceApartAreLaidOutAsOneLineInTheirCellsAndColours) {
    fake.output("ab \x1b[31mcd\x1b[0m \x1b[4mef\x1b[0m \x1b[1mgh\x1b[0m ij\x1b[32mkl\x1b[0m");
    open({648, 416});
    ASSERT_TRUE(cache.rows.entries().at(0));
    const auto& shaped = cache.rows.entries()[0]->shaped;
    ASSERT_EQ(shaped.size(), 4u);
    const std::pair<std::uint64_t, std::string> lines[] = {{0, "ab cd ef"}, {9, "gh"}, {11, " ij"}, {14, "kl"}};
    for (std::size_t i = 0; i < shaped.size(); ++i)
        EXPECT_EQ(std::make_pair(shaped[i].start, shaped[i].line.text), lines[i]) << i;

    const vela::Hsla fg = to_hsla(options.palette[16]), red = to_hsla(options.palette[1]);
    struct Cell {
        std::size_t column;
        vela::Hsla color;
        bool underline;
    };
    // The blanks between the runs are drawn with no line.
    const Cell cells[] = {{0, fg, false}, {1, fg, false}, {2, fg, false}, {3, red, false},
                          {4, red, false}, {5, red, false}, {6, fg, true},  {7, fg, true}};
    const vela::ShapedLine& line = shaped[0].line;
    for (const Cell& cell : cells) {
        EXPECT_EQ(line.x_for_index(cell.column), 8.0f * static_cast<float>(cell.column)) << cell.column;
        EXPECT_EQ(style_at(line, cell.column), std::make_pair(cell.color, cell.underline)) << cell.column;
    }
    std::vector<vela::Bounds<float>> underlines;
    for (const auto& u : scene().underlines)
        underlines.push_back(u.bounds);
    ASSERT_EQ(underlines.size(), 1u);
    EXPECT_EQ(underlines[0].origin.x, 4 + 6 * 8);
    EXPECT_EQ(underlines[0].size.width, 16);
}

// A text system that lays "fi" out as one glyph, as a font's ligature does, and "~" out
// in a face of its own, as a fallback face.
class LigatureAndFallbackTextSystem : public vela::TestTextSystem {
  public:
    vela::LineLayout layout_line(std::string_view text, float font_size,
                                 std::span<const vela::FontRun> runs) override {
        vela::LineLayout laid = TestTextSystem::layout_line(text, font_size, runs);
        std::vector<vela::ShapedRun> out;
        for (const vela::ShapedRun& run : laid.runs) {
            for (const vela::ShapedGlyph& glyph : run.glyphs) {
                if (glyph.index > 0 && text.substr(glyph.index - 1, 2) == "fi") continue;
                const vela::FontId face = text[glyph.index] == '~' ? vela::FontId{7} : run.font_id;
                if (out.empty() || out.back().font_id != face) out.push_back(vela::ShapedRun{face, {}});
                out.back().glyphs.push_back(glyph);
            }
        }
        laid.runs = std::move(out);
        return laid;
    }
};

// When the joined line's glyphs are not one a character in one face, its runs are laid
// out alone, as they were before they were joined: a ligature or a fallback face in one
// run moves no other run's glyphs.
TEST_F(PaintFixture, ARowWhoseJoinedLineHasALigatureOrAFallbackFaceLaysOutEachRunAlone) {
    t.set_text_system(std::make_shared<LigatureAndFallbackTextSystem>());
    fake.output("fi \x1b[31mxy\x1b[0m\r\na~ \x1b[31mxy\x1b[0m\r\nab \x1b[31mxy\x1b[0m");
    open({648, 416});
    const std::vector<std::vector<std::pair<std::uint64_t, std::string>>> rows = {
        {{0, "fi"}, {3, "xy"}}, {{0, "a~"}, {3, "xy"}}, {{0, "ab xy"}}};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_TRUE(cache.rows.entries().at(r));
        std::vector<std::pair<std::uint64_t, std::string>> lines;
        for (const auto& run : cache.rows.entries()[r]->shaped)
            lines.emplace_back(run.start, run.line.text);
        EXPECT_EQ(lines, rows[r]) << r;
    }
    EXPECT_EQ(cache.rows.entries()[0]->shaped.at(1).line.x_for_index(1), 8);
}

// A row's text is asked of the text system as a grid's line at the cell's width, the road
// a text system may take without the placements a grid does not use; only the cell's
// measure is a plain line.
TEST_F(PaintFixture, RowsAreShapedAsGridLinesAtTheCellWidth) {
    class GridLines final : public vela::TestTextSystem {
      public:
        std::vector<std::string> plain, grid;
        vela::LineLayout layout_line(std::string_view text, float font_size,
                                     std::span<const vela::FontRun> runs) override {
            plain.emplace_back(text);
            return TestTextSystem::layout_line(text, font_size, runs);
        }
        vela::LineLayout layout_grid_line(std::string_view text, float font_size,
                                          std::span<const vela::FontRun> runs, float advance) override {
            grid.push_back(std::string(text) + " at " + std::to_string(advance));
            vela::LineLayout line = TestTextSystem::layout_line(text, font_size, runs);
            vela::place_at_advance(line, advance);
            return line;
        }
    };
    auto text_system = std::make_shared<GridLines>();
    t.set_text_system(text_system);
    fake.output("ls \x1b[31m-l\x1b[0m\r\ntotal 48");
    open({648, 416});
    EXPECT_EQ(text_system->plain, std::vector<std::string>{"M"});
    const std::string at = " at " + std::to_string(cache.cell_width);
    EXPECT_EQ(text_system->grid, (std::vector<std::string>{"ls -l" + at, "total 48" + at}));
}

TEST_F(PaintFixture, TheScrollThumbFollowsTheDisplayOffset) {
    std::string seq;
    for (int i = 1; i <= 2000; ++i)
        seq += std::to_string(i) + "\r\n";
    fake.output(seq);
    open({648, 100});
    const vela::Hsla thumb_color = to_hsla(options.palette[16], 1).opacity(0.45f);
    EXPECT_TRUE(quads_in(thumb_color).empty());  // not scrolled back
    fake->scroll_display(Scroll::delta(1));
    frame();
    auto thumbs = quads_in(thumb_color);
    ASSERT_EQ(thumbs.size(), 1u);
    EXPECT_EQ(thumbs[0].bounds.size.height, 18);
    EXPECT_GT(thumbs[0].bounds.origin.y, 80);
    fake->scroll_display(Scroll::top());
    frame();
    thumbs = quads_in(thumb_color);
    ASSERT_EQ(thumbs.size(), 1u);
    EXPECT_EQ(thumbs[0].bounds.origin.y, 0);
}

TEST_F(PaintFixture, SelectionsPaintTheirRanges) {
    fake.output("aaaaaaaaaa\r\nbbbbbbbbbb\r\ncccccccccc");
    {
        auto guard = fake->lock_emulator();
        guard->start_selection(SelectionType::simple, Anchor{3, 0, Side::left});
        guard->update_selection(Anchor{4, 2, Side::right});
    }
    open({648, 416});
    // From the start column to the end of the first line, the whole middle line, up to
    // the end column on the last.
    auto spans = quads_in(to_hsla(options.palette[19]));
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].bounds, (vela::Bounds<float>{{4 + 3 * 8, 4}, {77 * 8, 17}}));
    EXPECT_EQ(spans[1].bounds, (vela::Bounds<float>{{4, 4 + 17}, {80 * 8, 17}}));
    EXPECT_EQ(spans[2].bounds, (vela::Bounds<float>{{4, 4 + 34}, {5 * 8, 17}}));

    // A block from column 5 back to column 2 paints columns 2 to 5 of each line.
    {
        auto guard = fake->lock_emulator();
        guard->start_selection(SelectionType::block, Anchor{5, 0, Side::right});
        guard->update_selection(Anchor{2, 1, Side::left});
    }
    frame();
    spans = quads_in(to_hsla(options.palette[19]));
    ASSERT_EQ(spans.size(), 2u);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(spans[i].bounds, (vela::Bounds<float>{{4 + 2 * 8, 4 + 17.0f * i}, {4 * 8, 17}})) << i;
}

TEST_F(PaintFixture, AHoveredLinkIsUnderlinedUnderItsCells) {
    state.hovered_link = {LinkSpan{1, 2, 5}};
    open({648, 416});
    auto lines = quads_in(to_hsla(options.palette[16]));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].bounds, (vela::Bounds<float>{{4 + 2 * 8, 4 + 2 * 17 - 1.5f}, {3 * 8, 1}}));
}

TEST_F(PaintFixture, AnUnderlineCursorOnAWideCharacterIsTwoCellsWide) {
    fake.output("\xe4\xbd\xa0\x1b[1D\x1b[1D\x1b[4 q");
    state.focused = true;
    open({648, 416});
    auto cursor = quads_in(to_hsla(options.palette[18]));
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_EQ(cursor[0].bounds, (vela::Bounds<float>{{4, 4 + 17 - 2}, {16, 2}}));
}

TEST_F(PaintFixture, TheFirstPaintIsMarkedOnce) {
    auto* logs = qv::base::capture_logs();
    ASSERT_NE(logs, nullptr);
    logs->take();
    open({648, 416});
    frame();
    frame();
    int marks = 0;
    for (const auto& r : logs->take()) {
        if (r.target != "mark") continue;
        ++marks;
        EXPECT_TRUE(r.message.starts_with("terminal.first_paint took ")) << r.message;
        EXPECT_TRUE(r.message.ends_with("ms (80x24 cells)")) << r.message;
    }
    EXPECT_EQ(marks, 1);
}

TEST_F(PaintFixture, AMarkedTextReplacesTheCursor) {
    state.focused = true;
    state.marked_text = "abc";
    open({648, 416});
    auto boxes = quads_in(to_hsla(options.palette[19]));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].bounds.size.width, 24);
    EXPECT_TRUE(quads_in(to_hsla(options.palette[18])).empty());
}

}  // namespace
