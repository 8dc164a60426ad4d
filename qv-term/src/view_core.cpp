// The terminal view's behaviour without a window. While the program asks for mouse
// reports, Shift takes the pointer back for selection; Ctrl+click opens only http, https
// and mailto links; an OSC 52 write over the limit is refused; the wheel sends at most
// ten reports or arrows at a time; after the program ends, R restarts and Enter closes.

#include "qv-term/view_core.h"

#include "qv-base/log.h"
#include "qv-base/utf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qv::term {

namespace {

// Everything the view does passes between three parties: the session, the host and the state kept
// here. drain_events turns what the session's threads queued into host events and clipboard calls;
// keys, pointer, wheel and composed text go the other way, as bytes for the program or as changes
// to the emulator's selection and scroll position. Pointer positions become cells through layout_,
// so they mean nothing until it has a cell size. Once drain_events has stored exit_, keys no
// longer reach the program. Code that touches the emulator directly holds its lock only for that
// step.
constexpr std::string_view view_core_log_target = "qv_term::view";

// Counts the UTF-16 units the text would take, for ranges given in those units. An "a", a euro
// sign and an emoji are 1 + 3 + 4 = 8 bytes of UTF-8 but 1 + 1 + 2 = 4 units, as code points above
// 0xFFFF need a surrogate pair.
std::size_t utf16_length(std::string_view text) {
    std::size_t n = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t cp = 0;
        std::size_t len = qv::base::decode_utf8(text.substr(at), cp);
        if (len == 0) {
            ++n;  // an ill-formed byte stands for one replacement character
            ++at;
            continue;
        }
        n += cp > 0xFFFF ? 2 : 1;
        at += len;
    }
    return n;
}

// mouse_move tests the bits as 1 for left, 2 for middle and 4 for right, so the order of
// PointerButton's enumerators must match those numbers.
std::uint8_t button_bit(PointerButton button) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(button));
}

MouseButtonIndex report_button(PointerButton button) {
    switch (button) {
        case PointerButton::left:
            return MouseButtonIndex::left;
        case PointerButton::middle:
            return MouseButtonIndex::middle;
        case PointerButton::right:
            break;
    }
    return MouseButtonIndex::right;
}

// Motion and wheel reports leave Shift out. A press asks for it but is reported only while Shift
// is up, so in practice just a release can carry it.
MouseReportModifiers report_mods(PointerModifiers m, bool with_shift) {
    return MouseReportModifiers{with_shift && m.shift, m.alt, m.ctrl};
}

}  // namespace

// None and an empty string differ: an item of images alone gives none, while one empty text entry
// gives "". Text "ab", an image and text "cd" give "abcd".
std::optional<std::string> clipboard_item_text(const ClipboardItem& item) {
    std::optional<std::string> out;
    for (const ClipboardEntry& e : item) {
        if (e.image) continue;
        if (!out) out.emplace();
        *out += e.text;
    }
    return out;
}

std::string link_scheme(std::string_view uri) {
    // Without a colon find gives npos, and the min turns that into the whole text. "MAILTO:a"
    // gives "mailto" after the loop below, which changes ASCII letters only.
    std::string scheme(uri.substr(0, std::min(uri.find(':'), uri.size())));
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return scheme;
}

// The comparison is exact, so the scheme must come from link_scheme, already in lower case.
bool link_scheme_allowed(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

TerminalViewCore::TerminalViewCore(TerminalSession session, TerminalViewOptions options,
                                   TerminalViewHost& host)
    : session_(std::move(session)), options_(std::move(options)), host_(&host) {}

std::size_t TerminalViewCore::drain_events() {
    // Cleared before the queue is read, not after: an event that arrives during the loop then
    // wakes the view again. Cleared at the end, the flag could swallow that wake-up and leave the
    // event waiting.
    session_.clear_wake_pending();
    std::size_t handled = 0;
    while (auto event = session_.try_next_event()) {
        ++handled;
        std::visit(
            [&](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, terminal_event::Title>) {
                    title_ = e.text;
                    host_->emit(terminal_view_event::TitleChanged{e.text});
                } else if constexpr (std::is_same_v<E, terminal_event::ResetTitle>) {
                    title_.reset();
                    host_->emit(terminal_view_event::TitleChanged{std::nullopt});
                } else if constexpr (std::is_same_v<E, terminal_event::Bell>) {
                    host_->emit(terminal_view_event::Bell{});
                } else if constexpr (std::is_same_v<E, terminal_event::ClipboardStore>) {
                    on_clipboard_store(e.text);
                } else if constexpr (std::is_same_v<E, terminal_event::ClipboardLoad>) {
                    std::string text;
                    // A clipboard that is missing or holds no text still gets a reply, with empty
                    // text, so that a program waiting for an answer receives one.
                    if (auto item = host_->read_clipboard()) text = clipboard_item_text(*item).value_or("");
                    session_.send_input(e.responder.reply(text));
                } else if constexpr (std::is_same_v<E, terminal_event::ChildExited>) {
                    // From now on key_down handles only restart and close, and commit_ime_text
                    // drops its text.
                    exit_ = e.exit;
                    host_->emit(terminal_view_event::Exited{e.exit});
                }
            },
            *event);
    }
    host_->repaint();
    return handled;
}

