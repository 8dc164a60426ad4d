#pragma once
// A terminal session: one program under a pseudo-console and the terminal emulator that
// interprets its output. spawn_shell starts it; the session then moves bytes on threads
// of its own ("pty-{pid}-write", "-read", "-wait", "pty-sync"), queues TerminalEvents for
// its view, and wakes the view once per burst through the waker.
//
// TerminalSession is a shared handle: copies own the same session, which lives as long
// as one of them does. Releasing the last one closes the pseudo-console, ends the writer
// and releases the job, which ends every process still in it (unless a reaper started by
// terminate_child still holds it). Every operation may be called from any thread.
//
// Locks: the emulator lock guards the emulator and is held only for short steps, never
// across a wait or a channel send; the size, palette, exit and pseudo-console cells have
// small locks of their own. The only nesting is the size lock inside the emulator lock.

#include "qv-base/result.h"
#include "qv-config/enums.h"
#include "qv-term/palette.h"
#include "qv-term/pty.h"
#include "qv-term/vt/listener.h"
#include "qv-term/vt/terminal.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qv::term {

// Columns and rows of cells, and a cell's size in device pixels.
struct GridSize {
    std::uint16_t columns = 80;
    std::uint16_t rows = 24;
    std::uint16_t cell_width = 0;
    std::uint16_t cell_height = 0;

    friend bool operator==(const GridSize&, const GridSize&) = default;
};

struct SpawnOptions {
    // The program and its arguments; empty: the default shell (ComSpec, else "cmd.exe",
    // on Windows; $SHELL, else "/bin/sh", on Linux).
    std::vector<std::string> argv;
    // Set in order after TERM, COLORTERM, TERM_PROGRAM and TERM_PROGRAM_VERSION, which
    // they may replace.
    std::vector<std::pair<std::string, std::string>> env;
    // Inherited variables removed before anything is set.
    std::vector<std::string> env_remove;
    // Used when it names a folder; else HOME's folder (USERPROFILE's when HOME is not set
    // at all), else the root ("C:\" on Windows, "/" on Linux).
    std::optional<std::filesystem::path> cwd;
    GridSize size;
};

struct TerminalOptions {
    std::uint64_t scrollback = 10000;  // lines of history
    Palette palette{};                 // answers the program's colour queries
    qv::config::Osc52 osc52 = qv::config::Osc52::write;
    qv::config::CursorShape cursor_shape = qv::config::CursorShape::block;
    bool kitty_keyboard = true;  // accept the progressive keyboard protocol
};

struct SpawnError {
    enum class Kind : std::uint8_t { open_pty, start };
    Kind kind = Kind::open_pty;
    std::string label;  // start: what could not be started
    std::string cause;

    // "cannot open a pty: {}" or "cannot start {}: {}".
    std::string message() const;
    friend bool operator==(const SpawnError&, const SpawnError&) = default;
};

// What a session queues for its view.
namespace terminal_event {
struct Title {
    std::string text;
};
struct ResetTitle {};
struct Bell {};
struct ClipboardStore {  // only when osc52 is write or read-write
    std::string text;
};
struct ClipboardLoad {  // only when osc52 is read-write: answer with responder.reply(text)
    ClipboardResponder responder;
};
struct ChildExited {
    TerminalExit exit;
};
}  // namespace terminal_event

using TerminalEvent =
    std::variant<terminal_event::Title, terminal_event::ResetTitle, terminal_event::Bell,
                 terminal_event::ClipboardStore, terminal_event::ClipboardLoad, terminal_event::ChildExited>;

// Called to wake the view; must not block.
using Waker = std::function<void()>;

// What the session runs on, for tests: the pseudo-consoles and the grace that
// terminate_child gives a program before its job is ended.
struct SessionSetup {
    std::shared_ptr<PtySpawner> spawner;  // null: the system's
    std::chrono::milliseconds reaper_grace{1500};
};

namespace detail {
struct SessionState;
}

class WeakTerminalSession;

