// Row painting from rows a real terminal wrote: the background, text and box runs of
// each kind of cell, trailing blanks, the runs shaped as one line, the style and row keys
// and the SipHash vectors, the row cache building only changed rows, the grid's fit and cell size, the selection's
// columns, the scroll thumb and the cursor's text colour.

#include "qv-term/row_paint.h"
#include "qv-term/paint_key.h"
#include "qv-term/row_cache.h"

#include "qv-term/vt/terminal.h"

#include "palette_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace qv::term;

// The first screen row after the program wrote these bytes.
Row row_after(std::string_view output, int columns = 20) {
    // Three rows leave room for output that wraps or breaks; just the top one is looked at.
    Terminal term(TerminalConfig{.rows = 3, .columns = columns});
    term.feed(output, std::chrono::steady_clock::now());
    // The row is returned by value, because the terminal it belongs to ends with this call.
    return *term.line(0);
}

// Builds with the same palette the expected colours are taken from and with no overrides, so a
// test can name a colour by its palette index.
RowRuns runs_of(std::string_view output) {
    return build_row(row_after(output), qv::term::testing::distinct_palette(), ColorOverrides{});
}

// Each case feeds real escape sequences through the emulator and compares the three lists
// build_row fills. A cell on the default background adds no background run, and blanks without a
// line through or under them add no text at either end of a run.
TEST(RowPaint, BuildingARow) {
    const Palette p = qv::term::testing::distinct_palette();
    // Entries 16 and 17 are the default text and background colours here; the inverse case expects
    // them swapped.
    const Rgb fg = p[16], bg = p[17];
    struct Case {
        const char* what;
        std::string output;
        // A run is first column, end column and colour, with the end exclusive: the hidden cell in
        // column 1 gives {1, 2}.
        std::vector<BackgroundRun> backgrounds;
        // The cells field counts columns, not characters or bytes. The wide character is one
        // character of three bytes but 2 cells, so the z after it starts at column 2.
        std::vector<CellRun> text;
        // A box cell is kept by column and leaves the text, so it also splits it: the letters
        // around the one in column 1 become two runs, at 0 and 2.
        std::vector<BoxCell> boxes;
    };
    // Where a hex escape is followed by a letter that is also a hex digit, the literal has to be
    // cut in two, as between \x80 and b; otherwise the compiler reads one longer escape.
    const Case cases[] = {
        {"spaces on the default background", "     ", {}, {}, {}},
        {"underlined spaces",
         "\x1b[4m   \x1b[0m",
         {},
         {{.text = "   ", .cells = 3, .color = fg, .underline = true}},
         {}},
        {"two letters and three spaces", "ab   ", {}, {{.text = "ab", .cells = 2, .color = fg}}, {}},
        {"one struck-out space",
         "\x1b[9m \x1b[0m",
         {},
         {{.text = " ", .cells = 1, .color = fg, .strikethrough = true}},
         {}},
        {"leading blanks open no run", "  x", {}, {{.text = "x", .start = 2, .cells = 1, .color = fg}}, {}},
        {"red background",
         "\x1b[41mab\x1b[0m",
         {{0, 2, p[1]}},
         {{.text = "ab", .cells = 2, .color = fg}},
         {}},
        {"inverse default colours",
         "\x1b[7mx\x1b[0m",
         {{0, 1, fg}},
         {{.text = "x", .cells = 1, .color = bg}},
         {}},
        {"a wide character",
         "\x1b[42m\xe4\xb8\xad\x1b[0mz",
         {{0, 2, p[2]}},
         {{.text = "\xe4\xb8\xad", .cells = 2, .color = fg, .wide = true},
          {.text = "z", .start = 2, .cells = 1, .color = fg}},
         {}},
        {"combining marks make a run of their own",
         "ae\xcc\x81z",
         {},
         {{.text = "a", .cells = 1, .color = fg},
          {.text = "e\xcc\x81", .start = 1, .cells = 1, .color = fg},
          {.text = "z", .start = 2, .cells = 1, .color = fg}},
         {}},
        {"a box cell between two letters",
         "a\xe2\x94\x80"
         "b",
         {},
         {{.text = "a", .cells = 1, .color = fg}, {.text = "b", .start = 2, .cells = 1, .color = fg}},
         {{1, U'\u2500', fg}}},
        {"a dashed line is text",
         "\xe2\x94\x84",
         {},
         {{.text = "\xe2\x94\x84", .cells = 1, .color = fg}},
         {}},
        {"a hidden cell paints its background and splits the run",
         "a\x1b[8;44mb\x1b[0m"
         "c",
         {{1, 2, p[4]}},
         {{.text = "a", .cells = 1, .color = fg}, {.text = "c", .start = 2, .cells = 1, .color = fg}},
         {}},
        {"style changes split runs",
         "a\x1b[1mb\x1b[3mc\x1b[0m",
         {},
         {{.text = "a", .cells = 1, .color = fg},
          {.text = "b", .start = 1, .cells = 1, .color = fg, .bold = true},
          {.text = "c", .start = 2, .cells = 1, .color = fg, .bold = true, .italic = true}},
         {}},
        {"curly underline is wavy",
         "\x1b[4:3mw\x1b[0m",
         {},
         {{.text = "w", .cells = 1, .color = fg, .underline = true, .wavy = true}},
         {}},
        {"dim text, not dim background",
         "\x1b[2;43mx\x1b[0m",
         {{0, 1, p[3]}},
         {{.text = "x", .cells = 1, .color = dim_color(fg)}},
         {}},
        {"adjacent backgrounds of one colour merge",
         "\x1b[41ma\x1b[1mb\x1b[0m",
         {{0, 2, p[1]}},
         {{.text = "a", .cells = 1, .color = fg},
          {.text = "b", .start = 1, .cells = 1, .color = fg, .bold = true}},
         {}},
        {"inner spaces stay in the run", "a b", {}, {{.text = "a b", .cells = 3, .color = fg}}, {}},
    };
    for (const Case& c : cases) {
        // The three lists are compared apart and without stopping, so a failing case shows which
        // of them differ.
        RowRuns r = runs_of(c.output);
        EXPECT_EQ(r.backgrounds, c.backgrounds) << c.what;
        EXPECT_EQ(r.text, c.text) << c.what;
        EXPECT_EQ(r.boxes, c.boxes) << c.what;
    }
}

