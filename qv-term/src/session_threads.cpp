// The threads of a session: the writer, the reader and the parser that feeds the
// emulator, the synchronized-update deadline ("pty-sync"), the wait for the program's end
// and the reaper, and the listener through which the emulator reports while it parses.

#include "qv-os/thread.h"
#include "qv-term/palette.h"
#include "output_handoff.h"
#include "session_state.h"

#include <thread>
#include <vector>

namespace qv::term::detail {

using Clock = std::chrono::steady_clock;

// ---- the listener ----------------------------------------------------------------------

void SessionListener::title_changed(std::string_view title) {
    events_.send(terminal_event::Title{std::string(title)});
}

void SessionListener::title_reset() {
    events_.send(terminal_event::ResetTitle{});
}

void SessionListener::bell() {
    events_.send(terminal_event::Bell{});
}

void SessionListener::clipboard_store(ClipboardKind, std::string text) {
    if (osc52_ == qv::config::Osc52::off) return;
    events_.send(terminal_event::ClipboardStore{std::move(text)});
}

void SessionListener::clipboard_load(ClipboardKind, ClipboardResponder responder) {
    if (osc52_ != qv::config::Osc52::read_write) return;
    events_.send(terminal_event::ClipboardLoad{std::move(responder)});
}

void SessionListener::color_query(int entry, ColorResponder responder) {
    colors_.send(ColorQuery{entry, std::move(responder)});
}

void SessionListener::write_to_program(std::string_view bytes) {
    input_.send(std::string(bytes));
}

void SessionListener::text_area_size_query(TextAreaResponder responder) {
    GridSize size;
    {
        std::lock_guard lock(size_.mutex);
        size = size_.size;
    }
    input_.send(responder.reply(size.rows, size.columns, size.cell_width, size.cell_height));
}

// ---- writer ----------------------------------------------------------------------------

void run_pty_writer(PtyWriter& writer, const qv::base::Receiver<std::string>& input) {
    for (;;) {
        auto first = input.recv();
        if (!first) return;
        std::string bytes = std::move(*first);
        // Whatever queued meanwhile goes in the same write, so many small inputs cost one
        // write and one flush; a chunk is never split.
        while (bytes.size() < io_chunk) {
            auto more = input.try_recv();
            if (!more) break;
            bytes += *more;
        }
        if (!writer.write(bytes) || !writer.flush()) return;
    }
}

// ---- reader ----------------------------------------------------------------------------

SyncDeadline feed_emulator(SessionState& s, std::string_view bytes) {
    s.output_generation.fetch_add(bytes.size());
    SyncDeadline deadline;
    {
        std::lock_guard lock(s.emulator_mutex);
        deadline = s.terminal.feed(bytes, Clock::now());
    }
    // Colour queries are answered outside the emulator lock, one lock at a time.
    while (auto query = s.color_requests.try_recv()) {
        ColorOverrides overrides;
        {
            std::lock_guard lock(s.emulator_mutex);
            overrides = s.terminal.color_overrides();
        }
        Rgb color;
        {
            std::lock_guard lock(s.palette_mutex);
            color = resolve_color_index(s.palette, query->entry, overrides);
        }
        s.input.send(query->responder.reply(color));
    }
    s.redraw_and_wake();
    return deadline;
}

namespace {

// Feeds one piece of output in reads' worth, telling pty-sync when the deadline of an
// open synchronized update changed (the same again would only cost it a wake-up).
void parse_output(SessionState& s, std::string_view bytes, const qv::base::Sender<SyncDeadline>& deadline_tx,
                  SyncDeadline& sent) {
    while (!bytes.empty()) {
        const std::string_view piece = bytes.substr(0, io_chunk);
        bytes.remove_prefix(piece.size());
        SyncDeadline deadline = feed_emulator(s, piece);
        if (deadline != sent) {
            deadline_tx.send(deadline);
            sent = deadline;
        }
    }
}

// The end of output: an update still open is applied and the view woken.
void output_ended(const std::weak_ptr<SessionState>& session) {
    if (auto s = session.lock()) {
        {
            std::lock_guard lock(s->emulator_mutex);
            s->terminal.end_synchronized_update();
        }
        s->redraw_and_wake();
    }
}

}  // namespace

void run_pty_parser(OutputHandoff& handoff, const std::weak_ptr<SessionState>& session,
                    const qv::base::Sender<SyncDeadline>& deadline_tx) {
    OutputHandoff::Batch batch;
    SyncDeadline sent;
    while (handoff.take(batch)) {
        auto s = session.lock();
        if (!s) {
            handoff.abandon();
            return;
        }
        for (std::size_t i = 0; i < batch.pieces(); ++i)
            parse_output(*s, batch.piece(i), deadline_tx, sent);
    }
    output_ended(session);
}

void run_pty_reader(PtyReader& reader, const std::weak_ptr<SessionState>& session, const std::string& base) {
    std::vector<char> buffer(io_chunk, '\0');
    auto [deadline_tx, deadline_rx] = qv::base::unbounded_channel<SyncDeadline>();
    {
        auto started = qv::os::start_thread(
            "pty-sync", [rx = std::move(deadline_rx), session] { run_pty_sync(rx, session); });
        // Without it an open update ends only by the program, the buffer limit or the end
        // of output.
        if (started) started->detach();
    }
    // The output is parsed on a thread of its own, so that the next read goes on while
    // the last one is parsed.
    auto handoff = std::make_shared<OutputHandoff>();
    auto parser = qv::os::start_thread(base + "-parse", [handoff, session, tx = deadline_tx] {
        run_pty_parser(*handoff, session, tx);
    });
    if (!parser) {
        // Without it the reads are parsed here, one after the other.
        SyncDeadline sent;
        for (;;) {
            auto n = reader.read(buffer);
            if (!n || *n == 0) break;
            auto s = session.lock();
            if (!s) return;
            parse_output(*s, std::string_view(buffer.data(), *n), deadline_tx, sent);
        }
        output_ended(session);
        return;
    }
    parser->detach();
    deadline_tx = qv::base::Sender<SyncDeadline>();  // the parser's copy closes it when it ends
    for (;;) {
        auto n = reader.read(buffer);
        if (!n || *n == 0) break;
        if (session.expired() || !handoff->put(std::string_view(buffer.data(), *n))) {
            handoff->abandon();
            return;
        }
    }
    handoff->close();
}

// ---- pty-sync --------------------------------------------------------------------------

void run_pty_sync(const qv::base::Receiver<SyncDeadline>& deadlines,
                  const std::weak_ptr<SessionState>& session) {
    SyncDeadline current;
    for (;;) {
        if (!current) {
            auto next = deadlines.recv();
            if (!next) return;
            current = *next;
            continue;
        }
        auto next = deadlines.recv_deadline(*current);
        if (next) {
            current = *next;
            continue;
        }
        if (next.error() == qv::base::RecvError::disconnected) return;
        auto s = session.lock();
        if (!s) return;
        {
            std::lock_guard lock(s->emulator_mutex);
            s->terminal.end_synchronized_update();
        }
        s->redraw_and_wake();
        current.reset();
    }
}

// ---- wait ------------------------------------------------------------------------------

void run_pty_wait(PtyChild& child, std::atomic<bool>& exited, const std::weak_ptr<SessionState>& session) {
    auto result = child.wait();
    exited.store(true);
    TerminalExit exit;
    if (result) {
        exit = *result;
    } else {
        exit.code = 255;
    }
    auto s = session.lock();
    if (!s) return;
    {
        std::lock_guard lock(s->exit_mutex);
        s->exit = exit;
    }
    s->events_out.send(terminal_event::ChildExited{exit});
    s->wake();
}

// ---- reaper ----------------------------------------------------------------------------

void run_pty_reaper(const std::shared_ptr<std::atomic<bool>>& exited, const std::shared_ptr<PtyJob>& job,
                    const std::weak_ptr<PtyChild>& child, std::chrono::milliseconds grace) {
    const auto deadline = Clock::now() + grace;
    for (;;) {
        if (Clock::now() >= deadline) {
            if (exited->load()) return;
            if (job) {
                job->terminate();
            } else if (auto c = child.lock()) {
                // Without a job the program itself is ended, so no pane leaves it behind.
                c->kill();
            }
            return;
        }
        if (exited->load()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

}  // namespace qv::term::detail
