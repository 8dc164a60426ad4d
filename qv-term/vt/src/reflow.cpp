// Resizing: the primary screen and its history reflow the lines that the program's
// output wrapped; the alternate screen is cut.

#include "impl.h"

#include "qv-base/unicode.h"

#include <algorithm>

namespace qv::term {

namespace {

using detail::CursorState;

std::size_t content_length(const Row& row) {
    return detail::trimmed_length(row.cells);
}

// Where the text of a line's last row ends: its content without the empty cell that a
// wide character, since moved away, left at its end.
std::size_t text_end(const Row& row) {
    const std::size_t n = content_length(row);
    return n > 0 && row.cells[n - 1].has(cell_flag::leading_wide_spacer) ? n - 1 : n;
}

bool is_blank_row(const Row& row) {
    return !row.wrapped && content_length(row) == 0;
}

// A character two columns wide kept in a single cell: at a width of one column it
// cannot have its two, and it takes them back when the width allows.
bool is_squeezed(const Cell& cell) {
    constexpr std::uint16_t placed =
        cell_flag::wide | cell_flag::wide_spacer | cell_flag::leading_wide_spacer;
    return cell.ch >= 0x1100 && (cell.flags & placed) == 0 && qv::base::cell_width(cell.ch) == 2;
}

// A cell the rewrap may copy as it stands: one column wide, no spacer, no extras.
bool is_plain(const Cell& cell) {
    constexpr std::uint16_t placed =
        cell_flag::wide | cell_flag::wide_spacer | cell_flag::leading_wide_spacer;
    return (cell.flags & placed) == 0 && cell.extra == 0 && !is_squeezed(cell);
}

// Columns the cell's character takes where there are two columns or more.
int cell_columns(const Cell& cell) {
    return cell.has(cell_flag::wide) || is_squeezed(cell) ? 2 : 1;
}

// A cursor that follows its text through the reflow.
struct Tracked {
    CursorState* cursor;
    std::size_t row = 0;  // index into the source rows, then into the output rows
    int column = 0;
    bool mapped = false;
    // The cursor stands after the cell at `column` (its wrap is pending): once placed, it
    // goes one column on, or stays with its wrap pending at the end of a row.
    bool after = false;
};

// Cuts or pads a row to `columns` cells; a wide character cut in half goes.
void fit_row(Row& row, int columns) {
    const auto n = static_cast<std::size_t>(columns);
    if (row.cells.size() > n) {
        row.cells.resize(n);
        if (n > 0 && row.cells[n - 1].has(cell_flag::wide))
            row.cells[n - 1] = detail::blank_cell(row.cells[n - 1].bg);
    } else if (row.cells.size() < n) {
        row.cells.resize(n, Cell{});
    }
}

// The rows a reflow reads, oldest first: the history's lines from the `first` oldest on,
// each written in turn over one row that is kept for it, then the screen's rows that are
// carried over. The history is read as it stands, without a row made for each of its
// lines.
class SourceRows {
  public:
    SourceRows(const detail::History& history, std::size_t first, std::vector<Row>& screen)
        : history_(history), lines_(history.size() - first), screen_(screen) {}

    std::size_t size() const { return lines_ + screen_.size(); }
    bool wrapped(std::size_t k) const {
        return k < lines_ ? history_.newest_wrapped(lines_ - k) : screen_[k - lines_].wrapped;
    }
    // Valid until a call for another row; asked again for the same row, the one written
    // is given back (a reflow looks at a row before it takes it). The caller may take its
    // storage, and then asks for that row no more.
    Row& row(std::size_t k) {
        if (k >= lines_) return screen_[k - lines_];
        if (k != held_) {
            history_.newest_into(lines_ - k, line_);
            held_ = k;
        }
        return line_;
    }

