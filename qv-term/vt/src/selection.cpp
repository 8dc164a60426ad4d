// Selections: anchors, expansion to words and lines, and their text.

#include "impl.h"

#include <algorithm>
#include <tuple>

namespace qv::term {

using detail::AbsAnchor;
using detail::AbsRange;

namespace {

// Orders two anchors in reading order: line first, then column, then the side within one cell.
// Only the simple selection needs the side as a tie-break, because there the half of the cell
// decides whether the cell is taken.
bool before(const AbsAnchor& a, const AbsAnchor& b) {
    return std::tie(a.line, a.column, a.side) < std::tie(b.line, b.column, b.side);
}

}  // namespace

// Lines from 0 to rows - 1 are the live screen, and negative ones count back through the history,
// so -1 asks for newest(1). A line below the screen, older than the history, or negative while the
// alternate screen is active gives none; the walks below rely on that to stop.
std::optional<detail::LineView> Terminal::Impl::row_at(int line) const {
    if (line >= 0) {
        if (line >= rows) return std::nullopt;
        return detail::view_of(grid()[static_cast<std::size_t>(line)]);
    }
    // Widened before the negation, since the lowest int has no positive counterpart in int and
    // negating it there would overflow.
    const auto k = static_cast<std::size_t>(-static_cast<std::int64_t>(line));
    if (alt_active || k > history.size()) return std::nullopt;
    return history.newest(k);
}

// One end older than the oldest kept line is enough to drop the whole selection.
// selection_abs_range makes the same test but is const, so it can only report none.
void Terminal::Impl::drop_selection_if_gone() {
    if (!selection) return;
    const std::int64_t oldest = to_abs(-history_size());
    if (std::min(selection->start.line, selection->end.line) < oldest) selection.reset();
}

// A missing row or a column past the stored cells counts as a separator whatever the configuration
// says, which also ends the walk in expand_word.
bool Terminal::Impl::is_separator(const std::optional<detail::LineView>& row, int column) const {
    if (!row || static_cast<std::size_t>(column) >= row->cells.size()) return true;  // blank
    const Cell* cell = &row->cells[static_cast<std::size_t>(column)];
    if (cell->has(cell_flag::leading_wide_spacer)) return false;  // the word goes on below
    // The second half of a wide character is judged by the character in the cell to its left, so
    // both halves give the same answer.
    if (cell->has(cell_flag::wide_spacer) && column > 0) cell = cell - 1;
    // An empty stored cell is looked up as a space, so it splits words only if word_separators
    // contains a space.
    const char32_t ch = cell->ch == 0 ? U' ' : cell->ch;
    return config.word_separators.find(ch) != std::u32string::npos;
}

// Walks cell by cell, -1 to the left and +1 to the right, and stores a step only once the next
// cell has proved to be part of the word. The caller's line and column therefore end on the last
// cell of the word, or stay put when they start on a separator.
void Terminal::Impl::expand_word(std::int64_t& line, int& column, int direction) const {
    if (is_separator(row_at(to_line(line)), column)) return;
    for (;;) {
        std::int64_t next_line = line;
        int next_column = column + direction;
        if (next_column < 0) {
            const auto above = row_at(to_line(line - 1));
            if (!above || !above->wrapped) return;
            next_line = line - 1;
            next_column = cols - 1;
        } else if (next_column >= cols) {
            // Going right asks the current row's own flag, and the row below must exist too, as a
            // wrapped row can be the last one there is.
            const auto here = row_at(to_line(line));
            if (!here || !here->wrapped || !row_at(to_line(line + 1))) return;
            next_line = line + 1;
            next_column = 0;
        }
        if (is_separator(row_at(to_line(next_line)), next_column)) return;
        line = next_line;
        column = next_column;
    }
}

// Turns the two anchors into a range of cells with both ends included, or none when no cell is
// covered. It works on copies and is computed anew on each call, so words and lines are expanded
// over the present contents.
std::optional<AbsRange> Terminal::Impl::selection_abs_range() const {
    if (!selection) return std::nullopt;
    AbsAnchor a = selection->start;
    AbsAnchor b = selection->end;
    const std::int64_t oldest = to_abs(-history_size());
    if (std::min(a.line, b.line) < oldest) return std::nullopt;
    AbsRange r;
    switch (selection->type) {
        case SelectionType::simple: {
            if (before(b, a)) std::swap(a, b);
            r.start_line = a.line;
            // An anchor on the right half leaves its cell out at the start, and one on the left
            // half leaves it out at the end. From column 2 right to column 5 left, the range is
            // columns 3 to 4.
            r.start_column = a.column + (a.side == Side::right ? 1 : 0);
            // With 10 columns, a start on the right half of column 9 becomes column 0 of the next
            // line.
            if (r.start_column >= cols) {
                r.start_column = 0;
                ++r.start_line;
            }
            r.end_line = b.line;
            r.end_column = b.column - (b.side == Side::left ? 1 : 0);
            // The mirror case: an end on the left half of column 0 becomes the last column of the
            // line before.
            if (r.end_column < 0) {
                r.end_column = cols - 1;
                --r.end_line;
            }
            // Two anchors on the same half of one cell cross here: column 3 left twice gives start
            // 3 and end 2, which is no selection.
            if (std::tie(r.start_line, r.start_column) > std::tie(r.end_line, r.end_column))
                return std::nullopt;
            break;
        }
        case SelectionType::block: {
            const bool a_first = std::tie(a.column, a.side) <= std::tie(b.column, b.side);
            const AbsAnchor& lo = a_first ? a : b;
            const AbsAnchor& hi = a_first ? b : a;
            r.block = true;
            r.start_line = std::min(a.line, b.line);
            r.end_line = std::max(a.line, b.line);
            r.start_column = lo.column + (lo.side == Side::right ? 1 : 0);
            r.end_column = hi.column - (hi.side == Side::left ? 1 : 0);
            // A block's columns do not carry over to another line, so a start pushed to cols also
            // ends here as empty.
            if (r.end_column < r.start_column) return std::nullopt;
            break;
        }
        case SelectionType::semantic:
            // Sides are ignored, so one anchor without a drag already takes the word under it. The
            // ends must be in order first, because the start is then expanded only leftwards and
            // the end only rightwards.
            if (std::tie(b.line, b.column) < std::tie(a.line, a.column)) std::swap(a, b);
            r.start_line = a.line;
            r.start_column = a.column;
            r.end_line = b.line;
            r.end_column = b.column;
            expand_word(r.start_line, r.start_column, -1);
            expand_word(r.end_line, r.end_column, +1);
            break;
        case SelectionType::lines: {
            r.start_line = std::min(a.line, b.line);
            r.end_line = std::max(a.line, b.line);
            // Grows upwards over the rows joined by wrapping, so that the whole logical line is
            // taken; the loop after it does the same downwards.
            while (true) {
                const auto above = row_at(to_line(r.start_line - 1));
                if (!above || !above->wrapped) break;
                --r.start_line;
            }
            while (true) {
                const auto here = row_at(to_line(r.end_line));
                if (!here || !here->wrapped || !row_at(to_line(r.end_line + 1))) break;
                ++r.end_line;
            }
            r.start_column = 0;
            r.end_column = cols - 1;
            break;
        }
    }
    // A wide character is selected whole.
    auto cell_flags = [&](std::int64_t line, int column) -> std::uint16_t {
        const auto row = row_at(to_line(line));
        if (!row || static_cast<std::size_t>(column) >= row->cells.size()) return 0;
        return row->cells[static_cast<std::size_t>(column)].flags;
    };
    // For a wide character in columns 4 and 5, a start at 5 moves back to 4, and an end at 4 moves
    // on to 5.
    if (r.start_column > 0 && (cell_flags(r.start_line, r.start_column) & cell_flag::wide_spacer))
        --r.start_column;
    if (r.end_column + 1 < cols && (cell_flags(r.end_line, r.end_column) & cell_flag::wide)) ++r.end_column;
    return r;
}

// The anchor is clamped to the history and screen, and its line is kept as an absolute number.
// Both ends start equal, so a simple selection is empty until update_selection moves the end,
// while a word or line selection covers cells at once.
void Terminal::start_selection(SelectionType type, Anchor anchor) {
    Impl& m = *impl_;
    AbsAnchor a{std::clamp(anchor.column, 0, m.cols - 1),
                m.to_abs(std::clamp(anchor.line, -m.history_size(), m.rows - 1)), anchor.side};
    m.selection = detail::Selection{type, a, a};
}

// Moves only the end, which may lie before the start; the order is settled in selection_abs_range.
// Without a started selection the call does nothing.
void Terminal::update_selection(Anchor end) {
    Impl& m = *impl_;
    if (!m.selection) return;
    m.selection->end = AbsAnchor{std::clamp(end.column, 0, m.cols - 1),
                                 m.to_abs(std::clamp(end.line, -m.history_size(), m.rows - 1)), end.side};
}

void Terminal::clear_selection() {
    impl_->selection.reset();
}

std::optional<SelectionRange> Terminal::selection_range() const {
    std::optional<AbsRange> r = impl_->selection_abs_range();
    if (!r) return std::nullopt;
    return SelectionRange{Point{r->start_column, impl_->to_line(r->start_line)},
                          Point{r->end_column, impl_->to_line(r->end_line)}, r->block};
}

std::optional<std::string> Terminal::selection_text() const {
    std::optional<AbsRange> r = impl_->selection_abs_range();
    if (!r) return std::nullopt;
    std::string text = r->block ? impl_->block_text(*r)
                                : impl_->text(r->start_line, r->start_column, r->end_line, r->end_column);
    // Blanks at line ends are trimmed, so a range of blanks on one line leaves no text and is
    // reported as none.
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace qv::term