void TerminalViewCore::on_clipboard_store(const std::string& text) {
    // The limit counts bytes, not characters, and a text of exactly that size still passes.
    if (text.size() > osc52_write_limit) {
        QV_LOG_WARN(view_core_log_target, "OSC 52 write of {} bytes refused (limit {})", text.size(),
                    osc52_write_limit);
        return;
    }
    host_->write_clipboard_text(text);
}

void TerminalViewCore::apply_options(TerminalViewOptions options) {
    // The palette is read before options is moved into options_ below. The session needs its own
    // copy because its reader answers colour queries from it.
    session_.set_palette(options.palette);
    session_.raise_redraw_generation();
    options_ = std::move(options);
    host_->repaint();
}

void TerminalViewCore::paste(std::string_view text) {
    session_.paste_text(text);
}

bool TerminalViewCore::set_focus(bool focused) {
    if ((session_.term_mode() & mode::focus_in_out) != 0) session_.send_input(focused ? "\x1b[I" : "\x1b[O");
    cursor_visible_ = true;
    // With no count remembered the next blink_step cannot be skipped, and the cursor starts it
    // visible.
    blink_seen_.reset();
    host_->repaint();
    // True only when focus has come and blinking is on, which is when blink steps are wanted.
    return focused && options_.cursor_blink;
}

bool TerminalViewCore::blink_step(std::uint64_t paint_count) {
    // A step counts only if something was painted since the last one. With a count of 7 the first
    // call toggles and stores 7, a second call at 7 returns false, and a call at 8 toggles again;
    // so a view that is not being painted stops asking for repaints.
    if (blink_seen_ && *blink_seen_ == paint_count) return false;
    blink_seen_ = paint_count;
    cursor_visible_ = !cursor_visible_;
    host_->repaint();
    return true;
}

void TerminalViewCore::send_keys(std::string bytes) {
    session_.write_input(std::move(bytes));
}

void TerminalViewCore::clear_selection() {
    auto guard = session_.lock_emulator();
    guard->clear_selection();
}

bool TerminalViewCore::key_down(const KeyDown& down) {
    const KeyInput& k = down.key;
    if (exit_) {
        // Shift is not tested, so both r and R restart, while Ctrl+R and Alt+R do nothing here.
        if ((k.key == "r" || k.key == "R") && !k.ctrl && !k.alt) {
            host_->emit(terminal_view_event::RestartRequested{});
            return true;
        }
        if (k.key == "enter") {
            host_->emit(terminal_view_event::CloseRequested{});
            return true;
        }
        return false;
    }
    const std::uint32_t modes = session_.term_mode();
    // On the alternate screen these keys are not kept for scrolling; they go on to encode_key and
    // the program.
    if (k.shift && !k.ctrl && !k.alt && (modes & mode::alt_screen) == 0) {
        std::optional<Scroll> scroll;
        if (k.key == "pageup") scroll = Scroll::page_up();
        if (k.key == "pagedown") scroll = Scroll::page_down();
        if (k.key == "home") scroll = Scroll::top();
        if (k.key == "end") scroll = Scroll::bottom();
        if (scroll) {
            session_.scroll_display(*scroll);
            host_->repaint();
            return true;
        }
    }
    // Text typed plainly, or made with modifiers (AltGr), comes as committed text.
    if (k.key_char && (down.text_from_modifiers || (!k.ctrl && !k.alt && !k.win && !down.function)))
        return false;
    // A key without an encoding in the current modes is left unhandled, with the selection
    // untouched.
    auto bytes = encode_key(k, modes);
    if (!bytes) return false;
    send_keys(std::move(*bytes));
    clear_selection();
    // The selection changed without any program output, which would otherwise raise the generation
    // in feed_emulator, so it is raised by hand.
    session_.raise_redraw_generation();
    host_->repaint();
    return true;
}

