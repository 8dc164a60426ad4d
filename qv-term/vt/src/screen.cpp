// Cursor movement and the operations that change whole cells and rows of the screen.

#include "impl.h"

#include <algorithm>
#include <utility>

namespace qv::term {

using detail::blank_row;

void Terminal::Impl::move_to(int x, int y) {
    cur.x = std::clamp(x, 0, cols - 1);
    cur.y = std::clamp(y, 0, rows - 1);
    cur.wrap_pending = false;
}

void Terminal::Impl::move_to_origin_relative(int x, int y) {
    if (cur.origin) {
        cur.x = std::clamp(x, 0, cols - 1);
        cur.y = std::clamp(y + scroll_top, scroll_top, scroll_bottom);
        cur.wrap_pending = false;
    } else {
        move_to(x, y);
    }
}

void Terminal::Impl::line_feed() {
    cur.wrap_pending = false;
    if (cur.y == scroll_bottom) {
        scroll_up(scroll_top, scroll_bottom, 1, true);
    } else if (cur.y < rows - 1) {
        ++cur.y;
    }
    if (newline_mode) cur.x = 0;
}

void Terminal::Impl::reverse_index() {
    cur.wrap_pending = false;
    if (cur.y == scroll_top) {
        scroll_down(scroll_top, scroll_bottom, 1);
    } else if (cur.y > 0) {
        --cur.y;
    }
}

void Terminal::Impl::backspace() {
    cur.wrap_pending = false;
    if (cur.x > 0) --cur.x;
}

void Terminal::Impl::tab_forward(int n) {
    cur.wrap_pending = false;
    while (n-- > 0 && cur.x < cols - 1) {
        do {
            ++cur.x;
        } while (cur.x < cols - 1 && !tabs[static_cast<std::size_t>(cur.x)]);
    }
}

void Terminal::Impl::tab_backward(int n) {
    cur.wrap_pending = false;
    while (n-- > 0 && cur.x > 0) {
        do {
            --cur.x;
        } while (cur.x > 0 && !tabs[static_cast<std::size_t>(cur.x)]);
    }
}

void Terminal::Impl::end_line_above(int y) {
    if (y > 0) {
        detail::end_line(grid().written_before(static_cast<std::size_t>(y - 1), 0));
    } else if (!alt_active) {
        history.set_newest_wrapped(false);
    }
}

void Terminal::Impl::drop_rows_below() {
    if (alt_active || primary.below.empty()) return;
    primary.below.clear();
    detail::end_line(primary.rows.written_before(static_cast<std::size_t>(rows - 1), 0));
}

void Terminal::Impl::scroll_up(int top, int bottom, int n, bool output) {
    n = std::min(n, bottom - top + 1);
    if (n <= 0) return;
    if (bottom == rows - 1) drop_rows_below();
    detail::RowRing& g = grid();
    // A line that went on from above the range onto the rows that leave it, or from the
    // range's last row onto the row below it, ends where it is now. Rows that output
    // scrolls into the history stay after the line they continue.
    if (!output || top > 0) end_line_above(top);
    detail::end_line(g.written_before(static_cast<std::size_t>(bottom), 0));
    // A single row that scrolls out, in the default colours, is blanked before it moves
    // to the bottom: only the cells before its last that is not a default blank, which
    // the history measures when it takes them.
    const bool blank_one = n == 1 && cur.pen.bg == default_background;
    bool blanked = false;
    // Lines that output scrolls off the top of the screen go into the history, also when
    // the region ends above the last row (a program keeping a status line below its
    // output). The rows below the region stay where they are, so a selection there
    // would no longer be on its text.
    if (output && top == 0) {
        if (bottom < rows - 1 && selection &&
            std::max(selection->start.line, selection->end.line) > to_abs(bottom)) {
            selection.reset();
        }
        lines_scrolled += n;
        if (!alt_active && history.limit() > 0) {
            for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
                const std::size_t blank_from = g.blank_from(i);
                if (blank_one) {
                    history.take_trimmed(g[i], blank_from);
                    blanked = true;
                } else {
                    history.push_trimmed(std::as_const(g)[i], blank_from);
                }
            }
            if (display_offset > 0) {
                display_offset = std::min(display_offset + n, static_cast<int>(history.size()));
            }
        }
        drop_selection_if_gone();
    }
    if (blank_one && !blanked) {
        const auto y = static_cast<std::size_t>(top);
        const std::size_t written = std::min(g.blank_from(y), static_cast<std::size_t>(cols));
        detail::blank_row_written(g[y], written);
    }
    g.rotate_up(static_cast<std::size_t>(top), static_cast<std::size_t>(bottom), static_cast<std::size_t>(n));
    if (blank_one) {
        g.blank_now_from(static_cast<std::size_t>(bottom), 0);
        return;
    }
    for (int i = bottom - n + 1; i <= bottom; ++i)
        blank_screen_row(static_cast<std::size_t>(i));
}