  private:
    const detail::History& history_;
    std::size_t lines_;
    std::vector<Row>& screen_;
    Row line_;
    std::size_t held_ = static_cast<std::size_t>(-1);  // the history row line_ holds
};

// How many of the history's oldest lines a reflow leaves as they are: each a line of its
// own (not wrapped onto the next) that fits the new width. All of them when the width
// stays; none when it was one column, at which wide characters keep a single cell.
std::size_t lines_left_as_they_are(const detail::History& history, bool rewrap, int old_cols, int new_cols) {
    const std::size_t h = history.size();
    if (!rewrap) return h;
    if (old_cols < 2) return 0;
    std::size_t p = 0;
    while (p < h && !history.newest_wrapped(h - p) &&
           history.newest_length(h - p) <= static_cast<std::size_t>(new_cols))
        ++p;
    return p;
}

class Rewrapper {
  public:
    Rewrapper(std::vector<Row>& out, int columns) : out_(out), columns_(columns) { start_row(); }

    // Places one source cell (and its spacer, for a wide one).
    void place(const Row& src, std::size_t x) {
        const Cell& cell = src.cells[x];
        const int w = width_of(cell);
        if (w == 1 && cell_columns(cell) == 2) {
            // A width of one column: the character keeps a cell of its own.
            if (col_ >= columns_) break_row();
            Cell squeezed = cell;
            squeezed.flags &= static_cast<std::uint16_t>(~cell_flag::wide);
            detail::copy_cell(row_, static_cast<std::size_t>(col_++), src, squeezed);
            return;
        }
        if (col_ + w > columns_) {
            if (col_ < columns_) {
                Cell& last = row_.cells[static_cast<std::size_t>(col_)];
                last = Cell{};
                last.flags = cell_flag::leading_wide_spacer;
            }
            break_row();
        }
        detail::copy_cell(row_, static_cast<std::size_t>(col_), src, cell);
        if (w == 2) {
            const auto at = static_cast<std::size_t>(col_);
            if (cell.has(cell_flag::wide)) {
                const Cell spacer = x + 1 < src.cells.size() ? src.cells[x + 1] : Cell{};
                detail::copy_cell(row_, at + 1, src, spacer);
            } else {
                // A character that was kept in one cell gets its two back, with a spacer
                // as writing it gives: its colours, attributes and link.
                row_.cells[at].flags |= cell_flag::wide;
                Cell spacer = cell;
                spacer.ch = 0;
                const Hyperlink* link = src.hyperlink(cell);
                spacer.extra = link ? detail::link_extra(row_, src.hyperlink_ptr(cell)) : std::uint16_t{0};
                row_.cells[at + 1] = spacer;
            }
            row_.cells[at + 1].flags |= cell_flag::wide_spacer;
        }
        col_ += w;
    }

    // Places cells that are neither wide nor spacers and carry no extras, copied as they
    // are, row after row.
    void place_plain(const Cell* cells, std::size_t count) {
        while (count > 0) {
            if (col_ >= columns_) break_row();
            const std::size_t m = std::min(count, static_cast<std::size_t>(columns_ - col_));
            std::copy_n(cells, m, row_.cells.begin() + col_);
            col_ += static_cast<int>(m);
            cells += m;
            count -= m;
        }
    }

    // A cell past the end of a shortened history row.
    void place_blank() {
        if (col_ >= columns_) break_row();
        row_.cells[static_cast<std::size_t>(col_++)] = Cell{};
    }

    // Where the next cell will go, when it takes this many columns: a row without room
    // for it means the start of the next one.
    std::pair<std::size_t, int> position(int width = 1) const {
        if (col_ + std::min(width, columns_) > columns_) return {out_.size() + 1, 0};
        return {out_.size(), col_};
    }
    // Columns a source cell takes here.
    int width_of(const Cell& cell) const { return columns_ < 2 ? 1 : cell_columns(cell); }