// push_text_run closes a run: it cuts trailing blanks and lowers the cell count with them, and
// drops a run that has nothing left. A decorated run is exempt, since its line is visible under
// blanks too.
TEST(RowPaint, ClosingARun) {
    std::vector<CellRun> runs;
    push_text_run(CellRun{.text = "ab  ", .cells = 4}, runs);
    // Four plain blanks are cut to nothing, so this run is never stored and three of the four
    // pushed remain.
    push_text_run(CellRun{.text = "    ", .start = 5, .cells = 4}, runs);
    push_text_run(CellRun{.text = "  ", .start = 9, .cells = 2, .underline = true}, runs);
    // Three bytes of text over two cells: the count must survive closing and can't be recomputed
    // from the text's length.
    push_text_run(CellRun{.text = "\xe4\xb8\xad", .start = 12, .cells = 2, .wide = true}, runs);
    // Fatal, because the lines below index up to runs[2].
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "ab");
    EXPECT_EQ(runs[0].cells, 2u);
    EXPECT_EQ(runs[1].text, "  ");  // an underlined run keeps its blanks
    EXPECT_EQ(runs[1].cells, 2u);
    EXPECT_EQ(runs[2].cells, 2u);
}

// Runs of one face apart by a blank cell are shaped as one line, whatever their colours
// and lines; runs that touch, runs of other faces, wide characters and characters with
// combining marks each start a group.
TEST(RowPaint, ShapingGroupsOfARow) {
    struct Case {
        const char* what;
        std::string output;
        // A group is a range of indexes into the row's text runs, not columns, with the end
        // exclusive: {0, 3} holds runs 0, 1 and 2.
        std::vector<ShapingGroup> groups;
    };
    // In the ls line the runs are "rw 2", "bin", "lib", "tmp" and "z". The blanks between them
    // open no runs, so the bold names are neighbours and share {1, 3} despite their colours, while
    // the plain "tmp" and the red "z" share {3, 5}.
    const Case cases[] = {
        {"one run", "abc", {{0, 1}}},
        {"colours apart by blanks", "ab \x1b[31mcd \x1b[32m ef", {{0, 3}}},
        {"an underline apart by a blank", "ab \x1b[4mcd", {{0, 2}}},
        {"colours that touch", "ab\x1b[31mcd", {{0, 1}, {1, 2}}},
        {"an underline that touches", "ab\x1b[4mcd", {{0, 1}, {1, 2}}},
        {"faces apart by blanks", "ab \x1b[1mcd\x1b[0m \x1b[3mef\x1b[0m gh", {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        {"faces that touch", "ab\x1b[1mcd", {{0, 1}, {1, 2}}},
        {"a wide character between", "ab \xe4\xb8\xad cd", {{0, 1}, {1, 2}, {2, 3}}},
        {"a combining mark", "ab e\xcc\x81 cd", {{0, 1}, {1, 2}, {2, 3}}},
        {"an ls line", "rw 2 \x1b[01;34mbin\x1b[0m  \x1b[01;36mlib\x1b[0m tmp \x1b[31mz", {{0, 1}, {1, 3}, {3, 5}}},
    };
    for (const Case& c : cases) {
        // The groups are worked out from runs that build_row has already trimmed, so a blank
        // between two runs shows as a gap in their columns.
        const RowRuns runs = runs_of(c.output);
        EXPECT_EQ(shaping_groups(runs.text), c.groups) << c.what;
    }
    // An empty row has no group at all, rather than one empty group.
    EXPECT_TRUE(shaping_groups({}).empty());
}

// The keys decide whether a painted row can be used again, so a change that would look different
// must change them. The style key covers what all rows share, and the row key adds one row's
// content to it.
TEST(RowPaint, KeysFollowWhatIsPainted) {
    const Palette p = qv::term::testing::distinct_palette();
    const ColorOverrides none{};
    const auto style = paint_style_key("Mono", 13, 8, 17, 1, p, none);
    // The same values give the same key when computed again; without this no row would ever be
    // found unchanged.
    EXPECT_EQ(style, paint_style_key("Mono", 13, 8, 17, 1, p, none));
    EXPECT_NE(style, paint_style_key("Mono2", 13, 8, 17, 1, p, none));
    EXPECT_NE(style, paint_style_key("Mono", 14, 8, 17, 1, p, none));
    EXPECT_NE(style, paint_style_key("Mono", 13, 8, 17, 1.5f, p, none));
    Palette light = p;
    // One differing palette entry is enough, even when the font and the sizes are the same.
    light[palette_entry::background] = Rgb{250, 250, 250};
    EXPECT_NE(style, paint_style_key("Mono", 13, 8, 17, 1, light, none));
    ColorOverrides bg_override{};
    // An override must count although the palette passed beside it is unchanged.
    bg_override[257] = Rgb{1, 2, 3};
    EXPECT_NE(style, paint_style_key("Mono", 13, 8, 17, 1, p, bg_override));

    const auto key = paint_row_key(style, row_after("abc"));
    // The two rows come from two terminals, so the key has to follow the content and not the row
    // object.
    EXPECT_EQ(key, paint_row_key(style, row_after("abc")));
    // Each string differs from "abc" in one respect: a letter, the length, the weight, the text
    // colour, the background, a combining mark or a link.
    for (const char* other : {"abd", "ab", "\x1b[1mabc", "\x1b[31mabc", "\x1b[41mabc", "abc\xcc\x81",
                              "\x1b]8;;http://x\x1b\\abc\x1b]8;;\x1b\\"}) {
        EXPECT_NE(key, paint_row_key(style, row_after(other))) << other;
    }
    // The same row under another style key must not match, or rows painted in an old style would
    // stay on screen.
    EXPECT_NE(key, paint_row_key(style + 1, row_after("abc")));
}

TEST(RowPaint, SipHashOfTheKnownVectors) {
    // The reference vectors of SipHash-2-4 under the key 00 01 .. 0f check the rounds.
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    // The last two arguments are the rounds per block and the rounds at the end. Empty input
    // checks the final block alone.
    EXPECT_EQ(siphash("", k0, k1, 2, 4), 0x726fdb47dd0e0e31ULL);
    // Fifteen bytes make one full block of eight and a tail of seven, the longest a tail can be.
    // They are pushed one at a time because the first is a zero byte, which would end a C string.
    std::string fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen.push_back(static_cast<char>(i));
    EXPECT_EQ(siphash(fifteen, k0, k1, 2, 4), 0xa129ca6149be45e5ULL);
    // siphash13 is the same function with a zero key, one round per block and three at the end.
    EXPECT_EQ(siphash13("abc"), siphash("abc", 0, 0, 1, 3));
    EXPECT_NE(siphash13("abc"), siphash13("abd"));
}

// Follows one terminal over several frames. update returns how many rows it built, and the counter
// in the shaping callback shows how many runs were shaped for them.
TEST(RowPaint, RowCacheBuildsOnlyWhatChanged) {
    const Palette dark = qv::term::testing::distinct_palette();
    Palette light = dark;
    light[palette_entry::background] = Rgb{250, 250, 250};
    const ColorOverrides none{};
    Terminal term(TerminalConfig{.rows = 5, .columns = 20});
    const auto now = std::chrono::steady_clock::now();
    term.feed("one\r\ntwo\r\nthree", now);
    // Counts runs, not rows: an empty row is built but has nothing to shape.
    int shapings = 0;
    // Stands in for the font: the cache passes one group of runs, and the callback appends a
    // result with its start column for each of them.
    auto shape = [&](std::span<const CellRun> group, std::vector<RowCache<std::string>::ShapedRun>& shaped) {
        for (const CellRun& run : group) {
            ++shapings;
            shaped.push_back({run.start, run.text});
        }
    };
    RowCache<std::string> cache;
    auto frame = [&](const Palette& palette) {
        auto snap = term.snapshot();
        // The key is made from the same palette and overrides that update gets, so a change in
        // either reaches the cache as a new style.
        auto style = paint_style_key("Mono", 13, 8, 17, 1, palette, snap.color_overrides);
        return cache.update(snap.rows, style, palette, snap.color_overrides, shape);
    };
    // The first frame builds all five rows, but only three hold text, hence three shapings.
    EXPECT_EQ(frame(dark), 5u);
    EXPECT_EQ(shapings, 3);
    EXPECT_EQ(frame(dark), 0u);  // unchanged: nothing built or shaped
    EXPECT_EQ(shapings, 3);
    // The new line goes to the fourth row, still empty until now, and the rows above keep their
    // content; so one row is built and one run shaped.
    term.feed("\r\nfour", now);
    EXPECT_EQ(frame(dark), 1u);
    EXPECT_EQ(shapings, 4);
    // The four rows with text are shaped again, which takes the count from 4 to 8.
    EXPECT_EQ(frame(light), 5u);  // a new style rebuilds every row
    EXPECT_EQ(shapings, 8);
    term.resize(6, 20);
    EXPECT_EQ(frame(light), 6u);  // so does a new row count
    // An entry can be unset, so it is checked before the next line reads through it.
    ASSERT_TRUE(cache.entries()[1]);
    EXPECT_EQ(cache.entries()[1]->shaped.at(0).line, "two");
    (void)none;
}

TEST(RowPaint, GridFitAndCellSize) {
    // The padding is taken off both sides: (648 - 8) / 8 = 80 columns and (416 - 8) / 17 = 24
    // rows.
    EXPECT_EQ(fit_grid(648, 416, 4, 8, 17), (GridFit{80, 24}));
    // The padding alone is larger than the area, yet the grid keeps one cell.
    EXPECT_EQ(fit_grid(5, 5, 4, 8, 17), (GridFit{1, 1}));
    // A cell without width gives one by one, although five rows of 17 would fit the height.
    EXPECT_EQ(fit_grid(100, 100, 4, 0, 17), (GridFit{1, 1}));
    // The quotient is too large for a float, so the count saturates instead of being converted out
    // of range.
    EXPECT_EQ(fit_grid(1e30f, 100, 4, 1e-30f, 17).columns, UINT64_MAX);
    // "M" at 13 px: advance 7.8, ascent plus descent 16.9.
    EXPECT_EQ(snap_cell_size(7.8f, 13.0f, 3.9f, 1.0f, 1.0f), (CellSize{8, 17}));
    // Rounding happens in device pixels, to the nearest: 7.8 * 1.5 = 11.7 becomes 12 and 16.9 *
    // 1.5 = 25.35 becomes 25. The size is then given back in unscaled units, so it need not be
    // whole.
    CellSize at_1_5 = snap_cell_size(7.8f, 13.0f, 3.9f, 1.0f, 1.5f);
    EXPECT_FLOAT_EQ(at_1_5.width * 1.5f, 12);
    EXPECT_FLOAT_EQ(at_1_5.height * 1.5f, 25);
    // A tenth of a pixel would round to zero; the size is held at one pixel.
    EXPECT_EQ(snap_cell_size(0.1f, 0.1f, 0, 1, 1), (CellSize{1, 1}));
    // With a scale of zero there is no pixel grid to round to, and the measured size comes back as
    // it is.
    EXPECT_EQ(snap_cell_size(7.8f, 13, 3.9f, 1, 0), (CellSize{7.8f, 16.9f}));
}

TEST(RowPaint, SelectionColumnsPerLine) {
    const SelectionRange simple{{4, 0}, {6, 2}, false};
    EXPECT_EQ(selection_columns(simple, -1, 80), std::nullopt);
    EXPECT_EQ(selection_columns(simple, 0, 80), (ColumnSpan{4, 79}));
    EXPECT_EQ(selection_columns(simple, 1, 80), (ColumnSpan{0, 79}));
    EXPECT_EQ(selection_columns(simple, 2, 80), (ColumnSpan{0, 6}));
    EXPECT_EQ(selection_columns(simple, 3, 80), std::nullopt);
    // A block takes the same columns on each of its lines. Its corners may come in either order: 5
    // and 2 give columns 2 to 5.
    const SelectionRange block{{5, 1}, {2, 3}, true};
    for (int line = 1; line <= 3; ++line)
        EXPECT_EQ(selection_columns(block, line, 80), (ColumnSpan{2, 5}));
    EXPECT_EQ(selection_columns(block, 0, 80), std::nullopt);
    // A grid without columns has no last column to clamp to.
    EXPECT_EQ(selection_columns(simple, 0, 0), std::nullopt);
    // Clamped to the last column; a start beyond it on its one line leaves nothing.
    EXPECT_EQ(selection_columns(SelectionRange{{90, 0}, {95, 0}, false}, 0, 80), (ColumnSpan{79, 79}));
    // Unlike in a block, the ends are not swapped here: from 10 to 5 is empty.
    EXPECT_EQ(selection_columns(SelectionRange{{10, 0}, {5, 0}, false}, 0, 80), std::nullopt);
}

TEST(RowPaint, ScrollThumbAndCursorText) {
    // The arguments are the track's top and height, the lines scrolled back and the lines of
    // history. At the bottom, or without history, no thumb is shown.
    EXPECT_EQ(scroll_thumb(0, 100, 0, 1000), std::nullopt);
    EXPECT_EQ(scroll_thumb(0, 100, 5, 0), std::nullopt);
    // Scrolled back all the way, the thumb stands at the top of the track.
    EXPECT_EQ(scroll_thumb(0, 100, 1000, 1000), (Thumb{0, 18}));
    auto bottom = scroll_thumb(0, 100, 1, 1000);
    ASSERT_TRUE(bottom);
    // A thumb of 18 leaves 82 of the track's 100 to travel; one line of 1000 above the bottom
    // gives 82 * 0.999 = 81.918.
    EXPECT_NEAR(bottom->y, 82 * (1 - 0.001f), 1e-4);
    // Halfway through the history: 10 + 460 * 0.5 = 240, on a longer track with a taller thumb.
    EXPECT_EQ(scroll_thumb(10, 500, 500, 1000), (Thumb{10 + (500 - 40) * 0.5f, 40}));

    EXPECT_EQ(cursor_text_color(Rgb{255, 255, 255}), (Rgb{0x10, 0x12, 0x16}));
    EXPECT_EQ(cursor_text_color(Rgb{0, 0, 0}), (Rgb{0xF4, 0xF5, 0xF7}));
    // These two greys pin the switch between light and dark text: 140 still gets the light one and
    // 141 the dark one.
    EXPECT_EQ(cursor_text_color(Rgb{140, 140, 140}), (Rgb{0xF4, 0xF5, 0xF7}));
    EXPECT_EQ(cursor_text_color(Rgb{141, 141, 141}), (Rgb{0x10, 0x12, 0x16}));
}

}  // namespace