void Terminal::Impl::blank_screen_row(std::size_t y) {
    detail::RowRing& g = grid();
    if (cur.pen.bg == default_background) {
        // Only the cells before those known to be default blanks are rewritten.
        const std::size_t written = std::min(g.blank_from(y), static_cast<std::size_t>(cols));
        Row& row = g[y];
        if (row.cells.size() == static_cast<std::size_t>(cols)) {
            detail::blank_row_written(row, written);
        } else {
            blank_row(row, cols, cur.pen.bg);
        }
        g.blank_now_from(y, 0);
        return;
    }
    blank_row(g[y], cols, cur.pen.bg);
}

void Terminal::Impl::scroll_down(int top, int bottom, int n) {
    n = std::min(n, bottom - top + 1);
    if (n <= 0) return;
    if (bottom == rows - 1) drop_rows_below();
    detail::RowRing& g = grid();
    // Blank rows come between a line above the range and the rows it went on to, and
    // the rows pushed out at the bottom leave the line they continued.
    end_line_above(top);
    if (n <= bottom - top) detail::end_line(g.written_before(static_cast<std::size_t>(bottom - n), 0));
    g.rotate_down(static_cast<std::size_t>(top), static_cast<std::size_t>(bottom),
                  static_cast<std::size_t>(n));
    for (int i = top; i < top + n; ++i)
        blank_screen_row(static_cast<std::size_t>(i));
}

void Terminal::Impl::erase_cells(int y, int from, int to) {
    from = std::max(from, 0);
    to = std::min(to, cols);
    if (from >= to) return;
    clear_wide_overlap(y, from, to - from);
    const auto row_y = static_cast<std::size_t>(y);
    if (from == 0 && to == cols) {
        blank_screen_row(row_y);
        return;
    }
    detail::RowRing& g = grid();
    const std::size_t blank_from = g.blank_from(row_y);
    Row& row = g[row_y];
    // Default blanks over cells that are default blanks already change nothing.
    const bool default_bg = cur.pen.bg == default_background;
    const auto first = static_cast<std::size_t>(from);
    const auto end = static_cast<std::size_t>(to);
    const std::size_t stop = default_bg ? std::max(std::min(end, blank_from), first) : end;
    std::fill(row.cells.begin() + from, row.cells.begin() + static_cast<std::ptrdiff_t>(stop), blank());
    if (default_bg) {
        // The blanks now start where the erased cells do when they reach the blanks
        // that were there.
        const bool reaches = to == cols || end >= blank_from;
        g.blank_now_from(row_y, reaches ? std::min(blank_from, first) : blank_from);
    }
}

void Terminal::Impl::erase_line(int kind) {
    cur.wrap_pending = false;
    // Taken without forgetting where the row's blanks begin, which the erase reads.
    Row& row = grid().written_before(static_cast<std::size_t>(cur.y), 0);
    switch (kind) {
        case 0:
            erase_cells(cur.y, cur.x, cols);
            row.wrapped = false;
            break;
        case 1:
            erase_cells(cur.y, 0, cur.x + 1);
            break;
        case 2:
            erase_cells(cur.y, 0, cols);
            break;
        default:
            break;
    }
}

void Terminal::Impl::erase_display(int kind) {
    cur.wrap_pending = false;
    switch (kind) {
        case 0:
            drop_rows_below();
            erase_line(0);
            for (int y = cur.y + 1; y < rows; ++y)
                blank_screen_row(static_cast<std::size_t>(y));
            break;
        case 1:
            for (int y = 0; y < cur.y; ++y)
                blank_screen_row(static_cast<std::size_t>(y));
            erase_line(1);
            break;
        case 2:
            drop_rows_below();
            for (std::size_t y = 0; y < grid().size(); ++y)
                blank_screen_row(y);
            break;
        case 3:
            if (!alt_active) {
                history.clear();
                display_offset = 0;
                drop_selection_if_gone();
            }
            break;
        default:
            break;
    }
}

