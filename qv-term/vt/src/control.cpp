// Characters, C0 controls and ESC sequences.

#include "impl.h"

#include "qv-base/unicode.h"

#include <utility>

namespace qv::term {

namespace {

// DEC special graphics for 0x5F to 0x7E: line drawing and a few symbols.
constexpr char32_t dec_graphics[] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

char32_t map_charset(char set, char c) {
    if (set == '0' && c >= 0x5F && c <= 0x7E) return dec_graphics[c - 0x5F];
    if (set == 'A' && c == '#') return 0x00A3;
    return static_cast<unsigned char>(c);
}

}  // namespace

void Terminal::Impl::print_ascii(const char* p, std::size_t n) {
    const char set = cur.charsets.g[cur.charsets.shifted];
    if (set != 'B' || insert_mode || link) {
        for (std::size_t i = 0; i < n; ++i)
            put_char(map_charset(set, p[i]), 1);
        return;
    }
    detail::RowRing& g = grid();
    Cell tmpl;
    tmpl.fg = cur.pen.fg;
    tmpl.bg = cur.pen.bg;
    tmpl.flags = cur.pen.flags;
    while (n > 0) {
        if (cur.wrap_pending) {
            if (autowrap) {
                wrap_line();
            } else {
                cur.wrap_pending = false;
            }
        }
        const int k = static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(cols - cur.x)));
        clear_wide_overlap(cur.y, cur.x, k);
        Row& row = g.written_before(static_cast<std::size_t>(cur.y), static_cast<std::size_t>(cur.x + k));
        detail::store_ascii(row.cells.data() + cur.x, p, static_cast<std::size_t>(k), tmpl);
        last_char = static_cast<unsigned char>(p[k - 1]);
        last_char_width = 1;
        p += k;
        n -= static_cast<std::size_t>(k);
        cur.x += k;
        if (cur.x >= cols) {
            cur.x = cols - 1;
            cur.wrap_pending = autowrap;
        }
    }
}

void Terminal::Impl::print(char32_t c) {
    // C1 controls that arrive as characters are not shown.
    if (c >= 0x80 && c < 0xA0) return;
    const int w = qv::base::cell_width(c);
    if (w == 0) {
        attach_combining(c);
    } else {
        put_char(c, w);
    }
}

void Terminal::Impl::put_char(char32_t c, int w) {
    // At a width of one column a wide character keeps a cell of its own, and gets its two
    // columns back when the screen widens.
    if (w == 2 && cols < 2) w = 1;
    if (cur.wrap_pending) {
        if (autowrap) {
            wrap_line();
        } else {
            cur.wrap_pending = false;
        }
    }
    detail::RowRing& g = grid();
    if (w == 2 && cur.x == cols - 1) {
        if (autowrap) {
            // The wide character goes to the next row; the cell it leaves empty is marked
            // so that text and reflow skip it. On the last row below the scroll region
            // the row is written over instead, and the cell is only emptied.
            clear_wide_overlap(cur.y, cur.x, 1);
            // The wrap scrolls the last row up: the rows kept below it go first, before
            // the cell is set aside, which their going would empty.
            if (cur.y == scroll_bottom && scroll_bottom == rows - 1) drop_rows_below();
            Cell& last = g.written_before(static_cast<std::size_t>(cur.y), static_cast<std::size_t>(cols))
                             .cells[static_cast<std::size_t>(cur.x)];
            last = blank();
            if (cur.y == scroll_bottom || cur.y < rows - 1) last.flags = cell_flag::leading_wide_spacer;
            wrap_line();
        } else {
            cur.x = cols - 2;
        }
    }
    if (insert_mode) insert_chars(w);
    clear_wide_overlap(cur.y, cur.x, w);
    Row& row = g.written_before(static_cast<std::size_t>(cur.y), static_cast<std::size_t>(cur.x + w));
    Cell cell;
    cell.ch = c;
    cell.fg = cur.pen.fg;
    cell.bg = cur.pen.bg;
    cell.flags = static_cast<std::uint16_t>(cur.pen.flags | (w == 2 ? cell_flag::wide : 0));
    if (link) cell.extra = detail::link_extra(row, link);
    const auto x = static_cast<std::size_t>(cur.x);
    row.cells[x] = cell;
    if (w == 2) {
        Cell spacer = cell;
        spacer.ch = 0;
        spacer.flags = static_cast<std::uint16_t>(cur.pen.flags | cell_flag::wide_spacer);
        row.cells[x + 1] = spacer;
    }
    last_char = c;
    last_char_width = w;
    cur.x += w;
    if (cur.x >= cols) {
        cur.x = cols - 1;
        cur.wrap_pending = autowrap;
    }
}

