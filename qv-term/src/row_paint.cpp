// A row's paint plan: backgrounds merged while the colour stays, runs of equally styled
// text (a wide cell or one with combining marks is a run of its own), box cells set apart,
// trailing blanks dropped unless they carry a line. Also the style and row keys, the grid's
// fit, the cell size snapped to device pixels, the selection's columns and the scroll thumb.

#include "qv-term/row_paint.h"

#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "qv-term/box_drawing.h"
#include "qv-term/paint_key.h"

#include <algorithm>
#include <cmath>

namespace qv::term {

namespace {

// A row is painted from the plan that build_row makes in one pass: each cell's colours are
// resolved, its background is recorded, and its character goes to the boxes or to the open text
// run. Finished runs pass through push_text_run, which may shorten or drop them, and
// shaping_groups then refers to the kept runs by index, so their order must not change afterwards.
// paint_row_key starts from the key that paint_style_key gives, so a new style key alters the
// input of every row key. Text that does not decode counts as not blank here, so its run is kept.
bool only_white_space(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t cp = 0;
        std::size_t n = qv::base::decode_utf8(text.substr(at), cp);
        if (n == 0) return false;
        if (!qv::base::is_white_space(cp)) return false;
        at += n;
    }
    return true;
}

bool drawn_as_box(char32_t ch) {
    // The range is tested first, so ordinary characters never reach the rectangle code. The 8 by
    // 16 cell is only a probe: what counts is whether there are rectangles, and a character in the
    // range without any is drawn as text.
    if (ch < U'\u2500' || ch > U'\u259F') return false;
    return box_drawing_rects(ch, CellBounds{0, 0, 8, 16}, 1).has_value();
}

std::uint64_t saturate(double v) {
    // The negated test also sends NaN to 0. The bound below lies just under 2^64, past which the
    // cast would be undefined.
    if (!(v > 0)) return 0;
    if (v >= 1.8e19) return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

}  // namespace

void push_text_run(CellRun run, std::vector<CellRun>& runs) {
    // Underlined or struck-out blanks are drawn, so only runs without lines lose them.
    if (!run.wide && !run.underline && !run.strikethrough) {
        // In a narrow run a trailing space is one byte and one cell, so both shrink together: "ab
        // " with 4 cells becomes "ab" with 2. The loop stops at one cell, and a run that is still
        // blank is dropped by the test below.
        while (run.cells >= 2 && !run.text.empty() && run.text.back() == ' ') {
            run.text.pop_back();
            --run.cells;
        }
    }
    if (!run.underline && !run.strikethrough && only_white_space(run.text)) return;
    runs.push_back(std::move(run));
}

// The groups are half-open index ranges that cover all the runs in order. A run of 3 cells at
// column 0 and one of the same face at column 5 form the group 0 to 2; had the second started at
// column 3, it would open a group of its own. Colour and lines are not compared, so they may
// differ within a group.
std::vector<ShapingGroup> shaping_groups(const std::vector<CellRun>& runs) {
    auto one_a_cell = [](const CellRun& run) {
        return !run.wide && qv::base::count_code_points(run.text) == run.cells;
    };
    std::vector<ShapingGroup> groups;
    bool before_one_a_cell = false;  // of the run before; none before the first
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const bool one = one_a_cell(runs[i]);
        // Joined to the run before when both are one character a cell, of one face, and
        // apart by blank cells.
        const CellRun& run = runs[i];
        // For the first run before_one_a_cell is false, which stops the test before runs[i - 1] is
        // read.
        const bool joins = one && before_one_a_cell && run.start > runs[i - 1].start + runs[i - 1].cells &&
                           run.bold == runs[i - 1].bold && run.italic == runs[i - 1].italic;
        if (joins)
            groups.back().end = i + 1;
        else
            groups.push_back(ShapingGroup{i, i + 1});
        before_one_a_cell = one;
    }
    return groups;
}