void TerminalViewCore::send_tab() {
    if (auto bytes = encode_key(KeyInput{.key = "tab"}, session_.term_mode())) send_keys(std::move(*bytes));
    host_->repaint();
}

void TerminalViewCore::send_backtab() {
    if (auto bytes = encode_key(KeyInput{.key = "tab", .shift = true}, session_.term_mode()))
        send_keys(std::move(*bytes));
    host_->repaint();
}

void TerminalViewCore::copy_selection() {
    // With nothing selected the clipboard keeps what it had.
    if (auto text = session_.read_selection_text()) host_->write_clipboard_text(std::move(*text));
}

void TerminalViewCore::paste_from_clipboard() {
    auto item = host_->read_clipboard();
    if (!item) return;
    auto text = clipboard_item_text(*item);
    // An item of images alone stops here, but an empty text entry is still passed on as a paste.
    if (!text) return;
    session_.paste_text(*text);
    host_->repaint();
}

void TerminalViewCore::paste_or_ctrl_v() {
    std::string text;
    if (auto item = host_->read_clipboard()) text = clipboard_item_text(*item).value_or("");
    // No clipboard, images alone and empty text all count as nothing to paste, and the program
    // gets the key itself.
    if (text.empty()) {
        send_literal_ctrl_v();
        return;
    }
    session_.paste_text(text);
    host_->repaint();
}

void TerminalViewCore::send_literal_ctrl_v() {
    auto bytes = encode_key(KeyInput{.key = "v", .ctrl = true}, session_.term_mode());
    // 0x16 is the control code for Ctrl+V (0x56 & 0x1F), used when the encoder has nothing for the
    // key.
    send_keys(bytes.value_or("\x16"));
    clear_selection();
    session_.raise_redraw_generation();
    host_->repaint();
}

void TerminalViewCore::clear_screen() {
    // A form feed, the byte of Ctrl+L, goes to the program; clearing is left to it and the
    // emulator's grid is not changed here.
    session_.send_input("\x0c");
    host_->repaint();
}

void TerminalViewCore::mouse_down(PointerButton button, float x, float y, PointerModifiers mods,
                                  int click_count) {
    // Focus is taken before the cell is looked up, so a click beside the grid focuses the view
    // too.
    host_->focus_view();
    host_->emit(terminal_view_event::Focused{});
    auto cell = cell_at_point(layout_, x, y);
    if (!cell) return;
    const std::uint32_t modes = session_.term_mode();
    if (mouse_mode_on(modes) && !mods.shift) {
        // The bit is noted for mouse_up, which sends the release by it even if Shift went down or
        // the mouse mode changed in between.
        pressed_buttons_ |= button_bit(button);
        // Remembered so that moves within the pressed cell are not reported as motion.
        last_report_cell_ = *cell;
        if (auto report = encode_mouse_report(modes, report_button(button), MouseReportKind::press,
                                              cell->column, cell->row, report_mods(mods, true)))
            session_.send_input(std::move(*report));
        return;
    }
    if (button != PointerButton::left) return;
    const int offset = static_cast<int>(layout_.display_offset);
    if (mods.ctrl) {
        if (auto uri = session_.hyperlink_at(cell->column, cell->row, offset)) {
            std::string scheme = link_scheme(*uri);
            if (link_scheme_allowed(scheme))
                host_->open_url(*uri);
            else
                QV_LOG_WARN(view_core_log_target, "refused to open a link with this scheme: {}", scheme);
            // A link ends the click whether or not it was opened, so no selection starts on it.
            // Ctrl+click where there is no link goes on to select.
            return;
        }
    }
    SelectionType type = SelectionType::simple;
    // Alt is tested first, so a double click with Alt still starts a block selection.
    if (mods.alt)
        type = SelectionType::block;
    else if (click_count == 2)
        type = SelectionType::semantic;
    else if (click_count >= 3)
        type = SelectionType::lines;
    {
        auto guard = session_.lock_emulator();
        guard->start_selection(
            type, Anchor{cell->column, grid_line_of_row(layout_, cell->row), side_of_point(layout_, x)});
    }
    session_.raise_redraw_generation();
    selecting_ = true;
    host_->repaint();
}

