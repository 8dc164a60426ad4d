// Painting one frame of a terminal (paint_terminal.h): cell metrics, the grid, the
// snapshot and its rows, the selection, text, links, the cursor and the scroll bar.

#include "qv-term/paint_terminal.h"

#include "qv-base/log.h"
#include "qv-base/utf.h"
#include "qv-term/box_drawing.h"
#include "qv-term/paint_key.h"
#include "vela/backend/text_system.h"
#include "vela/paint.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <span>

namespace qv::term {

namespace {

vela::Font grid_font(const TerminalViewOptions& options, bool bold, bool italic) {
    return terminal_grid_font(*options.font_family, bold, italic);
}

vela::Bounds<float> rect(float x, float y, float w, float h) {
    return vela::Bounds<float>{{x, y}, {w, h}};
}

// Clamps before narrowing, because converting a float outside the 16-bit range to an integer is
// undefined. A cell 8.5 wide at scale 1.5 gives 12.75 and so 13.
std::uint16_t device_pixels(float logical, float scale) {
    return static_cast<std::uint16_t>(std::clamp(std::round(double(logical) * scale), 0.0, 65535.0));
}

vela::TextRun run_style(const CellRun& run, const TerminalViewOptions& options) {
    vela::TextRun style;
    // The length is in bytes, not characters, and covers the run's whole text, so this one style
    // spans the line that shape_run shapes from it.
    style.len = run.text.size();
    style.font = grid_font(options, run.bold, run.italic);
    style.color = to_hsla(run.color);
    if (run.underline) style.underline = vela::UnderlineStyle{1, to_hsla(run.color), run.wavy};
    if (run.strikethrough) style.strikethrough = vela::StrikethroughStyle{1, to_hsla(run.color)};
    return style;
}

vela::ShapedLine shape_run(const CellRun& run, const TerminalViewOptions& options, float cell_width,
                           vela::Window& window) {
    const vela::TextRun style = run_style(run, options);
    // The advance is forced rather than left to the font, so glyphs stay on the grid's columns.
    // With cells 8 wide, a wide run steps 16 for each glyph.
    const float advance = run.wide ? cell_width * 2 : cell_width;
    return window.text_shaper().shape_line(run.text, options.font_size, std::span(&style, 1), advance);
}

// Whether the line has its glyphs in one face, one for each character of its text, in
// order: then glyph i stands in the line's cell i, no glyph came from a fallback face
// (whose metrics would move the line's baseline), and no character was joined to another.
bool one_glyph_a_character_in_one_face(const vela::ShapedLine& line) {
    // A line without layout or runs counts as a failed match, which also makes the front() below
    // valid.
    if (!line.layout || line.layout->runs.empty()) return false;
    const vela::FontId face = line.layout->runs.front().font_id;
    // Byte offset where the next character should start. For "aéb" the glyph indices must be 0, 1
    // and 3, and the walk ends at 4, the text's size.
    std::size_t byte = 0;
    for (const vela::ShapedRun& run : line.layout->runs) {
        if (run.font_id != face) return false;
        for (const vela::ShapedGlyph& glyph : run.glyphs) {
            // Fails on a surplus glyph, as with a character split in two, and on one that starts
            // anywhere but at the next character, as after a ligature or in reordered text.
            if (byte >= line.text.size() || glyph.index != byte) return false;
            ++byte;
            // Skips UTF-8 continuation bytes (binary 10xxxxxx), so the offset lands on the next
            // character's first byte.
            while (byte < line.text.size() && (static_cast<unsigned char>(line.text[byte]) & 0xC0) == 0x80)
                ++byte;
        }
    }
    // Glyphs that stop short of the end also fail: "fi" drawn as one glyph leaves the offset at 1
    // of 2 bytes.
    return byte == line.text.size();
}

// A shaping group of a row as one line, the blank cells between its runs as spaces; each
// run alone when the group is one run, or when the line's glyphs are not one a character
// in the one face (a ligature, a fallback face): each run is then shaped as it was alone.
void shape_group(std::span<const CellRun> runs, const TerminalViewOptions& options, float cell_width,
                 vela::Window& window, std::vector<RowCache<vela::ShapedLine>::ShapedRun>& out) {
    // Joining lets one shaping call and one painted line serve several runs. It relies on the runs
    // being in column order without overlap.
    if (runs.size() > 1) {
        std::string text;
        std::vector<vela::TextRun> styles;
        // Room for a style for each run and a gap before each; the first run never has a gap, so
        // this is more than enough.
        styles.reserve(runs.size() * 2);
        std::uint64_t column = runs.front().start;
        for (const CellRun& run : runs) {
            // A run of 3 cells at column 2 leaves column at 5, so a next run starting at 7 gets
            // two spaces. On the first pass start equals column, so styles is never empty when
            // back() is read below.
            if (run.start > column) {
                vela::TextRun blanks;
                blanks.len = run.start - column;
                // Blanks borrow the previous run's font, which adds no further face to the line,
                // but not its underline or strikethrough, so those decorations stop where their
                // run ends.
                blanks.font = styles.back().font;
                blanks.color = styles.back().color;
                text.append(blanks.len, ' ');
                styles.push_back(std::move(blanks));
            }
            styles.push_back(run_style(run, options));
            text += run.text;
            column = run.start + run.cells;
        }
        // One cell's advance applies to the whole line, so a group of several runs must hold
        // single-cell characters; two-cell advances are given in shape_run alone.
        vela::ShapedLine line = window.text_shaper().shape_line(text, options.font_size, styles, cell_width);
        // The joined line is placed by its first column alone, so it is kept just when glyph order
        // proves that later runs fall on their own columns. Otherwise it is dropped and the runs
        // are shaped again below.
        if (one_glyph_a_character_in_one_face(line)) {
            out.push_back({runs.front().start, std::move(line)});
            return;
        }
    }
    for (const CellRun& run : runs)
        out.push_back({run.start, shape_run(run, options, cell_width, window)});
}

}  // namespace

vela::Font terminal_grid_font(const std::string& family, bool bold, bool italic) {
    vela::Font font;
    font.family = family;
    // Turns off the font's contextual alternates, which in many programming fonts redraw sequences
    // such as "->" according to their neighbours. Other features stay at their defaults, so
    // shape_group still checks for joined glyphs.
    font.features = {vela::FontFeature{"calt", 0}};
    font.weight = bold ? 700 : 400;
    font.style = italic ? vela::FontStyle::italic : vela::FontStyle::normal;
    return font;
}

void warm_terminal_faces(vela::TextSystem& system, const std::string& family, float font_size) {
    // The raster parameters carry the system's own rendering mode, so that the glyphs prepared
    // here are of the kind it draws with.
    const bool subpixel = system.text_rendering_mode() == vela::TextRenderingMode::subpixel;
    for (bool bold : {false, true}) {
        for (bool italic : {false, true}) {
            const vela::Result<vela::FontId> face = system.font_id(terminal_grid_font(family, bold, italic));
            // A style the family cannot open is skipped, and the remaining styles are still
            // warmed.
            if (!face) continue;
            const vela::FontRun run{1, *face};
            (void)system.layout_line("M", font_size, std::span(&run, 1));
            // Upright faces: the space and every printable ASCII character, as a shell's
            // output shows them at once; italic ones: one character, which sets the face up.
            const char32_t first = italic ? U'M' : U' ';
            // The range is inclusive: space to tilde is 95 characters for an upright face, while
            // an italic face runs the loop once, for M.
            const char32_t last = italic ? U'M' : U'~';
            for (char32_t c = first; c <= last; ++c) {
                const std::optional<vela::GlyphId> glyph = system.glyph_for_char(*face, c);
                if (!glyph) continue;
                vela::RenderGlyphParams params;
                params.font_id = *face;
                params.glyph_id = *glyph;
                params.font_size = font_size;
                params.subpixel_rendering = subpixel;
                auto bounds = system.glyph_raster_bounds(params);
                // A glyph with an empty box, as a blank usually has, leaves no pixels to
                // rasterise.
                if (bounds && bounds->size.width > 0 && bounds->size.height > 0)
                    (void)system.rasterize_glyph(params, *bounds);
            }
        }
    }
}

vela::Hsla to_hsla(Rgb c, float alpha) {
    // Scales the colour channels from 0–255 to 0–1; alpha is already a fraction and passes through
    // unchanged.
    return vela::to_hsla(vela::Rgba{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, alpha});
}

// Sizes are settled first, then the session is resized and read, and then everything is painted
// back to front, so the order of the blocks decides what covers what. Besides drawing, it changes
// the session's size and the cache, including the layout the pointer handlers use until the next
// paint.
GridLayout paint_terminal(vela::Bounds<float> bounds, const TerminalSession& session,
                          const TerminalViewOptions& options, PaintCache& cache, const ViewPaintState& state,
                          vela::Window& window) {
    // Paint count and clock.
    const auto started = std::chrono::steady_clock::now();
    // Keeps the count from before this frame, so zero marks the first paint for the log at the
    // end.
    const std::uint64_t painted_before = cache.paint_count++;
    const float scale = window.scale_factor();
    const Palette& palette = options.palette;

    // Cell metrics, measured once per font, size, line height and scale.
    const std::uint64_t metrics_key = PaintKey()
                                          .text(*options.font_family)
                                          .f32(options.font_size)
                                          .f32(options.line_height)
                                          .f32(scale)
                                          .finish();
    // An empty key differs from any value, so the first paint always measures.
    if (cache.metrics_key != metrics_key) {
        vela::TextRun m;
        m.len = 1;
        m.font = grid_font(options, false, false);
        // No advance is passed here, unlike in the other shaping calls, because the font's natural
        // width of M is what the cell width is derived from.
        vela::ShapedLine line = window.text_shaper().shape_line("M", options.font_size, std::span(&m, 1));
        CellSize size =
            snap_cell_size(line.width(), line.ascent(), line.descent(), options.line_height, scale);
        cache.cell_width = size.width;
        cache.cell_height = size.height;
        cache.metrics_key = metrics_key;
    }
    const float cw = cache.cell_width;
    const float ch = cache.cell_height;
    const float pad = options.padding;

    // The grid that fits the bounds; the terminal is resized to it when it differs.
    const GridFit fit = fit_grid(bounds.size.width, bounds.size.height, pad, cw, ch);
    // Capped before narrowing to 16 bits, where 65536 would wrap round to 0 columns.
    const auto columns = static_cast<std::uint16_t>(std::min<std::uint64_t>(fit.columns, 65535));
    const auto rows = static_cast<std::uint16_t>(std::min<std::uint64_t>(fit.rows, 65535));
    const GridSize wanted{columns, rows, device_pixels(cw, scale), device_pixels(ch, scale)};
    // Done before the snapshot, so that the frame is read after the new size is requested. The
    // comparison includes the cell's pixel size, so a change of scale can cause a resize even with
    // the same columns and rows, while an unchanged size costs no call.
    if (session.pty_size() != wanted) session.resize(wanted);

    // Snapshot and layout.
    const TerminalSnapshot snap = session.snapshot_terminal();
    const float ox = bounds.origin.x + pad;
    const float oy = bounds.origin.y + pad;
    // Takes its columns and rows from the snapshot, not from the wanted size, so hit testing
    // matches what is painted. The offset is held at zero or above because a negative one would
    // turn into a huge unsigned number.
    cache.layout = GridLayout{ox,
                              oy,
                              cw,
                              ch,
                              static_cast<std::uint64_t>(snap.columns),
                              snap.rows.size(),
                              static_cast<std::uint64_t>(std::max(snap.display_offset, 0)),
                              scale};

    // Default background over the whole bounds.
    const Rgb background = resolve_cell_color(palette, default_background, snap.color_overrides, 0);
    // Covers the padding as well as the cells, and so must come before anything else is painted.
    window.paint_quad(vela::fill(bounds, to_hsla(background)));

    // The row cache brought up to date, then each row's backgrounds.
    const std::uint64_t style_key = paint_style_key(*options.font_family, options.font_size, cw, ch, scale,
                                                    palette, snap.color_overrides);
    // Shaping happens inside this call, through the callback, for the groups the cache asks for.
    // The style key gathers font, cell size, scale and colours, since shaped lines carry all of
    // these and would be stale after a change to one.
    cache.rows_built = cache.rows.update(
        snap.rows, style_key, palette, snap.color_overrides,
        [&](std::span<const CellRun> group, std::vector<RowCache<vela::ShapedLine>::ShapedRun>& shaped) {
            shape_group(group, options, cw, window, shaped);
        });
    const auto& entries = cache.rows.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const float y = oy + static_cast<float>(i) * ch;
        for (const BackgroundRun& run : entries[i]->runs.backgrounds) {
            // The run's end is exclusive: start 3 and end 5 fill two cells.
            window.paint_quad(vela::fill(rect(ox + static_cast<float>(run.start) * cw, y,
                                              static_cast<float>(run.end - run.start) * cw, ch),
                                         to_hsla(run.color)));
        }
    }

