#pragma once
// What painting one row of the grid needs, worked out from its cells without any text
// system: merged background runs, runs of equally styled text to shape, and the
// box-drawing cells drawn as rectangles. The painter keeps these per row, keyed, so an
// unchanged row is neither built nor shaped again.

#include "qv-term/palette.h"
#include "qv-term/vt/cell.h"
#include "qv-term/vt/terminal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::term {

struct BackgroundRun {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // exclusive
    Rgb color{};

    friend bool operator==(const BackgroundRun&, const BackgroundRun&) = default;
};

struct CellRun {
    std::string text;
    std::uint64_t start = 0;
    std::uint64_t cells = 0;
    Rgb color{};
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool wavy = false;
    bool strikethrough = false;
    bool wide = false;

    friend bool operator==(const CellRun&, const CellRun&) = default;
};

struct BoxCell {
    std::uint64_t column = 0;
    char32_t ch = 0;
    Rgb color{};

    friend bool operator==(const BoxCell&, const BoxCell&) = default;
};

struct RowRuns {
    std::vector<BackgroundRun> backgrounds;
    std::vector<CellRun> text;
    std::vector<BoxCell> boxes;
};

// Closes a run: trailing spaces trimmed (never below one cell, never from a wide run or
// one whose underline or strikethrough draws them), then dropped when it draws nothing
// (no underline or strikethrough, only white space).
void push_text_run(CellRun run, std::vector<CellRun>& runs);

// The runs of one row under the palette and the program's colour overrides.
RowRuns build_row(const Row& row, const Palette& palette, const ColorOverrides& overrides);

// A stretch of a row's text runs, [first, end), that may be laid out as one line, the
// blank cells between them as spaces: runs of one face (bold, italic) with one character
// a cell (no wide character, no combining marks), each apart from the one before by a
// blank cell. Runs that touch are never joined: their characters were never shaped
// together and must not be; nor are runs of other faces, whose line would be laid out
// once in its first face and again in all of them.
struct ShapingGroup {
    std::size_t first = 0;
    std::size_t end = 0;  // exclusive
    friend bool operator==(const ShapingGroup&, const ShapingGroup&) = default;
};
std::vector<ShapingGroup> shaping_groups(const std::vector<CellRun>& runs);

// The key of the painting style: when it changes every row is built again.
std::uint64_t paint_style_key(std::string_view font_family, float font_size, float cell_width,
                              float cell_height, float scale, const Palette& palette,
                              const ColorOverrides& overrides);
// The key of a row under a style: changes with any cell's character, flags, colours,
// combining characters or whether it carries a hyperlink.
std::uint64_t paint_row_key(std::uint64_t style_key, const Row& row);

// The grid that fits the bounds: at least 1 x 1, also for cells of no size.
struct GridFit {
    std::uint64_t columns = 1;
    std::uint64_t rows = 1;
    friend bool operator==(const GridFit&, const GridFit&) = default;
};
GridFit fit_grid(float width, float height, float padding, float cell_width, float cell_height);

// The cell size from the measured "M" (advance, ascent, descent as a positive depth),
// snapped to whole device pixels of at least one; unsnapped at a scale of 0 or less.
struct CellSize {
    float width = 0;
    float height = 0;
    friend bool operator==(const CellSize&, const CellSize&) = default;
};
CellSize snap_cell_size(float advance, float ascent, float descent, float line_height, float scale);

// The columns of a selection painted on a grid line, or none for a line it misses.
struct ColumnSpan {
    int from = 0;
    int to = 0;  // inclusive
    friend bool operator==(const ColumnSpan&, const ColumnSpan&) = default;
};
std::optional<ColumnSpan> selection_columns(const SelectionRange& selection, int line, int columns);

// The scroll bar's thumb: y and height inside bounds of this height, none when the view
// is not scrolled back or there is no history.
struct Thumb {
    float y = 0;
    float height = 0;
    friend bool operator==(const Thumb&, const Thumb&) = default;
};
std::optional<Thumb> scroll_thumb(float bounds_y, float bounds_height, int display_offset, int history_size);

// The colour of the character drawn on a filled block cursor: dark on a light cursor.
Rgb cursor_text_color(Rgb cursor);

}  // namespace qv::term
