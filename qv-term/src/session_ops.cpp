// What the view, the tab model and the first-input watch do with a running session.

#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-os/process_list.h"
#include "qv-os/thread.h"
#include "qv-term/paste.h"
#include "qv-term/shell_idle.h"
#include "session_start.h"
#include "session_state.h"

#include <algorithm>
#include <string_view>
#include <thread>

namespace qv::term {

namespace {
// The session's methods work on the state behind state_, which is why they can be const and still
// change it. The emulator, the size, the pty, the palette and the exit status each have a mutex of
// their own; no method here takes a second one while it holds the first, and redraw_and_wake is
// called after the locks are released. Generations and flags are atomics, read without a lock.
// Input leaves through state_->input, and events come back through try_next_event.
constexpr std::string_view session_ops_log_target = "qv_term::terminal";
}  // namespace

using detail::SessionState;

void TerminalSession::write_input(std::string bytes) const {
    scroll_display(Scroll::bottom());
    state_->input.send(std::move(bytes));
}

// Leaves the view where it is scrolled, while write_input and paste_text go to the bottom first.
void TerminalSession::send_input(std::string bytes) const {
    state_->input.send(std::move(bytes));
}

void TerminalSession::paste_text(std::string_view text) const {
    bool bracketed;
    {
        // The mode is copied out and the lock released at the end of this block, because
        // scroll_display below takes the same mutex.
        std::lock_guard lock(state_->emulator_mutex);
        bracketed = (state_->terminal.mode() & mode::bracketed_paste) != 0;
    }
    std::string bytes = encode_paste(text, bracketed);
    scroll_display(Scroll::bottom());
    state_->input.send(std::move(bytes));
}

void TerminalSession::scroll_display(Scroll scroll) const {
    {
        std::lock_guard lock(state_->emulator_mutex);
        state_->terminal.scroll_display(scroll);
    }
    state_->redraw_and_wake();
}

void TerminalSession::resize(GridSize size) const {
    // Clamped before the comparison, so a request that clamps to the size already set returns
    // early and touches neither the pty nor the emulator.
    size = detail::clamp_grid(size);
    {
        std::lock_guard lock(state_->size.mutex);
        if (state_->size.size == size) return;
        state_->size.size = size;
    }
    {
        std::lock_guard lock(state_->pty_mutex);
        // There may be no pty, and the result of its resize is dropped, so the emulator takes the
        // new size in either case.
        if (state_->pty) (void)state_->pty->resize(detail::pty_size_for(size));
    }
    {
        std::lock_guard lock(state_->emulator_mutex);
        state_->terminal.resize(size.rows, size.columns);
    }
    state_->redraw_and_wake();
}

GridSize TerminalSession::pty_size() const {
    std::lock_guard lock(state_->size.mutex);
    return state_->size.size;
}

std::uint32_t TerminalSession::term_mode() const {
    std::lock_guard lock(state_->emulator_mutex);
    return state_->terminal.mode();
}

std::uint64_t TerminalSession::output_generation() const {
    return state_->output_generation.load();
}

std::uint64_t TerminalSession::redraw_generation() const {
    return state_->redraw_generation.load();
}

void TerminalSession::raise_redraw_generation() const {
    // Only the counter moves; no wake is sent from here.
    state_->redraw_generation.fetch_add(1);
}

std::optional<TerminalExit> TerminalSession::exit_status() const {
    std::lock_guard lock(state_->exit_mutex);
    return state_->exit;
}

bool TerminalSession::exited() const {
    return state_->exited->load();
}

std::optional<std::uint32_t> TerminalSession::child_pid() const {
    return state_->child_pid;
}

std::string TerminalSession::read_screen_text() const {
    std::lock_guard lock(state_->emulator_mutex);
    return state_->terminal.screen_text();
}

std::size_t TerminalSession::read_cursor_row() const {
    std::lock_guard lock(state_->emulator_mutex);
    // A negative line would turn into a huge row number in the cast, so it is raised to 0 first.
    return static_cast<std::size_t>(std::max(0, state_->terminal.cursor().line));
}

std::string TerminalSession::read_recent_lines(std::size_t n) const {
    std::lock_guard lock(state_->emulator_mutex);
    return state_->terminal.recent_lines(n);
}

std::optional<std::string> TerminalSession::read_selection_text() const {
    std::optional<std::string> text;
    bool failed = false;
    {
        std::lock_guard lock(state_->emulator_mutex);
        // The handler only notes the failure. Logging waits until the lock is released, and the
        // selection is then cleared under a second lock, so that the next read does not meet the
        // same one.
        try {
            text = state_->terminal.selection_text();
        } catch (...) {
            failed = true;
        }
    }
    if (!failed) {
        // An empty selection is reported like a missing one, so a caller never gets an empty
        // string.
        if (text && !text->empty()) return text;
        return std::nullopt;
    }
    QV_LOG_ERROR(session_ops_log_target, "the emulator could not read this selection; it was dropped");
    {
        std::lock_guard lock(state_->emulator_mutex);
        state_->terminal.clear_selection();
    }
    state_->redraw_generation.fetch_add(1);
    return std::nullopt;
}

bool TerminalSession::shell_is_idle() const {
    if (!state_->child_pid) return false;
    // When the processes cannot be listed, an empty list is passed on and shell_is_idle_in decides
    // from that.
    auto snapshot = qv::os::list_processes();
    std::vector<qv::os::ProcessEntry> none;
    return shell_is_idle_in(snapshot ? *snapshot : none, *state_->child_pid);
}

void TerminalSession::terminate_child() const {
    if (!state_->child_pid || state_->exited->load()) return;
    auto thread = qv::os::start_thread(
        qv::base::format("pty-{}-reaper", *state_->child_pid),
        [exited = state_->exited, job = state_->job, child = state_->child, grace = state_->reaper_grace] {
            detail::run_pty_reaper(exited, job, child, grace);
        });
    // Nobody joins the reaper, so this method returns without waiting for the child to end;
    // wait_for_exit is the way to wait. If no thread could be started, nothing more is done.
    if (thread) thread->detach();
}

bool TerminalSession::wait_for_exit(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The flag is tested before the deadline, so a timeout of 0 still gives true for a child that
    // has already exited. It is polled every 10 ms, so the return may come about that much after
    // the exit or the deadline.
    while (!state_->exited->load()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::optional<std::string> TerminalSession::hyperlink_at(int column, int row, int display_offset) const {
    std::lock_guard lock(state_->emulator_mutex);
    auto link = state_->terminal.hyperlink_at(column, row, display_offset);
    if (!link) return std::nullopt;
    // The text is copied into the result while the lock is still held, so the caller keeps nothing
    // that points into the emulator.
    return link->uri;
}

std::vector<LinkSpan> TerminalSession::hyperlink_spans(int column, int row, int display_offset) const {
    std::lock_guard lock(state_->emulator_mutex);
    return state_->terminal.hyperlink_spans(column, row, display_offset);
}

TerminalSnapshot TerminalSession::snapshot_terminal() const {
    std::lock_guard lock(state_->emulator_mutex);
    return state_->terminal.snapshot();
}

void TerminalSession::set_palette(const Palette& palette) const {
    std::lock_guard lock(state_->palette_mutex);
    state_->palette = palette;
}

Palette TerminalSession::palette() const {
    std::lock_guard lock(state_->palette_mutex);
    return state_->palette;
}

void TerminalSession::clear_wake_pending() const {
    state_->wake_pending.store(false);
}

std::optional<TerminalEvent> TerminalSession::try_next_event() const {
    auto event = state_->events_in.try_recv();
    if (!event) return std::nullopt;
    return std::move(*event);
}

EmulatorGuard TerminalSession::lock_emulator() const {
    // The lock moves into the guard and lasts as long as the guard does. The holder must let it go
    // before calling methods such as term_mode or resize, which lock the same mutex.
    return EmulatorGuard(std::unique_lock(state_->emulator_mutex), state_->terminal);
}

WeakTerminalSession TerminalSession::downgrade() const {
    return WeakTerminalSession(state_);
}

std::optional<TerminalSession> WeakTerminalSession::upgrade() const {
    // This fails once the last owner of the state has gone. Otherwise the session returned is an
    // owner itself and keeps the state alive.
    auto state = state_.lock();
    if (!state) return std::nullopt;
    return TerminalSession(std::move(state));
}

}  // namespace qv::term
