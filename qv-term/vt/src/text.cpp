// Text of rows and ranges, hyperlinks of cells, and the snapshot for painting.

#include "impl.h"

#include "qv-base/unicode.h"

#include <algorithm>

namespace qv::term {

using detail::append_cell_text;

// Null matches nothing, not even another null, so two cells without a link do not count as sharing
// one. Separate objects with equal contents do match.
bool same_hyperlink(const Hyperlink* a, const Hyperlink* b) {
    return a && b && (a == b || *a == *b);
}

namespace {

// A space with a non-zero extra is not blank, so trimming keeps it.
bool is_blank_text(const Cell& c) {
    return (c.ch == 0 || c.ch == U' ') && c.extra == 0;
}

// Cells [from, to] of the row as text; cells past a short row's end are blanks. With
// `trim`, blanks at the end are left out.
void append_segment(std::string& out, const std::optional<detail::LineView>& row, int from, int to, bool trim) {
    // A missing row counts as one with no cells: trimmed it adds nothing, untrimmed it adds
    // spaces.
    const int size = row ? static_cast<int>(row->cells.size()) : 0;
    int last = to;
    if (trim) {
        // The search starts at the last stored cell, since whatever lies past it is blank anyway.
        // If all from `from` on is blank, last ends below from and nothing is appended.
        last = std::min(to, size - 1);
        while (last >= from && is_blank_text(row->cells[static_cast<std::size_t>(last)]))
            --last;
    }
    for (int x = from; x <= last; ++x) {
        if (x < size) {
            append_cell_text(out, *row, row->cells[static_cast<std::size_t>(x)]);
        } else {
            out += ' ';
        }
    }
}

}  // namespace

// Both ends are included. The first line starts at start_column, the last stops at end_column, and
// those between are taken in full; an end line before the start line gives an empty string.
std::string Terminal::Impl::text(std::int64_t start_line, int start_column, std::int64_t end_line,
                                 int end_column) const {
    std::string out;
    for (std::int64_t l = start_line; l <= end_line; ++l) {
        const auto row = row_at(to_line(l));
        const int from = l == start_line ? start_column : 0;
        const int to = l == end_line ? end_column : cols - 1;
        // A wrapped row runs on into the next, so it gets no line feed and keeps its blanks at the
        // end: they are spaces inside the text, and trimming them would glue two words together.
        const bool joined = row && row->wrapped && l < end_line && to == cols - 1;
        append_segment(out, row, from, to, !joined);
        if (l < end_line && !joined) out += '\n';
    }
    return out;
}

std::string Terminal::Impl::block_text(const detail::AbsRange& r) const {
    std::string out;
    for (std::int64_t l = r.start_line; l <= r.end_line; ++l) {
        // Wrapping is ignored in a block: each row is trimmed and separated from the next by a
        // line feed, even where the rows form one logical line.
        append_segment(out, row_at(to_line(l)), r.start_column, r.end_column, true);
        if (l < r.end_line) out += '\n';
    }
    return out;
}

std::string Terminal::screen_text() const {
    const Impl& m = *impl_;
    std::string out;
    // Each row is built apart from the result, so that trimming its end cannot eat the line feeds
    // of empty rows before it.
    std::string row_text;
    for (int y = 0; y < m.rows; ++y) {
        row_text.clear();
        // Reads the live screen, whatever part of the history is being displayed.
        append_segment(row_text, m.row_at(y), 0, m.cols - 1, true);
        out += qv::base::trim_white_space_end(row_text);
        out += '\n';
    }
    return out;
}

// Here n limits only the history rows put before the screen, which is included in full. With n = 5
// and 3 rows of history, k is 3 and the text starts at line -3. Wrapped rows are joined, so fewer
// lines than rows may come out.
std::string Terminal::recent_lines(std::size_t n) const {
    const Impl& m = *impl_;
    const auto k = static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(m.history_size())));
    const std::string all = m.text(m.to_abs(-k), 0, m.to_abs(m.rows - 1), m.cols - 1);
    std::string out;
    // The views below point into `all`, which must stay alive and unchanged during the loop.
    std::string_view rest = all;
    while (true) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // One carriage return before a line feed is dropped; the last piece, which has no line
        // feed after it, is left to the white space trim.
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        out += qv::base::trim_white_space_end(line);
        out += '\n';
        // The piece after the last line feed is written before the loop ends, so even an empty
        // text gives one line feed.
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return out;
}

