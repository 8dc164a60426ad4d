#pragma once
// The state behind qv::term::Terminal and the operations its parts share. The parser's
// handler methods are here; their bodies are spread over control.cpp (characters, C0
// and ESC), csi.cpp, sgr.cpp and osc.cpp. The screen operations are in screen.cpp,
// resize in reflow.cpp, selection and text in selection.cpp and text.cpp.

#include "history.h"
#include "parser.h"
#include "row_ops.h"
#include "row_ring.h"

#include "qv-term/vt/terminal.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::term {

namespace detail {

struct Pen {
    Color fg = default_foreground;
    Color bg = default_background;
    std::uint16_t flags = 0;  // cell_flag::attributes only
};

// The character sets G0 to G3 ('B' ASCII, '0' DEC line drawing, 'A' British) and which
// of them is shifted in.
struct Charsets {
    std::array<char, 4> g{'B', 'B', 'B', 'B'};
    std::uint8_t shifted = 0;
};

struct CursorState {
    int x = 0;
    int y = 0;
    // The last column was written; the next character goes to the next row first.
    bool wrap_pending = false;
    bool origin = false;  // DEC origin mode: positions count from the scroll region
    Pen pen;
    Charsets charsets;
};

struct Screen {
    RowRing rows;  // one cell per column
    // Rows of text that a shorter screen pushed off its bottom (the primary screen's),
    // to come back when it grows; they go once output moves or erases the last row.
    std::vector<Row> below;
    CursorState saved;  // DECSC / DECRC
    // The progressive keyboard flags and their stack.
    std::uint8_t kitty_flags = 0;
    std::vector<std::uint8_t> kitty_stack;
};

// A selection keeps its anchors on absolute lines (see Impl::lines_scrolled), so it
// stays on its text while output scrolls it up.
struct AbsAnchor {
    int column = 0;
    std::int64_t line = 0;
    Side side = Side::left;
};

struct Selection {
    SelectionType type = SelectionType::simple;
    AbsAnchor start;
    AbsAnchor end;
};

// Cells from the start to the end of a selection range in absolute lines.
struct AbsRange {
    int start_column = 0;
    std::int64_t start_line = 0;
    int end_column = 0;
    std::int64_t end_line = 0;
    bool block = false;
};

inline constexpr std::size_t title_stack_limit = 10;
inline constexpr std::size_t kitty_stack_limit = 16;
inline constexpr std::size_t max_combining = 8;

}  // namespace detail

struct Terminal::Impl {
    Impl(TerminalConfig config, TerminalListener* listener);

    // --- parser handler ---
    void print_ascii(const char* p, std::size_t n);
    void print(char32_t c);
    void execute(unsigned char c);
    void esc_dispatch(std::string_view intermediates, char final);
    void csi_dispatch(const detail::Csi& csi);
    void osc_dispatch(std::string_view payload, StringTerminator terminator);
    bool paused() const { return sync_active; }

    // --- feeding and synchronized updates ---
    void feed_bytes(std::string_view bytes);
    void flush_sync();

    // --- characters ---
    void put_char(char32_t c, int width);
    void attach_combining(char32_t c);
    void wrap_line();
    // Before cells [x, x + n) of row y are overwritten: a wide character cut in half
    // there loses its other half.
    void clear_wide_overlap(int y, int x, int n);

    // --- cursor and screen (screen.cpp) ---
    detail::RowRing& grid() { return alt_active ? alternate.rows : primary.rows; }
    const detail::RowRing& grid() const { return alt_active ? alternate.rows : primary.rows; }
    detail::Screen& screen() { return alt_active ? alternate : primary; }
    const detail::Screen& screen() const { return alt_active ? alternate : primary; }
    Cell blank() const { return detail::blank_cell(cur.pen.bg); }
    void move_to(int x, int y);  // absolute, clamped; leaves origin mode aside
    void move_to_origin_relative(int x, int y);
    void line_feed();
    void reverse_index();
    void carriage_return() {
        cur.x = 0;
        cur.wrap_pending = false;
    }
    void backspace();
    void tab_forward(int n);
    void tab_backward(int n);
    // Scrolls rows [top, bottom] up by n; lines leaving the top of the screen's first row
    // go to the history when `to_history`.
    void scroll_up(int top, int bottom, int n, bool to_history);
    void scroll_down(int top, int bottom, int n);
    // The line above row y (the history's newest line, above the first row) no longer
    // goes on onto row y: the rows it went on to were moved away from it.
    void end_line_above(int y);
    // Output moved or erased the primary screen's last row: the rows kept below it are
    // no longer the text that follows it.
    void drop_rows_below();
    // Makes row y of the screen blank in the pen's background.
    void blank_screen_row(std::size_t y);
    void erase_cells(int y, int from, int to);  // [from, to)
    void erase_display(int kind);
    void erase_line(int kind);
    void insert_chars(int n);
    void delete_chars(int n);
    void insert_lines(int n);
    void delete_lines(int n);
    void set_scroll_region(int top, int bottom);
    void save_cursor();
    void restore_cursor();
    void switch_screen(bool to_alt, bool clear_alt);
    void reset_tabs();
    void full_reset();
    void soft_reset();
    void fill_with_e();