void TerminalViewCore::mouse_up(PointerButton button, float x, float y, PointerModifiers mods) {
    auto cell = cell_at_point(layout_, x, y);
    // The pressed bit decides, not the present mode or Shift: a release belongs to the program
    // only if its press was recorded for it.
    if (cell && (pressed_buttons_ & button_bit(button)) != 0) {
        pressed_buttons_ &= static_cast<std::uint8_t>(~button_bit(button));
        if (auto report =
                encode_mouse_report(session_.term_mode(), report_button(button), MouseReportKind::release,
                                    cell->column, cell->row, report_mods(mods, true)))
            session_.send_input(std::move(*report));
        return;
    }
    if (!selecting_) return;
    selecting_ = false;
    // A click without a drag leaves a selection with no text; it is dropped, so has_selection and
    // copying see none.
    if (!session_.read_selection_text()) {
        clear_selection();
        session_.raise_redraw_generation();
    }
    host_->repaint();
}

void TerminalViewCore::mouse_move(float x, float y, PointerModifiers mods, bool left_held) {
    auto cell = cell_at_point(layout_, x, y);
    const int offset = static_cast<int>(layout_.display_offset);
    if (mods.ctrl && cell) {
        auto spans = session_.hyperlink_spans(cell->column, cell->row, offset);
        // A repaint is asked for only when the hovered spans change, not for each move along the
        // same link.
        if (spans != hovered_link_) {
            hovered_link_ = std::move(spans);
            host_->repaint();
        }
    } else if (!hovered_link_.empty()) {
        hovered_link_.clear();
        host_->repaint();
    }

    const std::uint32_t modes = session_.term_mode();
    if (mouse_mode_on(modes) && !mods.shift) {
        // One report for each new cell: moves of a few pixels inside a cell send nothing.
        if (cell && cell != last_report_cell_) {
            last_report_cell_ = *cell;
            // With several buttons down the report names one, left before middle before right:
            // bits 1 and 4 together give left. None stands for a move with no button.
            MouseButtonIndex held = MouseButtonIndex::none;
            if (pressed_buttons_ & 1)
                held = MouseButtonIndex::left;
            else if (pressed_buttons_ & 2)
                held = MouseButtonIndex::middle;
            else if (pressed_buttons_ & 4)
                held = MouseButtonIndex::right;
            if (auto report = encode_mouse_report(modes, held, MouseReportKind::motion, cell->column,
                                                  cell->row, report_mods(mods, false)))
                session_.send_input(std::move(*report));
        }
        return;
    }
    if (!selecting_ || !left_held) return;
    // Written as a negated comparison so that a NaN size is turned away along with zero and
    // negative ones.
    if (!(layout_.cell_width > 0) || !(layout_.cell_height > 0)) return;
    // With an origin of 10 and 24 rows of 20 pixels the bottom is 490. A pointer at 500 scrolls
    // one line towards the newest output, and its y becomes 489, inside the last row.
    const float bottom = layout_.origin_y + static_cast<float>(layout_.rows) * layout_.cell_height;
    if (y < layout_.origin_y)
        session_.scroll_display(Scroll::delta(1));
    else if (y > bottom)
        session_.scroll_display(Scroll::delta(-1));
    // The inner max keeps the upper bound from falling below the lower one when the grid is less
    // than a pixel high, since std::clamp is undefined for crossed bounds.
    const float cy = std::clamp(y, layout_.origin_y, std::max(layout_.origin_y, bottom - 1));
    const float cx = std::max(x, layout_.origin_x);
    auto at = cell_at_point(layout_, cx, cy);
    if (!at) return;
    const Side side = side_of_point(layout_, cx);
    {
        // One hold for both: output that scrolls the display between reading the offset and
        // moving the selection would put its end on another line.
        auto guard = session_.lock_emulator();
        // The offset is subtracted to turn a row on screen into a grid line: with the display
        // scrolled back by 5, row 2 is line -3, in the scrollback. The offset in layout_ may be
        // out of date after the scroll above.
        const int display_offset = guard->display_offset();
        guard->update_selection(Anchor{at->column, at->row - display_offset, side});  // none: nothing happens
    }
    session_.raise_redraw_generation();
    host_->repaint();
}