void Terminal::Impl::insert_chars(int n) {
    cur.wrap_pending = false;
    n = std::min(n, cols - cur.x);
    if (n <= 0) return;
    std::vector<Cell>& cells = grid()[static_cast<std::size_t>(cur.y)].cells;
    const auto x = static_cast<std::size_t>(cur.x);
    if (cells[x].has(cell_flag::wide_spacer) && x > 0) {
        // Inserting between the halves of a wide character removes it.
        cells[x - 1] = detail::blank_cell(cells[x - 1].bg);
        cells[x] = detail::blank_cell(cells[x].bg);
    }
    // A wide character whose spacer would be pushed off the row goes with it.
    const auto keep_last = static_cast<std::size_t>(cols - n - 1);
    if (cur.x <= cols - n - 1 && cells[keep_last].has(cell_flag::wide)) {
        cells[keep_last] = detail::blank_cell(cells[keep_last].bg);
    }
    std::move_backward(cells.begin() + cur.x, cells.end() - n, cells.end());
    std::fill(cells.begin() + cur.x, cells.begin() + cur.x + n, blank());
}

void Terminal::Impl::delete_chars(int n) {
    cur.wrap_pending = false;
    n = std::min(n, cols - cur.x);
    if (n <= 0) return;
    clear_wide_overlap(cur.y, cur.x, n);
    std::vector<Cell>& cells = grid()[static_cast<std::size_t>(cur.y)].cells;
    std::move(cells.begin() + cur.x + n, cells.end(), cells.begin() + cur.x);
    std::fill(cells.end() - n, cells.end(), blank());
}

void Terminal::Impl::insert_lines(int n) {
    if (cur.y < scroll_top || cur.y > scroll_bottom) return;
    scroll_down(cur.y, scroll_bottom, n);
    cur.x = 0;
    cur.wrap_pending = false;
}

void Terminal::Impl::delete_lines(int n) {
    if (cur.y < scroll_top || cur.y > scroll_bottom) return;
    scroll_up(cur.y, scroll_bottom, n, false);
    cur.x = 0;
    cur.wrap_pending = false;
}

void Terminal::Impl::set_scroll_region(int top, int bottom) {
    if (top >= bottom) return;
    scroll_top = top;
    scroll_bottom = bottom;
    move_to_origin_relative(0, 0);
}

void Terminal::Impl::save_cursor() {
    screen().saved = cur;
}

void Terminal::Impl::restore_cursor() {
    cur = screen().saved;
    cur.x = std::clamp(cur.x, 0, cols - 1);
    cur.y = std::clamp(cur.y, 0, rows - 1);
}

void Terminal::Impl::switch_screen(bool to_alt, bool clear_alt) {
    if (to_alt && clear_alt) {
        for (std::size_t y = 0; y < alternate.rows.size(); ++y)
            blank_row(alternate.rows[y], cols, cur.pen.bg);
    }
    if (to_alt == alt_active) return;
    alt_active = to_alt;
    alt_restores_cursor = false;
    display_offset = 0;
    selection.reset();
}

void Terminal::Impl::reset_tabs() {
    tabs.assign(static_cast<std::size_t>(cols), false);
    for (int x = 8; x < cols; x += 8)
        tabs[static_cast<std::size_t>(x)] = true;
}

void Terminal::Impl::soft_reset() {
    modes |= mode::show_cursor;
    modes &= ~mode::app_cursor;
    insert_mode = false;
    autowrap = true;
    app_keypad = false;
    cur.origin = false;
    cur.pen = {};
    cur.charsets = {};
    cur.wrap_pending = false;
    scroll_top = 0;
    scroll_bottom = rows - 1;
    screen().saved = {};
}

void Terminal::Impl::full_reset() {
    if (alt_active) switch_screen(false, false);
    primary.below.clear();
    cur = {};
    primary.saved = {};
    alternate.saved = {};
    for (detail::Screen* screen : {&primary, &alternate}) {
        for (std::size_t y = 0; y < screen->rows.size(); ++y)
            blank_row(screen->rows[y], cols, default_background);
    }
    primary.kitty_flags = 0;
    primary.kitty_stack.clear();
    alternate.kitty_flags = 0;
    alternate.kitty_stack.clear();
    scroll_top = 0;
    scroll_bottom = rows - 1;
    modes = mode::initial;
    autowrap = true;
    insert_mode = false;
    newline_mode = false;
    cursor_blinking = false;
    reverse_video = false;
    app_keypad = false;
    reset_tabs();
    overrides = {};
    link.reset();
    program_cursor_shape.reset();
    selection.reset();
    display_offset = 0;
    last_char = 0;
    title_stack.clear();
    title.clear();
    listener->title_reset();
}

void Terminal::Impl::fill_with_e() {
    drop_rows_below();
    Cell e;
    e.ch = 'E';
    detail::RowRing& g = grid();
    for (std::size_t y = 0; y < g.size(); ++y) {
        Row& r = g[y];
        r.cells.assign(static_cast<std::size_t>(cols), e);
        r.extras.clear();
        r.wrapped = false;
    }
    scroll_top = 0;
    scroll_bottom = rows - 1;
    cur.origin = false;
    move_to(0, 0);
}

}  // namespace qv::term
