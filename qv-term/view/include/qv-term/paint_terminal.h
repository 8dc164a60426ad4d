#pragma once
// Painting one frame of a terminal: cell size, grid size and resize, the snapshot, then
// backgrounds, selection, box cells and text row by row from the row cache, hovered link
// underlines, the input method's composition or the cursor, and the scroll bar.

#include "qv-term/grid_layout.h"
#include "qv-term/row_cache.h"
#include "qv-term/session.h"
#include "qv-term/view_types.h"
#include "vela/app_window.h"
#include "vela/text_layout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::term {

// One per view; the paint writes it, the pointer handlers read its layout.
struct PaintCache {
    std::optional<std::uint64_t> metrics_key;
    float cell_width = 0;
    float cell_height = 0;
    RowCache<vela::ShapedLine> rows;
    GridLayout layout;
    std::uint64_t paint_count = 0;
    // Rows built and shaped by the last paint (for tests and the benchmark).
    std::size_t rows_built = 0;
};

// What the view hands the paint each frame.
struct ViewPaintState {
    std::optional<std::string> marked_text;
    std::vector<LinkSpan> hovered_link;
    bool focused = false;
    bool cursor_visible = true;
    bool exited = false;
};

// The font of the grid's cells in the family, bold and italic as asked: what the paint
// asks the text system for, so that a warm-up opening the same faces opens these.
vela::Font terminal_grid_font(const std::string& family, bool bold, bool italic);

// Opens the grid's faces of the family in its four styles and lays out a character of
// each at the size; rasterises the space and every printable ASCII character of the
// upright faces, and one character of the italic ones, at the size and a scale of 1. That
// is what a text system sets up once for each face, and what one that holds its glyphs'
// pixels then has ready: done before a terminal's first frame, the frame waits for
// neither. Any thread may call it (the text system is shared between threads); a face
// that fails is left out.
void warm_terminal_faces(vela::TextSystem& system, const std::string& family, float font_size);

GridLayout paint_terminal(vela::Bounds<float> bounds, const TerminalSession& session,
                          const TerminalViewOptions& options, PaintCache& cache, const ViewPaintState& state,
                          vela::Window& window);

vela::Hsla to_hsla(Rgb color, float alpha = 1);

}  // namespace qv::term
