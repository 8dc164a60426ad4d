#pragma once
// Everything a terminal view does with its session, without a window: the drain of the
// session's events, keys, mouse, wheel, selection and links, clipboard, focus reports,
// the cursor blink step and the input-method answers. The view in the UI framework
// forwards its events here and paints from the session; tests drive this directly.

#include "qv-term/grid_layout.h"
#include "qv-term/key_encoding.h"
#include "qv-term/mouse_report.h"
#include "qv-term/session.h"
#include "qv-term/view_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::term {

// One entry of a clipboard item: text, or an image the terminal skips.
struct ClipboardEntry {
    bool image = false;
    std::string text;
};
using ClipboardItem = std::vector<ClipboardEntry>;

// The text of an item: its text entries joined; none when it has no text entry.
std::optional<std::string> clipboard_item_text(const ClipboardItem& item);

// What the view reaches outside the session; every call is on the UI thread.
class TerminalViewHost {
  public:
    virtual ~TerminalViewHost() = default;
    virtual void emit(TerminalViewEvent event) = 0;
    virtual void repaint() = 0;
    // Moves the window's focus to the view.
    virtual void focus_view() = 0;
    // None when the clipboard is empty or cannot be read.
    virtual std::optional<ClipboardItem> read_clipboard() = 0;
    virtual void write_clipboard_text(std::string text) = 0;
    // Hands a URL to the system's default handler.
    virtual void open_url(std::string_view url) = 0;
};

// The largest clipboard write a program may make through OSC 52, in bytes.
inline constexpr std::size_t osc52_write_limit = 1048576;

// Whether Ctrl+click may open this URI: its scheme (the text before the first ":", the
// whole URI without one), lowered in ASCII, is http, https or mailto.
std::string link_scheme(std::string_view uri);
bool link_scheme_allowed(std::string_view scheme);

struct KeyDown {
    KeyInput key;
    bool function = false;  // Fn held
    // The text was made with modifiers (AltGr, dead keys): it is text, not a chord.
    bool text_from_modifiers = false;
};

enum class PointerButton : std::uint8_t { left, middle, right };

struct PointerModifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

struct MarkedText {
    std::string text;
    std::size_t range_start = 0;  // UTF-16 units inside the text
    std::size_t range_end = 0;
};

struct CursorBounds {
    float x = 0;
    float y = 0;
    float width = 1;
    float height = 1;
    friend bool operator==(const CursorBounds&, const CursorBounds&) = default;
};

class TerminalViewCore {
  public:
    TerminalViewCore(TerminalSession session, TerminalViewOptions options, TerminalViewHost& host);

    const TerminalSession& session() const { return session_; }
    const TerminalViewOptions& options() const { return options_; }
    const std::optional<std::string>& title() const { return title_; }
    const std::optional<TerminalExit>& exit() const { return exit_; }
    bool cursor_visible() const { return cursor_visible_; }
    const std::optional<MarkedText>& marked_text() const { return marked_; }
    const std::vector<LinkSpan>& hovered_link() const { return hovered_link_; }
    bool selecting() const { return selecting_; }

    // The painter's layout of the last frame, which the pointer handlers map through.
    const GridLayout& layout() const { return layout_; }
    void set_layout(const GridLayout& layout) { layout_ = layout; }

    // Clears the wake flag, handles every queued session event and repaints once.
    // Returns how many events were handled.
    std::size_t drain_events();
    void apply_options(TerminalViewOptions options);
    void paste(std::string_view text);

    // Focus gained or lost: the focus report when the program asked for them, the cursor
    // shown. Returns whether a blink should run now (gained with cursor_blink set).
    bool set_focus(bool focused);
    // One blink step with the paint count of now: false (the blink ends) when nothing was
    // painted since the last step.
    bool blink_step(std::uint64_t paint_count);

    // Whether the keystroke was used; an unused one goes on to outer handlers.
    bool key_down(const KeyDown& key);
    void send_tab();
    void send_backtab();
    void copy_selection();
    void paste_from_clipboard();
    void paste_or_ctrl_v();
    void send_literal_ctrl_v();
    void clear_screen();  // the menu's Clear: a form feed

    void mouse_down(PointerButton button, float x, float y, PointerModifiers mods, int click_count);
    void mouse_up(PointerButton button, float x, float y, PointerModifiers mods);
    void mouse_move(float x, float y, PointerModifiers mods, bool left_held);
    // A wheel delta in lines (pixels false) or pixels; positive towards the history.
    void scroll_wheel(double delta, bool pixels, float x, float y, PointerModifiers mods);

    void commit_ime_text(std::string_view text);
    void mark_ime_text(std::string_view text, std::optional<std::pair<std::size_t, std::size_t>> range);
    void unmark_ime_text();
    void type_clipboard_item(const ClipboardItem& item);
    std::optional<std::pair<std::size_t, std::size_t>> marked_text_range() const;
    CursorBounds ime_cursor_bounds() const;

    // Whether a non-empty selection exists (the menu's Copy).
    bool has_selection() const;

  private:
    void send_keys(std::string bytes);
    void clear_selection();
    void on_clipboard_store(const std::string& text);

    TerminalSession session_;
    TerminalViewOptions options_;
    TerminalViewHost* host_;
    GridLayout layout_;
    std::optional<std::string> title_;
    std::optional<TerminalExit> exit_;
    bool cursor_visible_ = true;
    std::optional<std::uint64_t> blink_seen_;
    bool selecting_ = false;
    std::uint8_t pressed_buttons_ = 0;  // left 1, middle 2, right 4
    std::optional<GridCell> last_report_cell_;
    WheelLines wheel_;
    std::optional<MarkedText> marked_;
    std::vector<LinkSpan> hovered_link_;
};

}  // namespace qv::term