// The emulator, locked while this lives. Keep it briefly: never across a wait, a channel
// send or a call into the UI framework.
class EmulatorGuard {
  public:
    EmulatorGuard(std::unique_lock<std::mutex> lock, Terminal& terminal)
        : lock_(std::move(lock)), terminal_(&terminal) {}
    Terminal& terminal() const { return *terminal_; }
    Terminal* operator->() const { return terminal_; }

  private:
    std::unique_lock<std::mutex> lock_;
    Terminal* terminal_;
};

class TerminalSession {
  public:
    explicit TerminalSession(std::shared_ptr<detail::SessionState> state) : state_(std::move(state)) {}

    // Input for the program: write_input scrolls the view to the bottom first (typing,
    // the first input, text sent to a tab); send_input does not (focus and mouse reports,
    // clipboard replies). Dropped once the writer has ended.
    void write_input(std::string bytes) const;
    void send_input(std::string bytes) const;
    // Pasted text, encoded by encode_paste for the program's bracketed-paste mode, after
    // scrolling to the bottom.
    void paste_text(std::string_view text) const;

    // Moves the view of the history; always raises the redraw generation and wakes.
    void scroll_display(Scroll scroll) const;
    // Columns at least 2, rows at least 1. Nothing happens when the size is the one
    // stored; else the pseudo-console (its failure ignored) and the emulator are resized.
    void resize(GridSize size) const;
    GridSize pty_size() const;
    std::uint32_t term_mode() const;  // mode:: bits

    std::uint64_t output_generation() const;  // bytes read from the program so far
    std::uint64_t redraw_generation() const;  // raised after every change to paint
    void raise_redraw_generation() const;
    std::optional<TerminalExit> exit_status() const;  // none while the program runs
    bool exited() const;
    std::optional<std::uint32_t> child_pid() const;

    // One line per screen row, trailing blanks removed, each ending "\n".
    std::string read_screen_text() const;
    // The cursor's row on the screen, 0 at the top.
    std::size_t read_cursor_row() const;
    // Up to n lines of history and the screen, one line per logical line.
    std::string read_recent_lines(std::size_t n) const;
    // None when nothing is selected.
    std::optional<std::string> read_selection_text() const;

    // Whether nothing but the shell itself (or further copies of it) runs below it.
    bool shell_is_idle() const;
    // Starts "pty-{pid}-reaper" while the program runs and its id is known: after the
    // grace its job is ended (the program itself when it has none). The pseudo-console
    // stays open; release the session for that.
    void terminate_child() const;
    // Whether the program ended within the time-out, polling every 10 ms.
    bool wait_for_exit(std::chrono::milliseconds timeout) const;

    // The hyperlink of a shown cell (row 0 is the top of what the view shows at that
    // display offset); the cell must lie on the grid.
    std::optional<std::string> hyperlink_at(int column, int row, int display_offset) const;
    std::vector<LinkSpan> hyperlink_spans(int column, int row, int display_offset) const;
    TerminalSnapshot snapshot_terminal() const;

    // For the view: the palette that answers colour queries, the wake flag it clears
    // before draining, and the events it drains.
    void set_palette(const Palette& palette) const;
    Palette palette() const;
    void clear_wake_pending() const;
    std::optional<TerminalEvent> try_next_event() const;
    EmulatorGuard lock_emulator() const;

    WeakTerminalSession downgrade() const;

    friend bool operator==(const TerminalSession& a, const TerminalSession& b) {
        return a.state_ == b.state_;
    }

  private:
    std::shared_ptr<detail::SessionState> state_;
};

// Refers to a session without keeping it alive.
class WeakTerminalSession {
  public:
    WeakTerminalSession() = default;
    explicit WeakTerminalSession(std::weak_ptr<detail::SessionState> state) : state_(std::move(state)) {}
    std::optional<TerminalSession> upgrade() const;

  private:
    std::weak_ptr<detail::SessionState> state_;
};

using SpawnResult = std::expected<TerminalSession, SpawnError>;

// Starts the program under a new pseudo-console and returns once its threads run.
SpawnResult spawn_shell(SpawnOptions options, const TerminalOptions& terminal, Waker waker);
SpawnResult spawn_shell(SpawnOptions options, const TerminalOptions& terminal, Waker waker,
                        const SessionSetup& setup);

}  // namespace qv::term