void Terminal::Impl::attach_combining(char32_t c) {
    int x;
    if (cur.wrap_pending) {
        x = cur.x;
    } else if (cur.x > 0) {
        x = cur.x - 1;
    } else {
        return;  // nothing before it on this row
    }
    detail::RowRing& g = grid();
    const Row& now = std::as_const(g)[static_cast<std::size_t>(cur.y)];
    if (now.cells[static_cast<std::size_t>(x)].has(cell_flag::wide_spacer) && x > 0) --x;
    if (now.combining(now.cells[static_cast<std::size_t>(x)]).size() >= detail::max_combining) return;
    // Only cell x gets an extra; the others that have one keep one.
    Row& row = g.written_before(static_cast<std::size_t>(cur.y), static_cast<std::size_t>(x + 1));
    detail::own_extra(row, static_cast<std::size_t>(x)).combining.push_back(c);
}

void Terminal::Impl::wrap_line() {
    cur.x = 0;
    cur.wrap_pending = false;
    // The row goes on onto the next one (no cell changes). On the last row below the
    // scroll region the cursor cannot move on: the row is written over from its start,
    // and nothing continues it.
    if (cur.y == scroll_bottom) {
        scroll_up(scroll_top, scroll_bottom, 1, true);
        if (cur.y > scroll_top) {
            grid().written_before(static_cast<std::size_t>(cur.y - 1), 0).wrapped = true;
        } else if (!alt_active && scroll_top == 0) {
            history.set_newest_wrapped(true);  // a screen of one row
        }
    } else if (cur.y < rows - 1) {
        grid().written_before(static_cast<std::size_t>(cur.y), 0).wrapped = true;
        ++cur.y;
    }
}

void Terminal::Impl::clear_wide_overlap(int y, int x, int n) {
    if (n <= 0) return;
    detail::RowRing& g = grid();
    const auto row = static_cast<std::size_t>(y);
    const std::vector<Cell>& cells = std::as_const(g)[row].cells;
    const auto first = static_cast<std::size_t>(x);
    const auto last = static_cast<std::size_t>(x + n - 1);
    if (cells[first].has(cell_flag::wide_spacer) && first > 0) {
        Cell& half = g.written_before(row, first).cells[first - 1];
        half = detail::blank_cell(half.bg);
    }
    if (cells[last].has(cell_flag::wide) && last + 1 < cells.size()) {
        Cell& half = g.written_before(row, last + 2).cells[last + 1];
        half = detail::blank_cell(half.bg);
    }
}

void Terminal::Impl::execute(unsigned char c) {
    switch (c) {
        case 0x07:
            listener->bell();
            break;
        case 0x08:
            backspace();
            break;
        case 0x09:
            tab_forward(1);
            break;
        case 0x0A:
        case 0x0B:
        case 0x0C:
            line_feed();
            break;
        case 0x0D:
            carriage_return();
            break;
        case 0x0E:
            cur.charsets.shifted = 1;
            break;
        case 0x0F:
            cur.charsets.shifted = 0;
            break;
        default:
            break;
    }
}

void Terminal::Impl::esc_dispatch(std::string_view intermediates, char final) {
    if (intermediates.empty()) {
        switch (final) {
            case '7':
                save_cursor();
                break;
            case '8':
                restore_cursor();
                break;
            case 'D':
                cur.wrap_pending = false;
                if (cur.y == scroll_bottom) {
                    scroll_up(scroll_top, scroll_bottom, 1, true);
                } else if (cur.y < rows - 1) {
                    ++cur.y;
                }
                break;
            case 'E':
                carriage_return();
                esc_dispatch({}, 'D');
                break;
            case 'H':
                tabs[static_cast<std::size_t>(cur.x)] = true;
                break;
            case 'M':
                reverse_index();
                break;
            case 'c':
                full_reset();
                break;
            case '=':
                app_keypad = true;
                break;
            case '>':
                app_keypad = false;
                break;
            case 'n':
                cur.charsets.shifted = 2;
                break;
            case 'o':
                cur.charsets.shifted = 3;
                break;
            case 'Z':
                reply("\x1b[?62;22c");
                break;
            default:
                break;
        }
        return;
    }
    if (intermediates.size() == 1) {
        const char i = intermediates[0];
        if (i >= '(' && i <= '+') {
            const char set = final == '0' || final == 'A' ? final : 'B';
            cur.charsets.g[static_cast<std::size_t>(i - '(')] = set;
        } else if (i == '#' && final == '8') {
            fill_with_e();
        }
    }
}

}  // namespace qv::term