RowRuns build_row(const Row& row, const Palette& palette, const ColorOverrides& overrides) {
    RowRuns out;
    CellRun run;
    bool open = false;
    bool open_complex = false;
    // The run is moved from when it is pushed, so it is replaced with a new one before the next
    // cell uses it.
    auto close = [&] {
        if (open) push_text_run(std::move(run), out.text);
        run = CellRun{};
        open = false;
        open_complex = false;
    };
    const std::size_t length = row.cells.size();
    std::size_t c = 0;
    while (c < length) {
        const Cell& cell = row.cells[c];
        // A wide cell moves c on by two and so steps over its own spacer; a spacer met here does
        // not directly follow one, and gets neither background nor text.
        if (cell.has(cell_flag::wide_spacer)) {
            ++c;
            continue;
        }
        Rgb text = resolve_cell_color(palette, cell.fg, overrides, cell.flags);
        // The flags are passed as 0, so dim acts on the text colour alone. In an inverse cell the
        // swap below then makes the dimmed colour the fill.
        Rgb fill = resolve_cell_color(palette, cell.bg, overrides, 0);
        const bool inverse = cell.has(cell_flag::inverse);
        if (inverse) std::swap(text, fill);
        // The cell's colour is compared, not the resolved RGB, so an explicit background that
        // looks like the default still gets a run.
        const bool default_bg = !inverse && cell.bg == default_background;
        const std::size_t w = cell.has(cell_flag::wide) ? 2 : 1;

        if (!default_bg) {
            if (!out.backgrounds.empty() && out.backgrounds.back().end == c &&
                out.backgrounds.back().color == fill)
                out.backgrounds.back().end = c + w;
            else
                out.backgrounds.push_back(BackgroundRun{c, c + w, fill});
        }

        const char32_t ch = cell.ch == 0 ? U' ' : cell.ch;
        const bool lines = (cell.flags & (cell_flag::any_underline | cell_flag::strikeout)) != 0;
        // Blanks ahead of a run are skipped, but inside an open run they are added, so "a b" in
        // one style stays one run of three cells. Those left at the end are trimmed by
        // push_text_run.
        if (cell.has(cell_flag::hidden) || (ch == U' ' && !lines && !open)) {
            // A hidden cell leaves a gap, so the next cell cannot join the open run.
            c += w;
            continue;
        }
        if (drawn_as_box(ch)) {
            close();
            out.boxes.push_back(BoxCell{c, ch, text});
            c += w;
            continue;
        }

        const std::u32string_view combining = row.combining(cell);
        const bool complex = cell.has(cell_flag::wide) || !combining.empty();
        CellRun style;
        style.color = text;
        style.bold = cell.has(cell_flag::bold);
        style.italic = cell.has(cell_flag::italic);
        style.underline = (cell.flags & cell_flag::any_underline) != 0;
        style.wavy = cell.has(cell_flag::curly_underline);
        style.strikethrough = cell.has(cell_flag::strikeout);
        // The last condition asks for touching columns: a run of 2 cells at column 0 accepts only
        // a cell at column 2.
        const bool joins = open && !complex && !open_complex && run.color == style.color &&
                           run.bold == style.bold && run.italic == style.italic &&
                           run.underline == style.underline && run.wavy == style.wavy &&
                           run.strikethrough == style.strikethrough && run.start + run.cells == c;
        if (!joins) {
            close();
            style.start = c;
            style.wide = cell.has(cell_flag::wide);
            run = std::move(style);
            open = true;
            open_complex = complex;
        }
        qv::base::append_utf8(run.text, ch);
        for (char32_t mark : combining)
            qv::base::append_utf8(run.text, mark);
        run.cells += w;
        // Closed at once, so that a plain cell of the same style after it starts a new run.
        if (complex) close();
        c += w;
    }
    close();
    return out;
}

std::uint64_t paint_style_key(std::string_view font_family, float font_size, float cell_width,
                              float cell_height, float scale, const Palette& palette,
                              const ColorOverrides& overrides) {
    // A leading 1 or 0 for each entry keeps its position in the table: the same colour set at
    // entry 3 and at entry 4 gives different bytes. The table is hashed on its own, and only that
    // result goes into the style key.
    PaintKey table;
    for (const auto& entry : overrides) {
        if (entry)
            table.u64(1).u8(entry->r).u8(entry->g).u8(entry->b);
        else
            table.u64(0);
    }
    const Rgb fg = palette[palette_entry::foreground];
    const Rgb bg = palette[palette_entry::background];
    return PaintKey()
        .text(font_family)
        .f32(font_size)
        .f32(cell_width)
        .f32(cell_height)
        .f32(scale)
        .u8(fg.r)
        .u8(fg.g)
        .u8(fg.b)
        .u8(bg.r)
        .u8(bg.g)
        .u8(bg.b)
        .u64(table.finish())
        .finish();
}

