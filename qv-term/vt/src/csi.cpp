// CSI sequences: cursor movement, editing, modes, reports and the keyboard protocol.

#include "impl.h"

#include "qv-base/format.h"

#include <algorithm>

namespace qv::term {

using qv::base::format;

namespace {

// DEC private modes that map one to one onto a bit of the mode set.
struct ModeBit {
    // The number as it stands in the sequence, such as 25 in CSI ? 25 h.
    int mode;
    std::uint32_t bit;
};
constexpr ModeBit mode_bits[] = {
    {1, mode::app_cursor},         {25, mode::show_cursor},    {1000, mode::mouse_report_click},
    {1002, mode::mouse_drag},      {1003, mode::mouse_motion}, {1004, mode::focus_in_out},
    {1005, mode::utf8_mouse},      {1006, mode::sgr_mouse},    {1007, mode::alternate_scroll},
    {2004, mode::bracketed_paste},
};

// The ways of tracking the mouse. A program uses one at a time: it switches by setting
// another, and turning any of them off stops the reports, as programs written for xterm
// expect (vim turns balloon tracking, 1003, off with 1002).
constexpr std::uint32_t mouse_tracking = mode::mouse_report_click | mode::mouse_drag | mode::mouse_motion;

// Returns 0 for a number not in the table. set_private_mode() and private_mode_state() then go on
// to their own switch, so a table entry must have a nonzero bit.
std::uint32_t mode_bit(int m) {
    for (const ModeBit& b : mode_bits) {
        if (b.mode == m) return b.bit;
    }
    return 0;
}

}  // namespace

void Terminal::Impl::csi_dispatch(const detail::Csi& c) {
    const std::string_view inter = c.intermediate();
    if (c.prefix == 0 && inter.empty()) {
        // A missing or zero count means 1 here. Finals for which 0 has a meaning of its own, such
        // as J, K and g, read param(0, 0) instead.
        const int n = c.param_nonzero(0, 1);
        switch (c.final) {
            case '@':
                insert_chars(n);
                break;
            case 'A': {
                // The top margin stops the cursor only when it starts at or below it. With the
                // region at rows 5 to 20, moving up 10 from row 7 ends at 5, but from row 3 it
                // ends at 0.
                const int top = cur.y >= scroll_top ? scroll_top : 0;
                cur.y = std::max(cur.y - n, top);
                cur.wrap_pending = false;
                break;
            }
            case 'B':
            case 'e': {
                // The mirror of moving up: on 24 rows with the region at 5 to 20, moving down 10
                // from row 18 ends at 20, and from row 22 at 23.
                const int bottom = cur.y <= scroll_bottom ? scroll_bottom : rows - 1;
                cur.y = std::min(cur.y + n, bottom);
                cur.wrap_pending = false;
                break;
            }
            case 'C':
            case 'a':
                cur.x = std::min(cur.x + n, cols - 1);
                cur.wrap_pending = false;
                break;
            case 'D':
                cur.x = std::max(cur.x - n, 0);
                cur.wrap_pending = false;
                break;
            case 'E':
            case 'F': {
                // Runs a copy of the sequence as B or A, so the count, the margins and the
                // clearing of wrap_pending are those of the plain move. Only the column is added
                // here.
                detail::Csi move = c;
                move.final = c.final == 'E' ? 'B' : 'A';
                csi_dispatch(move);
                cur.x = 0;
                break;
            }
            case 'G':
            case '`':
                // Columns count from 1 in the sequence and from 0 in cur.x: on 80 columns, 1 gives
                // 0 and 200 gives 79.
                cur.x = std::clamp(n - 1, 0, cols - 1);
                cur.wrap_pending = false;
                break;
            case 'H':
            case 'f':
                // The sequence has the row first, while the call takes the column first.
                move_to_origin_relative(c.param_nonzero(1, 1) - 1, n - 1);
                break;
            case 'I':
                tab_forward(n);
                break;
            case 'J':
                erase_display(c.param(0, 0));
                break;
            case 'K':
                erase_line(c.param(0, 0));
                break;
            case 'L':
                insert_lines(n);
                break;
            case 'M':
                delete_lines(n);
                break;
            case 'P':
                delete_chars(n);
                break;
            case 'S':
                // ESC D at the bottom margin makes this same call with a count of 1.
                scroll_up(scroll_top, scroll_bottom, n, true);
                break;
            case 'T':
                // With more parameters this is the mouse-tracking start of old xterms.
                if (c.count <= 1) scroll_down(scroll_top, scroll_bottom, n);
                break;
            case 'X':
                // The cursor stays where it is, but a pending wrap is dropped: the next character
                // goes into the last column instead of the next row.
                cur.wrap_pending = false;
                erase_cells(cur.y, cur.x, cur.x + n);
                break;
            case 'Z':
                tab_backward(n);
                break;
            case 'b':
                if (last_char != 0) {
                    // At most one screenful, 1920 on 24 by 80, so that a huge count cannot keep
                    // the loop busy.
                    const int times = std::min(n, rows * cols);
                    for (int i = 0; i < times; ++i)
                        put_char(last_char, last_char_width);
                }
                break;
            case 'c':
                if (c.param(0, 0) == 0) reply("\x1b[?62;22c");
                break;
            case 'd':
                move_to_origin_relative(cur.x, n - 1);
                break;
            case 'g':
                // 0 removes the tab stop at the cursor's column and 3 removes them all; other
                // values do nothing.
                if (c.param(0, 0) == 0) {
                    tabs[static_cast<std::size_t>(cur.x)] = false;
                } else if (c.param(0, 0) == 3) {
                    std::fill(tabs.begin(), tabs.end(), false);
                }
                break;
            case 'h':
            case 'l':
                for (std::size_t i = 0; i < std::max<std::size_t>(c.count, 1); ++i) {
                    set_ansi_mode(c.param(i, 0), c.final == 'h');
                }
                break;
            case 'm':
                select_graphic_rendition(c);
                break;
            case 'n':
                if (c.param(0, 0) == 5) {
                    reply("\x1b[0n");
                } else if (c.param(0, 0) == 6) {
                    // In origin mode rows are reported from the top margin, matching what H takes.
                    // With the margin at row 5 and the cursor at row 7, the answer says row 3.
                    const int y = cur.origin ? cur.y - scroll_top : cur.y;
                    reply(format("\x1b[{};{}R", y + 1, cur.x + 1));
                }
                break;
            case 'r':
                // A missing bottom means the last row, and one past the end is cut to it: on 24
                // rows, 5;99 becomes rows 4 to 23.
                set_scroll_region(n - 1, std::min(c.param_nonzero(1, rows), rows) - 1);
                break;
            case 's':
                save_cursor();
                break;
            case 't':
                window_op(c);
                break;
            case 'u':
                restore_cursor();
                break;
            default:
                break;
        }
        return;
    }
    if (inter.empty()) {
        switch (c.prefix) {
            case '?':
                if (c.final == 'h' || c.final == 'l') {
                    // Modes are applied one by one in the order written, so a later one acts on
                    // the state an earlier one left.
                    for (std::size_t i = 0; i < c.count; ++i)
                        set_private_mode(c.param(i, 0), c.final == 'h');
                } else if (c.final == 'n' && c.param(0, 0) == 6) {
                    const int y = cur.origin ? cur.y - scroll_top : cur.y;
                    reply(format("\x1b[?{};{}R", y + 1, cur.x + 1));
                } else if (c.final == 'u') {
                    kitty_keyboard(c);
                } else if (c.final == 'J') {
                    // The selective erases go to the same functions as the plain ones, so no cell
                    // is spared as protected.
                    erase_display(c.param(0, 0));
                } else if (c.final == 'K') {
                    erase_line(c.param(0, 0));
                }
                break;
            case '>':
                if (c.final == 'c' && c.param(0, 0) == 0) {
                    reply("\x1b[>1;10;0c");
                } else if (c.final == 'u') {
                    kitty_keyboard(c);
                }
                break;
            case '<':
            case '=':
                if (c.final == 'u') kitty_keyboard(c);
                break;
            default:
                break;
        }
        return;
    }
    // A mode query: the answer repeats the number and adds its state. With the cursor shown, CSI ?
    // 25 $ p gets ?25;1$y.
    if (inter == "$" && c.final == 'p' && (c.prefix == 0 || c.prefix == '?')) {
        const int m = c.param(0, 0);
        if (c.prefix == '?') {
            reply(format("\x1b[?{};{}$y", m, private_mode_state(m)));
        } else {
            reply(format("\x1b[{};{}$y", m, ansi_mode_state(m)));
        }
    } else if (inter == " " && c.final == 'q' && c.prefix == 0) {
        // From 1 to 6 the values go in pairs, the odd one blinking and the even one steady. 0
        // takes back the program's choice of shape, leaving program_cursor_shape empty.
        switch (c.param(0, 0)) {
            case 0:
                program_cursor_shape.reset();
                cursor_blinking = false;
                break;
            case 1:
            case 2:
                program_cursor_shape = CursorShape::block;
                cursor_blinking = c.param(0, 0) == 1;
                break;
            case 3:
            case 4:
                program_cursor_shape = CursorShape::underline;
                cursor_blinking = c.param(0, 0) == 3;
                break;
            case 5:
            case 6:
                program_cursor_shape = CursorShape::beam;
                cursor_blinking = c.param(0, 0) == 5;
                break;
            default:
                break;
        }
    } else if (inter == "!" && c.final == 'p' && c.prefix == 0) {
        soft_reset();
    }
}

void Terminal::Impl::set_ansi_mode(int m, bool on) {
    if (m == 4) {
        // While this is on, print_ascii() gives up its fast path and put_char() makes room before
        // each character.
        insert_mode = on;
    } else if (m == 20) {
        newline_mode = on;
    }
}

// The codes are those of the mode report: 1 for set, 2 for reset, 0 for a mode not known here.
int Terminal::Impl::ansi_mode_state(int m) const {
    if (m == 4) return insert_mode ? 1 : 2;
    if (m == 20) return newline_mode ? 1 : 2;
    return 0;
}

void Terminal::Impl::set_private_mode(int m, bool on) {
    if (const std::uint32_t bit = mode_bit(m)) {
        if (bit & mouse_tracking) {
            // Setting 1002 while 1003 is on leaves only mouse_drag, and resetting 1002 then clears
            // all three. The encodings 1005 and 1006 are outside the mask and stay as they were.
            modes = (modes & ~mouse_tracking) | (on ? bit : 0);
        } else {
            modes = on ? modes | bit : modes & ~bit;
        }
        return;
    }
    switch (m) {
        case 5:
            reverse_video = on;
            break;
        case 6:
            cur.origin = on;
            // A change of origin mode sends the cursor home. It comes after the assignment so that
            // home is taken under the new mode.
            move_to_origin_relative(0, 0);
            break;
        case 7:
            autowrap = on;
            // If the wrap stayed pending, turning autowrap on again before the next character
            // would make put_char() carry it out.
            if (!on) cur.wrap_pending = false;
            break;
        case 12:
            // The same field that CSI SP q sets, so whichever came last decides.
            cursor_blinking = on;
            break;
        case 47:
            switch_screen(on, false);
            break;
        case 1047:
            // Unlike 47, leaving makes a second switch_screen() call first, while the alternate
            // screen is still the active one. When it is not active, there is nothing to leave.
            if (on) {
                switch_screen(true, false);
            } else if (alt_active) {
                switch_screen(true, true);
                switch_screen(false, false);
            }
            break;
        case 1048:
            if (on) {
                save_cursor();
            } else {
                restore_cursor();
            }
            break;
        case 1049:
            // The cursor is saved before the switch, so it is the main screen's that is kept.
            // Setting 1049 again on the alternate screen does nothing, and so cannot overwrite the
            // saved one.
            if (on && !alt_active) {
                save_cursor();
                switch_screen(true, true);
                alt_restores_cursor = true;
            } else if (!on) {
                // The cursor is restored even when the alternate screen was not shown.
                switch_screen(false, false);
                restore_cursor();
            }
            break;
        case 2026:
            // Output is held back from here until the program ends the update; while held
            // output is applied, an update cannot begin again.
            if (on && !sync_active && !replaying) {
                sync_active = true;
                // Set once for an update: a second 2026 h while sync_active is on fails the test
                // above, so repeating it does not move the deadline.
                sync_deadline = now + sync_timeout;
                sync_match = 0;
            }
            break;
        default:
            break;
    }
}

int Terminal::Impl::private_mode_state(int m) const {
    auto state = [](bool on) { return on ? 1 : 2; };
    if (const std::uint32_t bit = mode_bit(m)) return state((modes & bit) != 0);
    switch (m) {
        case 5:
            return state(reverse_video);
        case 6:
            return state(cur.origin);
        case 7:
            return state(autowrap);
        case 12:
            return state(cursor_blinking);
        case 47:
        case 1047:
        case 1049:
            // All three modes drive the one alternate screen, so each reports it whichever of them
            // switched to it.
            return state(alt_active);
        case 2026:
            return state(sync_active);
        default:
            return 0;
    }
}

void Terminal::Impl::kitty_keyboard(const detail::Csi& c) {
    // Without acceptance the protocol is not there at all: no change and no answer.
    if (!config.kitty_keyboard) return;
    // The flags and their stack belong to the Screen object, not to the terminal as a whole.
    detail::Screen& s = screen();
    switch (c.prefix) {
        case '?':
            reply(format("\x1b[?{}u", s.kitty_flags));
            break;
        case '>':
            // At the limit the oldest entry goes, so a push still takes effect and the stack stays
            // bounded.
            if (s.kitty_stack.size() == detail::kitty_stack_limit) s.kitty_stack.erase(s.kitty_stack.begin());
            // The flags in force are saved before the new ones replace them, so that a later pop
            // brings them back.
            s.kitty_stack.push_back(s.kitty_flags);
            // Only the low five bits are kept: 33 becomes 1.
            s.kitty_flags = static_cast<std::uint8_t>(c.param(0, 0) & 0x1F);
            break;
        case '<':
            // With 0 and 1 on the stack, popping two gives 1 and then 0. A larger count finds the
            // stack empty, sets the flags to 0 and stops, so a huge count costs no more than the
            // stack is deep.
            for (int i = c.param_nonzero(0, 1); i > 0; --i) {
                if (s.kitty_stack.empty()) {
                    s.kitty_flags = 0;
                    break;
                }
                s.kitty_flags = s.kitty_stack.back();
                s.kitty_stack.pop_back();
            }
            break;
        case '=': {
            const auto flags = static_cast<std::uint8_t>(c.param(0, 0) & 0x1F);
            // The second parameter says how the flags are combined, replacing when it is missing.
            // With 5 in force and 3 given, 1 results in 3, 2 in 7 and 3 in 4.
            switch (c.param(1, 1)) {
                case 1:
                    s.kitty_flags = flags;
                    break;
                case 2:
                    s.kitty_flags |= flags;
                    break;
                case 3:
                    s.kitty_flags &= static_cast<std::uint8_t>(~flags);
                    break;
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
}

void Terminal::Impl::window_op(const detail::Csi& c) {
    const int what = c.param(1, 0);
    switch (c.param(0, 0)) {
        case 14:
            // No reply is written here: the question about the text area's size goes to the
            // listener along with a responder.
            listener->text_area_size_query(TextAreaResponder{});
            break;
        case 18:
            reply(format("\x1b[8;{};{}t", rows, cols));
            break;
        case 22:
            // 0 means both the icon and the window title, and 2 the window title alone. 1, the
            // icon title alone, is ignored.
            if (what == 0 || what == 2) push_title();
            break;
        case 23:
            if (what == 0 || what == 2) pop_title();
            break;
        default:
            break;
    }
}

}  // namespace qv::term