void TerminalViewCore::scroll_wheel(double delta, bool pixels, float x, float y, PointerModifiers mods) {
    int lines = 0;
    if (pixels) {
        if (!(layout_.cell_height > 0)) {
            wheel_.add_pixels(0, 0);
            return;
        }
        lines = wheel_.add_pixels(delta, layout_.cell_height);
    } else {
        lines = wheel_.add_lines(delta);
    }
    if (lines == 0) return;
    // The cap holds for reports and arrows only. At -25 lines the program gets ten of them, while
    // the display scrolls by the full 25.
    const int count = std::min(std::abs(lines), 10);
    const std::uint32_t modes = session_.term_mode();
    // When the program wants the mouse but Shift is held, the arrow branch refuses too, as it
    // tests the mouse mode itself, and the wheel scrolls the display.
    if (mouse_mode_on(modes) && !mods.shift) {
        if (auto cell = cell_at_point(layout_, x, y)) {
            const auto button = lines > 0 ? MouseButtonIndex::wheel_up : MouseButtonIndex::wheel_down;
            for (int i = 0; i < count; ++i) {
                if (auto report = encode_mouse_report(modes, button, MouseReportKind::press, cell->column,
                                                      cell->row, report_mods(mods, false)))
                    session_.send_input(std::move(*report));
            }
        }
    } else if ((modes & mode::alt_screen) != 0 && (modes & mode::alternate_scroll) != 0 &&
               !mouse_mode_on(modes)) {
        // In application cursor mode an arrow is ESC O A or ESC O B, otherwise ESC [ A or ESC [ B.
        const bool app = (modes & mode::app_cursor) != 0;
        std::string arrow{'\x1b', app ? 'O' : '[', lines > 0 ? 'A' : 'B'};
        std::string bytes;
        for (int i = 0; i < count; ++i)
            bytes += arrow;
        // The arrows go as one input, so other input cannot fall between them.
        session_.send_input(std::move(bytes));
    } else {
        session_.scroll_display(Scroll::delta(lines));
    }
    host_->repaint();
}

void TerminalViewCore::commit_ime_text(std::string_view text) {
    marked_.reset();
    // The composition is over in either case, but text committed after the program's end is
    // dropped, and an empty commit leaves the selection alone.
    if (!text.empty() && !exit_) {
        send_keys(std::string(text));
        clear_selection();
        session_.raise_redraw_generation();
    }
    host_->repaint();
}

void TerminalViewCore::mark_ime_text(std::string_view text,
                                     std::optional<std::pair<std::size_t, std::size_t>> range) {
    if (text.empty()) {
        marked_.reset();
    } else {
        // Without a range the whole text is marked, counted in UTF-16 units: an "a" and an emoji
        // give 0 to 3, not 0 to 5 as their bytes would.
        auto [start, end] = range.value_or(std::pair<std::size_t, std::size_t>{0, utf16_length(text)});
        marked_ = MarkedText{std::string(text), start, end};
    }
    host_->repaint();
}

void TerminalViewCore::unmark_ime_text() {
    marked_.reset();
    host_->repaint();
}

void TerminalViewCore::type_clipboard_item(const ClipboardItem& item) {
    // Clipboard text is a paste: typed raw it could end a bracketed paste early.
    if (auto text = clipboard_item_text(item)) {
        session_.paste_text(*text);
        host_->repaint();
    }
}

std::optional<std::pair<std::size_t, std::size_t>> TerminalViewCore::marked_text_range() const {
    if (!marked_) return std::nullopt;
    return std::pair{marked_->range_start, marked_->range_end};
}

CursorBounds TerminalViewCore::ime_cursor_bounds() const {
    Point cursor;
    int offset = 0;
    {
        // Cursor and offset are read under one hold, so output that scrolls between them cannot
        // pair an old line with a new offset.
        auto guard = session_.lock_emulator();
        cursor = guard->cursor();
        offset = guard->display_offset();
    }
    const int row = std::max(cursor.line + offset, 0);
    // The size is at least one pixel each way, so the rectangle is not empty while layout_ has no
    // cell size.
    return CursorBounds{layout_.origin_x + static_cast<float>(cursor.column) * layout_.cell_width,
                        layout_.origin_y + static_cast<float>(row) * layout_.cell_height,
                        std::max(layout_.cell_width, 1.0f), std::max(layout_.cell_height, 1.0f)};
}

bool TerminalViewCore::has_selection() const {
    // A selection that yields no text counts as none, by the same test as in mouse_up.
    return session_.read_selection_text().has_value();
}

}  // namespace qv::term