std::uint64_t paint_row_key(std::uint64_t style_key, const Row& row) {
    PaintKey key;
    // For 80 plain cells this reserves 1128 bytes at once; marks and link bytes come on top and
    // let the string grow.
    key.reserve(8 + row.cells.size() * 14).u64(style_key);  // 14 bytes a plain cell
    for (const Cell& cell : row.cells) {
        key.u32(static_cast<std::uint32_t>(cell.ch)).u16(cell.flags).u32(cell.fg.bits()).u32(cell.bg.bits());
        if (const CellExtra* extra = row.extra(cell)) {
            for (char32_t mark : extra->combining)
                key.u32(static_cast<std::uint32_t>(mark));
            // Only the presence of a link is hashed, not its target.
            key.u8(extra->link ? 1 : 0);
        }
    }
    return key.finish();
}

GridFit fit_grid(float width, float height, float padding, float cell_width, float cell_height) {
    // The negated tests turn away NaN as well as zero and negative sizes, before anything is
    // divided by them.
    if (!(cell_width > 0) || !(cell_height > 0)) return GridFit{};
    // Padding comes off both sides: 800 wide with padding 10 and cells of 8 leaves 97.5, so 97
    // columns. Bounds smaller than the padding give a negative number, which saturate makes 0 and
    // the last line raises to 1.
    std::uint64_t columns = saturate(std::floor((double(width) - 2.0 * padding) / cell_width));
    std::uint64_t rows = saturate(std::floor((double(height) - 2.0 * padding) / cell_height));
    return GridFit{std::max<std::uint64_t>(columns, 1), std::max<std::uint64_t>(rows, 1)};
}

CellSize snap_cell_size(float advance, float ascent, float descent, float line_height, float scale) {
    const double height = (double(ascent) + descent) * line_height;
    if (!(scale > 0)) return CellSize{advance, static_cast<float>(height)};
    // Rounding happens in device pixels and the result is scaled back: an advance of 8.4 at scale
    // 1.5 is 12.6, rounds to 13 and returns as about 8.67. The floor of one device pixel keeps the
    // size above zero.
    double w = std::max(std::round(double(advance) * scale), 1.0) / scale;
    double h = std::max(std::round(height * scale), 1.0) / scale;
    return CellSize{static_cast<float>(w), static_cast<float>(h)};
}

std::optional<ColumnSpan> selection_columns(const SelectionRange& s, int line, int columns) {
    if (columns <= 0 || line < s.start.line || line > s.end.line) return std::nullopt;
    const int last = columns - 1;
    int from, to;
    if (s.block) {
        from = std::min(s.start.column, s.end.column);
        to = std::max(s.start.column, s.end.column);
    } else {
        from = line == s.start.line ? s.start.column : 0;
        to = line == s.end.line ? s.end.column : last;
    }
    from = std::min(from, last);
    to = std::min(to, last);
    if (to < from) return std::nullopt;
    return ColumnSpan{from, to};
}

std::optional<Thumb> scroll_thumb(float bounds_y, float bounds_height, int display_offset, int history_size) {
    if (display_offset <= 0 || history_size <= 0) return std::nullopt;
    const float h = std::max(bounds_height * 0.08f, 18.0f);
    const float ratio = static_cast<float>(display_offset) / static_cast<float>(history_size);
    // The ratio is 0 at the newest output and 1 at the oldest, so the thumb moves up as it grows.
    // In bounds 400 high from y = 0 the thumb is 32 high, and offset 50 of 200 puts it at 368 *
    // 0.75 = 276.
    return Thumb{bounds_y + (bounds_height - h) * (1 - ratio), h};
}

Rgb cursor_text_color(Rgb c) {
    // Pure green gives 149 and so dark text; pure red gives 76 and light text.
    const int luminance = static_cast<int>(0.299 * c.r + 0.587 * c.g + 0.114 * c.b);
    return luminance > 140 ? Rgb{0x10, 0x12, 0x16} : Rgb{0xF4, 0xF5, 0xF7};
}

}  // namespace qv::term