    // --- modes and reports (csi.cpp) ---
    void set_private_mode(int mode, bool on);
    void set_ansi_mode(int mode, bool on);
    int private_mode_state(int mode) const;  // DECRQM: 0 unknown, 1 set, 2 reset, 4 permanently reset
    int ansi_mode_state(int mode) const;
    void kitty_keyboard(const detail::Csi& csi);
    void window_op(const detail::Csi& csi);
    void reply(std::string_view bytes) { listener->write_to_program(bytes); }

    // --- graphic rendition (sgr.cpp) ---
    void select_graphic_rendition(const detail::Csi& csi);

    // --- strings (osc.cpp) ---
    void set_title(std::string title);
    void push_title();
    void pop_title();
    void osc_color(int code, std::string_view args, StringTerminator t);
    void osc_reset_colors(int code, std::string_view args);
    void osc_hyperlink(std::string_view args);
    void osc_clipboard(std::string_view args, StringTerminator t);

    // --- resize (reflow.cpp) ---
    void resize(int rows, int columns);
    void reflow_primary(int rows, int columns);
    void cut_screen(detail::Screen& s, int rows, int columns);

    // --- lines, selection and text (selection.cpp, text.cpp) ---
    int history_size() const { return alt_active ? 0 : static_cast<int>(history.size()); }
    // A line of the grid (see Point), or none outside it.
    std::optional<detail::LineView> row_at(int line) const;
    std::int64_t to_abs(int line) const { return lines_scrolled + line; }
    int to_line(std::int64_t abs) const { return static_cast<int>(abs - lines_scrolled); }
    void drop_selection_if_gone();
    std::optional<detail::AbsRange> selection_abs_range() const;
    void expand_word(std::int64_t& line, int& column, int direction) const;
    bool is_separator(const std::optional<detail::LineView>& row, int column) const;
    std::string text(std::int64_t start_line, int start_column, std::int64_t end_line, int end_column) const;
    std::string block_text(const detail::AbsRange& r) const;

    // --- state ---
    TerminalConfig config;
    TerminalListener fallback_listener;
    TerminalListener* listener;
    int rows;
    int cols;
    detail::Screen primary;
    detail::Screen alternate;
    bool alt_active = false;
    // The alternate screen was entered saving the primary's cursor, which its end puts
    // back: the primary's text is kept around that cursor while it is not shown.
    bool alt_restores_cursor = false;
    detail::History history;
    detail::CursorState cur;
    int scroll_top = 0;
    int scroll_bottom = 0;

    std::uint32_t modes = mode::initial;
    bool autowrap = true;
    bool insert_mode = false;
    bool newline_mode = false;  // LNM: line feed also returns the carriage
    bool cursor_blinking = false;
    bool reverse_video = false;
    bool app_keypad = false;

    std::vector<bool> tabs;
    std::string title;
    std::vector<std::string> title_stack;
    ColorOverrides overrides{};
    std::shared_ptr<const Hyperlink> link;
    std::optional<CursorShape> program_cursor_shape;
    std::optional<detail::Selection> selection;
    int display_offset = 0;
    // Lines that have scrolled off the top of the screen so far (into the history or
    // away): a line's absolute number is this plus its grid line.
    std::int64_t lines_scrolled = 0;
    char32_t last_char = 0;  // for REP
    int last_char_width = 1;

    detail::Parser parser;
    Instant now{};
    bool sync_active = false;
    bool replaying = false;  // applying the output an update held back
    std::optional<Instant> sync_deadline;
    std::string sync_buffer;
    std::size_t sync_match = 0;  // bytes of the ending sequence seen so far
};

}  // namespace qv::term
