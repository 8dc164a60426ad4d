#pragma once
// The terminal emulator: parses a program's output and keeps the screen, the history,
// the modes, the cursor and the selection. It takes no locks, reads no clock and makes
// no system calls: its owner serialises the calls, passes the current instant to
// `feed`, and hears about events through a TerminalListener.

#include "qv-term/vt/cell.h"
#include "qv-term/vt/color.h"
#include "qv-term/vt/listener.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::term {

enum class CursorShape : std::uint8_t { block, underline, beam, hollow_block, hidden };

// What a program may do with the clipboard through OSC 52.
enum class ClipboardAccess : std::uint8_t { none, store, store_and_load };

// The characters that end a word for a semantic (double-click) selection.
inline constexpr std::u32string_view default_word_separators = U",│`|:\"' ()[]{}<>\t";

// The most lines of history a terminal keeps, whatever its configuration asks for.
inline constexpr std::size_t max_scrollback = 200000;

struct TerminalConfig {
    int rows = 24;
    int columns = 80;
    std::size_t scrollback = 10000;  // lines of history kept above the screen
    CursorShape cursor_shape = CursorShape::block;
    bool kitty_keyboard = false;  // accept the progressive keyboard protocol
    ClipboardAccess clipboard = ClipboardAccess::none;
    std::u32string word_separators = std::u32string(default_word_separators);
};

// The mode set: the bits a terminal's owner reads. Other modes the emulator keeps
// (origin, auto-wrap, insert, ...) are not part of it.
namespace mode {
inline constexpr std::uint32_t show_cursor = 0x1;
inline constexpr std::uint32_t app_cursor = 0x2;
inline constexpr std::uint32_t mouse_report_click = 0x8;
inline constexpr std::uint32_t bracketed_paste = 0x10;
inline constexpr std::uint32_t sgr_mouse = 0x20;
inline constexpr std::uint32_t mouse_motion = 0x40;
inline constexpr std::uint32_t focus_in_out = 0x800;
inline constexpr std::uint32_t alt_screen = 0x1000;
inline constexpr std::uint32_t mouse_drag = 0x2000;
inline constexpr std::uint32_t utf8_mouse = 0x4000;
inline constexpr std::uint32_t alternate_scroll = 0x8000;
inline constexpr std::uint32_t vi = 0x10000;  // never set: there is no vi mode
inline constexpr std::uint32_t disambiguate_esc_codes = 0x40000;
inline constexpr std::uint32_t report_all_keys_as_esc = 0x200000;
// What a terminal starts with and a full reset returns to: the cursor shown, and the
// wheel sending arrow keys on the alternate screen of a program that does not ask for
// the mouse (so that it scrolls pagers), until the program turns that off.
inline constexpr std::uint32_t initial = show_cursor | alternate_scroll;
}  // namespace mode

// How to move the view of the history.
struct Scroll {
    enum class Kind : std::uint8_t { delta, page_up, page_down, top, bottom };
    Kind kind = Kind::bottom;
    std::int32_t lines = 0;  // delta only; positive moves towards older lines

    static Scroll delta(std::int32_t lines) { return {Kind::delta, lines}; }
    static Scroll page_up() { return {Kind::page_up, 0}; }
    static Scroll page_down() { return {Kind::page_down, 0}; }
    static Scroll top() { return {Kind::top, 0}; }
    static Scroll bottom() { return {Kind::bottom, 0}; }
};

// Lines of the grid: 0 is the top row of the screen, -1 the newest line of the history.
struct Point {
    int column = 0;
    int line = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

enum class SelectionType : std::uint8_t { simple, block, semantic, lines };
enum class Side : std::uint8_t { left, right };

// Where the pointer was: the cell and which half of it.
struct Anchor {
    int column = 0;
    int line = 0;
    Side side = Side::left;
};

// The cells a selection covers after its words or lines were expanded: from start to
// end in reading order, or, for a block, the rectangle between them.
struct SelectionRange {
    Point start;
    Point end;
    bool block = false;

    friend bool operator==(const SelectionRange&, const SelectionRange&) = default;
};

// A run of cells on one shown row that carry the same hyperlink.
struct LinkSpan {
    int row = 0;
    int first_column = 0;
    int end_column = 0;  // the column after the last

    friend bool operator==(const LinkSpan&, const LinkSpan&) = default;
};

// A copy of what painting one frame needs.
struct TerminalSnapshot {
    bool cursor_visible = false;  // the cursor's cell lies on the shown rows
    int cursor_row = 0;           // shown row: the cursor's line plus the display offset
    int cursor_column = 0;
    std::vector<Row> rows;  // the shown rows, each padded to `columns` cells
    std::optional<SelectionRange> selection;
    int columns = 0;
    int display_offset = 0;
    int history_size = 0;
    ColorOverrides color_overrides;
    std::uint32_t modes = 0;
    CursorShape cursor_shape = CursorShape::block;
};

class Terminal {
  public:
    using Instant = std::chrono::steady_clock::time_point;

    // How long a synchronized update (mode 2026) may stay open, and how much output it
    // may hold back.
    static constexpr std::chrono::milliseconds sync_timeout{150};
    static constexpr std::size_t sync_buffer_limit = 2 * 1024 * 1024;

    // The listener, when given, must outlive the terminal.
    explicit Terminal(TerminalConfig config, TerminalListener* listener = nullptr);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Parses output of the program. Sequences and characters may be split anywhere
    // between calls. Returns the deadline of the synchronized update that is open after
    // these bytes, if one is.
    std::optional<Instant> feed(std::string_view bytes, Instant now);
    // Ends an open synchronized update and applies the output it held back.
    void end_synchronized_update();
    std::optional<Instant> sync_deadline() const;

    // Rows and columns are at least 1. The primary screen reflows wrapped lines; the
    // alternate screen is cut.
    void resize(int rows, int columns);
    int rows() const;
    int columns() const;

    std::uint32_t mode() const;
    CursorShape cursor_shape() const;
    // The cursor's line on the screen (0 at the top) and column.
    Point cursor() const;
    const ColorOverrides& color_overrides() const;

    int display_offset() const;
    int history_size() const;  // lines of history of the current screen
    void scroll_display(Scroll scroll);

    // A line of the grid (see Point), or null outside it. Rows of the history may be
    // shorter than the screen is wide.
    const Row* line(int line) const;

    // One line of text per screen row, trailing white space removed, each ending "\n".
    std::string screen_text() const;
    // The text of up to n lines of history and the screen, one line per logical line
    // (rows the output wrapped joined), trailing white space removed, each ending "\n".
    std::string recent_lines(std::size_t n) const;
    // The text from start to end (inclusive) in reading order: a wide character once,
    // combining characters kept, wrapped rows joined, blanks at the end of every other
    // row dropped and the row ended with "\n".
    std::string text_between(Point start, Point end) const;

    void start_selection(SelectionType type, Anchor anchor);
    void update_selection(Anchor end);
    void clear_selection();
    std::optional<SelectionRange> selection_range() const;
    // None when there is no selection or it covers nothing.
    std::optional<std::string> selection_text() const;

    // The hyperlink of a shown cell (row 0 is the top of what a view scrolled back by
    // display_offset lines shows), and every run of shown cells carrying the same one.
    std::shared_ptr<const Hyperlink> hyperlink_at(int column, int row, int display_offset) const;
    std::vector<LinkSpan> hyperlink_spans(int column, int row, int display_offset) const;

    TerminalSnapshot snapshot() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv::term