std::string Terminal::text_between(Point start, Point end) const {
    const Impl& m = *impl_;
    auto clamp_column = [&](int c) { return std::clamp(c, 0, m.cols - 1); };
    // Only the columns are clamped. A line outside the screen and history has no row and adds no
    // characters, just the line feed between lines.
    return m.text(m.to_abs(start.line), clamp_column(start.column), m.to_abs(end.line),
                  clamp_column(end.column));
}

std::shared_ptr<const Hyperlink> Terminal::hyperlink_at(int column, int row, int display_offset) const {
    // The row counts from the top of the view, so with a display offset of 5, row 0 is line -5.
    const auto r = impl_->row_at(row - display_offset);
    if (!r || column < 0 || static_cast<std::size_t>(column) >= r->cells.size()) return nullptr;
    return r->hyperlink_ptr(r->cells[static_cast<std::size_t>(column)]);
}

// Finds the cells in view that carry the same link as the given one, as one span per unbroken run
// in a row. A link wrapped over two rows gives two spans.
std::vector<LinkSpan> Terminal::hyperlink_spans(int column, int row, int display_offset) const {
    std::vector<LinkSpan> spans;
    // Holding the shared pointer keeps the link alive while the rows are compared with it.
    const std::shared_ptr<const Hyperlink> target = hyperlink_at(column, row, display_offset);
    if (!target) return spans;
    const Impl& m = *impl_;
    for (int y = 0; y < m.rows; ++y) {
        const auto r = m.row_at(y - display_offset);
        if (!r) continue;
        int first = -1;
        const int size = static_cast<int>(r->cells.size());
        // Goes one step past the last cell, where `on` is false, so that a run reaching the row's
        // end is closed too. In a row of 10 cells, a link on cells 7 to 9 gives first 7 and end
        // 10, the end not included.
        for (int x = 0; x <= size; ++x) {
            const bool on =
                x < size && same_hyperlink(r->hyperlink(r->cells[static_cast<std::size_t>(x)]), target.get());
            if (on && first < 0) first = x;
            if (!on && first >= 0) {
                spans.push_back(LinkSpan{y, first, x});
                first = -1;
            }
        }
    }
    return spans;
}

// Copies what painting needs, with the rows taken at the current display offset.
TerminalSnapshot Terminal::snapshot() const {
    const Impl& m = *impl_;
    TerminalSnapshot s;
    s.columns = m.cols;
    s.display_offset = m.display_offset;
    s.history_size = m.history_size();
    s.rows.reserve(static_cast<std::size_t>(m.rows));
    for (int y = 0; y < m.rows; ++y) {
        const auto r = m.row_at(y - m.display_offset);
        Row copy = r ? detail::to_row(*r) : Row{};
        // Brings each row to exactly the screen's width, so a painter can index any column below
        // `columns`.
        copy.cells.resize(static_cast<std::size_t>(m.cols), Cell{});
        s.rows.push_back(std::move(copy));
    }
    s.cursor_row = m.cur.y + m.display_offset;
    s.cursor_column = m.cur.x;
    s.cursor_visible = s.cursor_row < m.rows && m.cur.x < m.cols;
    // These lines are not shifted by the display offset, unlike cursor_row, so they may be
    // negative.
    s.selection = selection_range();
    s.color_overrides = m.overrides;
    s.modes = mode();
    s.cursor_shape = cursor_shape();
    return s;
}

}  // namespace qv::term