    // Where a cursor goes that stood `past` columns after the end of its line's text, the
    // line placed up to that end: as far on as writing the text and moving the cursor on
    // gives, which never lengthens the line. Right after the text of a full row it stays
    // after its last cell, with the wrap pending.
    void place_after_text(Tracked& t, int past) const {
        t.row = out_.size();
        t.mapped = true;
        if (col_ >= columns_) {
            t.column = columns_ - 1;
            t.after = past == 0;
        } else {
            t.column = std::min(col_ + past, columns_ - 1);
            t.after = false;
        }
    }
    std::pair<std::size_t, int> last_position() const {
        if (col_ == 0) return {out_.size() > 0 ? out_.size() - 1 : 0, columns_ - 1};
        return {out_.size(), col_ - 1};
    }

    void finish_line() {
        row_.wrapped = false;
        out_.push_back(std::move(row_));
        start_row();
    }

  private:
    void start_row() {
        row_ = Row{};
        row_.cells.assign(static_cast<std::size_t>(columns_), Cell{});
        col_ = 0;
    }
    void break_row() {
        row_.wrapped = true;
        out_.push_back(std::move(row_));
        start_row();
    }

    std::vector<Row>& out_;
    int columns_;
    Row row_;
    int col_ = 0;
};

}  // namespace

void Terminal::Impl::resize(int new_rows, int new_cols) {
    if (new_rows == rows && new_cols == cols) return;
    selection.reset();
    reflow_primary(new_rows, new_cols);
    cut_screen(alternate, new_rows, new_cols);
    if (alt_active) {
        cur.x = std::clamp(cur.x, 0, new_cols - 1);
        cur.y = std::clamp(cur.y, 0, new_rows - 1);
        cur.wrap_pending = false;
    }
    for (CursorState* s : {&alternate.saved}) {
        s->x = std::clamp(s->x, 0, new_cols - 1);
        s->y = std::clamp(s->y, 0, new_rows - 1);
    }
    const int old_cols = cols;
    rows = new_rows;
    cols = new_cols;
    tabs.resize(static_cast<std::size_t>(cols), false);
    for (int x = (old_cols + 7) / 8 * 8; x < cols; x += 8)
        tabs[static_cast<std::size_t>(x)] = true;
    scroll_top = 0;
    scroll_bottom = rows - 1;
    display_offset = std::min(display_offset, history_size());
}

void Terminal::Impl::reflow_primary(int new_rows, int new_cols) {
    const bool rewrap = new_cols != cols;
    const std::size_t h = history.size();
    // The oldest lines that stay as they are, in the history or as rows of the screen: the
    // reflow reads the lines after them. Rows below count from the first line read, and
    // `p +` a row is its place among all the lines.
    const std::size_t p = lines_left_as_they_are(history, rewrap, cols, new_cols);

    // The cursors whose text is followed: the active one when the primary screen is
    // shown, and the saved one (which the alternate screen's end restores).
    std::vector<Tracked> tracked;
    if (!alt_active) tracked.push_back({&cur});
    tracked.push_back({&primary.saved});
    // The first cell of the screen, followed the same way: where the screen's text
    // begins after the reflow.
    CursorState screen_start;
    tracked.push_back({&screen_start});
    for (Tracked& t : tracked) {
        t.row = h - p + static_cast<std::size_t>(std::clamp(t.cursor->y, 0, rows - 1));
        t.column = std::clamp(t.cursor->x, 0, cols - 1);
        t.after = t.cursor->wrap_pending;
    }

    // Screen rows below the last one with content or a cursor are not carried over,
    // unless rows a shorter screen could not show follow them.
    std::vector<Row> below = std::move(primary.below);
    primary.below.clear();
    std::size_t keep = below.empty() ? 0 : primary.rows.size();
    for (std::size_t y = keep; y < primary.rows.size(); ++y) {
        if (!is_blank_row(primary.rows[y])) keep = y + 1;
    }
    for (const Tracked& t : tracked)
        keep = std::max(keep, t.row - (h - p) + 1);
    const bool reached_bottom = keep >= static_cast<std::size_t>(rows);
    std::vector<Row> screen_rows;
    screen_rows.reserve(keep + below.size());
    for (std::size_t y = 0; y < keep; ++y)
        screen_rows.push_back(std::move(primary.rows[y]));
    for (Row& row : below)
        screen_rows.push_back(std::move(row));
    below.clear();
    SourceRows src(history, p, screen_rows);

    std::vector<Row> out;
    out.reserve(src.size());
    for (std::size_t i = 0; i < src.size();) {
        std::size_t j = i;
        while (j + 1 < src.size() && src.wrapped(j))
            ++j;
        const bool fits =
            rewrap && i == j && cols > 1 && text_end(src.row(i)) <= static_cast<std::size_t>(new_cols);
        if (!rewrap || fits) {
            for (std::size_t k = i; k <= j; ++k) {
                Row& row = src.row(k);
                const std::size_t end = text_end(row);
                for (Tracked& t : tracked) {
                    if (t.mapped || t.row != k) continue;
                    t.row = out.size();
                    t.mapped = true;
                    if (rewrap && static_cast<std::size_t>(t.column) >= end) {
                        // Past the end of the text: as far on as the new width lets it.
                        const int past = t.column - static_cast<int>(end) + (t.after ? 1 : 0);
                        const bool full = end == static_cast<std::size_t>(new_cols);
                        t.column = full ? new_cols - 1 : std::min(t.column + (t.after ? 1 : 0), new_cols - 1);
                        t.after = full && past == 0;
                    }
                }
                if (rewrap) {
                    // A row of its own ends with its text.
                    if (end < row.cells.size()) row.cells[end] = Cell{};
                    row.cells.resize(std::min(row.cells.size(), static_cast<std::size_t>(new_cols)));
                }
                out.push_back(std::move(row));
            }
            i = j + 1;
            continue;
        }
        Rewrapper wrapper(out, new_cols);
        for (std::size_t k = i; k <= j; ++k) {
            const Row& row = src.row(k);
            // The whole row when the line goes on below it, else up to its last cell with
            // content: a cursor further on follows the text's end, not a cell.
            const std::size_t n = k < j ? static_cast<std::size_t>(cols) : text_end(row);
            // Where the plain cells of this row may be copied in one go: up to the first
            // column a cursor still to be followed stands on.
            std::size_t plain_limit = std::min(n, row.cells.size());
            for (const Tracked& t : tracked) {
                if (!t.mapped && t.row == k)
                    plain_limit = std::min(plain_limit, static_cast<std::size_t>(t.column));
            }
            for (std::size_t x = 0; x < n; ++x) {
                if (x < plain_limit && is_plain(row.cells[x])) {
                    std::size_t end = x + 1;
                    while (end < plain_limit && is_plain(row.cells[end]))
                        ++end;
                    wrapper.place_plain(row.cells.data() + x, end - x);
                    x = end - 1;
                    continue;
                }
                const Cell cell = x < row.cells.size() ? row.cells[x] : Cell{};
                const bool spacer = cell.has(cell_flag::wide_spacer);
                for (Tracked& t : tracked) {
                    if (t.mapped || t.row != k || static_cast<std::size_t>(t.column) != x) continue;
                    // On a wide character: where it goes, which is the next row's start
                    // when this one has no room left for both its columns.
                    const int w = wrapper.width_of(cell);
                    auto [r, c] = spacer ? wrapper.last_position() : wrapper.position(w);
                    t.row = r;
                    // After a character kept in one cell, which gets its two: after both.
                    t.column = t.after && !spacer ? c + w - 1 : c;
                    t.mapped = true;
                }
                if (spacer || cell.has(cell_flag::leading_wide_spacer)) continue;
                if (x < row.cells.size()) {
                    wrapper.place(row, x);
                } else {
                    wrapper.place_blank();
                }
            }
            for (Tracked& t : tracked) {
                if (!t.mapped && t.row == k)
                    wrapper.place_after_text(t, t.column - static_cast<int>(n) + (t.after ? 1 : 0));
            }
        }
        wrapper.finish_line();
        i = j + 1;
    }

    // Rows are shown from `top` on. Text that reached the bottom of the screen stays at
    // the bottom (the history comes down when there is room); blank rows below the
    // cursor are not text and go first. Text with blank rows below it stays where it
    // began, so that history does not come back over a cleared screen; it moves up only
    // as far as it must to fit. Either way the cursor stays on the screen, and the rows
    // it pushes off the bottom are kept below the screen, to come back when it grows.
    const auto shown = static_cast<std::size_t>(new_rows);
    // The cursor that must stay visible: the active one, or while the alternate screen
    // is shown, the saved one that its end restores.
    const Tracked* anchor = !alt_active || alt_restores_cursor ? &tracked.front() : nullptr;
    std::size_t end = 0;
    for (std::size_t k = out.size(); k > 0; --k) {
        if (!is_blank_row(out[k - 1])) {
            end = k;
            break;
        }
    }
    if (anchor) end = std::max(end, anchor->row + 1);
    end += p;
    const std::size_t total = p + out.size();
    const std::size_t bottom_top = end > shown ? end - shown : 0;
    std::size_t top = bottom_top;
    if (!reached_bottom) top = std::max(p + tracked.back().row, bottom_top);
    if (anchor) top = std::min(top, p + anchor->row);

    // Lines [0, top) are the history, the rest the screen. Of the lines left as they
    // were, those from `top` on come down to the screen; the history keeps the others as
    // they are stored and takes the reflowed lines above the screen after them.
    std::vector<Row> screen;
    screen.reserve(static_cast<std::size_t>(new_rows));
    for (std::size_t k = top; k < p && screen.size() < shown; ++k) {
        Row row;
        history.newest_into(h - k, row);
        fit_row(row, new_cols);
        screen.push_back(std::move(row));
    }
    history.drop_newest(h - std::min(p, top));
    for (std::size_t k = p; k < top; ++k)
        history.push_trimmed(out[k - p]);
    std::size_t k = std::max(top, p);
    for (; k < total && screen.size() < shown; ++k) {
        Row& row = out[k - p];
        fit_row(row, new_cols);
        screen.push_back(std::move(row));
    }
    for (; k < end; ++k) {
        Row& row = out[k - p];
        fit_row(row, new_cols);
        primary.below.push_back(std::move(row));
    }
    if (!primary.below.empty()) detail::end_line(primary.below.back());
    while (screen.size() < static_cast<std::size_t>(new_rows)) {
        Row r;
        detail::blank_row(r, new_cols, default_background);
        screen.push_back(std::move(r));
    }
    if (primary.below.empty()) detail::end_line(screen.back());
    primary.rows.assign(std::move(screen));

    for (Tracked& t : tracked) {
        CursorState& c = *t.cursor;
        const auto row = static_cast<std::int64_t>(p + t.row) - static_cast<std::int64_t>(top);
        c.wrap_pending = false;
        if (row < 0) {
            // Its text went into the history: the screen's first cell is where that text
            // goes on.
            c.y = 0;
            c.x = 0;
            continue;
        }
        c.y = static_cast<int>(std::min<std::int64_t>(row, new_rows - 1));
        c.x = std::clamp(t.column, 0, new_cols - 1);
        if (t.after && row < new_rows) {
            // After the last cell of a row it stays after it.
            if (c.x + 1 >= new_cols) {
                c.wrap_pending = autowrap;
            } else {
                ++c.x;
            }
        }
    }
}

void Terminal::Impl::cut_screen(detail::Screen& s, int new_rows, int new_cols) {
    s.rows.resize(static_cast<std::size_t>(new_rows));
    for (std::size_t y = 0; y < s.rows.size(); ++y) {
        Row& r = s.rows[y];
        if (r.cells.empty()) {
            detail::blank_row(r, new_cols, default_background);
        } else {
            fit_row(r, new_cols);
        }
    }
}

}  // namespace qv::term