    // Selection, over the backgrounds and under the text.
    if (snap.selection) {
        const vela::Hsla color = to_hsla(palette[palette_entry::selection]);
        for (std::size_t i = 0; i < snap.rows.size(); ++i) {
            const int line = static_cast<int>(i) - snap.display_offset;
            if (auto span = selection_columns(*snap.selection, line, snap.columns)) {
                // Unlike a background run, the span includes its last column, hence the added 1:
                // from 2 to 4 is three cells.
                window.paint_quad(
                    vela::fill(rect(ox + static_cast<float>(span->from) * cw, oy + static_cast<float>(i) * ch,
                                    static_cast<float>(span->to - span->from + 1) * cw, ch),
                               color));
            }
        }
    }

    // Box cells and text, row by row.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Text has a loop of its own because a later row's background, painted in the same pass,
        // would cover glyphs reaching below their cell.
        const float y = oy + static_cast<float>(i) * ch;
        for (const BoxCell& box : entries[i]->runs.boxes) {
            const CellBounds cell{ox + static_cast<float>(box.column) * cw, y, cw, ch};
            // Box characters are drawn as rectangles in the cell, with no glyph from the font; one
            // without rectangles paints nothing here.
            if (auto rects = box_drawing_rects(box.ch, cell, scale)) {
                for (const BoxRect& r : *rects)
                    window.paint_quad(
                        vela::fill(rect(r.x, r.y, r.width, r.height), to_hsla(box.color, r.alpha)));
            }
        }
        for (const auto& run : entries[i]->shaped)
            (void)window.paint_line(run.line, {ox + static_cast<float>(run.start) * cw, y}, ch);
    }

    // Hovered link underlines.
    const vela::Hsla foreground = to_hsla(palette[palette_entry::foreground]);
    for (const LinkSpan& span : state.hovered_link) {
        // The line is 1 high and ends half a unit above the row's bottom. With cells 20 high, row
        // 2 ends at 60 and the line runs from 58.5 to 59.5. The end column is exclusive.
        window.paint_quad(vela::fill(rect(ox + static_cast<float>(span.first_column) * cw,
                                          oy + static_cast<float>(span.row + 1) * ch - 1.5f,
                                          static_cast<float>(span.end_column - span.first_column) * cw, 1.0f),
                                     foreground));
    }

    // The input method's composition, or the cursor.
    const float cx = ox + static_cast<float>(snap.cursor_column) * cw;
    const float cy = oy + static_cast<float>(snap.cursor_row) * ch;
    // A composition takes the cursor's place: while one exists the cursor is not painted, even
    // when the composition itself is not shown. It ignores the blink phase and the program's
    // show-cursor mode, which the cursor below obeys.
    if (state.marked_text && snap.cursor_visible) {
        // One cell for each code point, the same advance the text is shaped with below, so three
        // code points on cells 8 wide get a backdrop of 24. An empty composition still shows one
        // cell.
        const auto chars = std::max<std::size_t>(qv::base::count_code_points(*state.marked_text), 1);
        window.paint_quad(vela::fill(rect(cx, cy, cw * static_cast<float>(chars), ch),
                                     to_hsla(palette[palette_entry::selection])));
        vela::TextRun run;
        run.len = state.marked_text->size();
        run.font = grid_font(options, false, false);
        run.color = foreground;
        run.underline = vela::UnderlineStyle{1, foreground, false};
        vela::ShapedLine line =
            window.text_shaper().shape_line(*state.marked_text, options.font_size, std::span(&run, 1), cw);
        (void)window.paint_line(line, {cx, cy}, ch);
    } else if (!state.marked_text && state.cursor_visible && (snap.modes & mode::show_cursor) != 0 &&
               snap.cursor_visible && !state.exited) {
        // Stays null when the cursor lies outside the snapshot's rows or cells; the cursor is then
        // one cell wide and has no character to redraw.
        const Cell* cell = nullptr;
        if (snap.cursor_row >= 0 && static_cast<std::size_t>(snap.cursor_row) < snap.rows.size()) {
            const Row& row = snap.rows[static_cast<std::size_t>(snap.cursor_row)];
            if (snap.cursor_column >= 0 && static_cast<std::size_t>(snap.cursor_column) < row.cells.size())
                cell = &row.cells[static_cast<std::size_t>(snap.cursor_column)];
        }
        const float width = cell && cell->has(cell_flag::wide) ? 2 * cw : cw;
        const Rgb cursor_rgb =
            resolve_cell_color(palette, Color::from_named(named::cursor), snap.color_overrides, 0);
        const vela::Hsla cursor = to_hsla(cursor_rgb);
        switch (snap.cursor_shape) {
            case CursorShape::block:
                // A solid block needs the focus; without it the case falls through to the outline.
                if (state.focused) {
                    window.paint_quad(vela::fill(rect(cx, cy, width, ch), cursor));
                    // The block has just covered the character painted with its row, so it is
                    // painted again on top, in a colour chosen for the cursor's and with the
                    // cell's own bold and italic.
                    if (cell && cell->ch != 0 && cell->ch != U' ') {
                        std::string text;
                        qv::base::append_utf8(text, cell->ch);
                        vela::TextRun run;
                        run.len = text.size();
                        run.font =
                            grid_font(options, cell->has(cell_flag::bold), cell->has(cell_flag::italic));
                        run.color = to_hsla(cursor_text_color(cursor_rgb));
                        vela::ShapedLine line = window.text_shaper().shape_line(text, options.font_size,
                                                                                std::span(&run, 1), width);
                        (void)window.paint_line(line, {cx, cy}, ch);
                    }
                    break;
                }
                [[fallthrough]];
            case CursorShape::hollow_block:
                window.paint_quad(vela::outline(rect(cx, cy, width, ch), cursor, 1.0f));
                break;
            case CursorShape::underline:
                window.paint_quad(vela::fill(rect(cx, cy + ch - 2, width, 2.0f), cursor));
                break;
            case CursorShape::beam:
                window.paint_quad(vela::fill(rect(cx, cy, 2.0f, ch), cursor));
                break;
            case CursorShape::hidden:
                break;
        }
    }

    // Scroll bar.
    if (auto thumb =
            scroll_thumb(bounds.origin.y, bounds.size.height, snap.display_offset, snap.history_size)) {
        // Placed against the full bounds, not the padded grid: 3 from the right edge and 2 wide,
        // which leaves a gap of 1. Being last, it lies over the text and the cursor.
        vela::PaintQuad quad =
            vela::fill(rect(bounds.origin.x + bounds.size.width - 3, thumb->y, 2.0f, thumb->height),
                       foreground.opacity(0.45f));
        quad.corner_radii = vela::Corners<float>{1, 1, 1, 1};
        window.paint_quad(quad);
    }

    // The first frame's mark.
    if (painted_before == 0 && qv::base::log_enabled(qv::base::LogLevel::info, qv::base::mark_log_target)) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        qv::base::log_message(qv::base::LogLevel::info, qv::base::mark_log_target,
                              qv::base::format("terminal.first_paint took {:.1}ms ({}x{} cells)", ms,
                                               snap.columns, snap.rows.size()));
    }
    return cache.layout;
}

}  // namespace qv::term
