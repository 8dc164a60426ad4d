#pragma once
// What one terminal session shares between its handles, its threads and its view.

#include "qv-base/channel.h"
#include "qv-term/session.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qv::term::detail {

// A program's colour query, answered by the reader outside the emulator lock.
struct ColorQuery {
    int entry = 0;
    ColorResponder responder;
};

// The instant by which an open synchronized update must end, if one is open.
using SyncDeadline = std::optional<Terminal::Instant>;

struct SizeCell {
    std::mutex mutex;
    GridSize size;
};

// Hears the emulator's events while it parses (under the emulator lock) and hands them
// on: events to the view's channel, replies to the input channel, colour queries to
// the reader. It never wakes the view: the reader does once the bytes are parsed.
class SessionListener final : public TerminalListener {
  public:
    SessionListener(qv::base::Sender<TerminalEvent> events, qv::base::Sender<std::string> input,
                    SizeCell& size, qv::base::Sender<ColorQuery> colors, qv::config::Osc52 osc52)
        : events_(std::move(events)),
          input_(std::move(input)),
          size_(size),
          colors_(std::move(colors)),
          osc52_(osc52) {}

    void title_changed(std::string_view title) override;
    void title_reset() override;
    void bell() override;
    void clipboard_store(ClipboardKind kind, std::string text) override;
    void clipboard_load(ClipboardKind kind, ClipboardResponder responder) override;
    void color_query(int entry, ColorResponder responder) override;
    void write_to_program(std::string_view bytes) override;
    void text_area_size_query(TextAreaResponder responder) override;

  private:
    qv::base::Sender<TerminalEvent> events_;
    qv::base::Sender<std::string> input_;
    SizeCell& size_;
    qv::base::Sender<ColorQuery> colors_;
    qv::config::Osc52 osc52_;
};

struct SessionState {
    SessionState(TerminalConfig config, qv::base::Sender<TerminalEvent> event_tx,
                 qv::base::Receiver<TerminalEvent> event_rx, qv::base::Sender<std::string> input_tx,
                 qv::base::Sender<ColorQuery> color_tx, qv::base::Receiver<ColorQuery> color_rx,
                 GridSize grid, const TerminalOptions& options, Waker waker_fn)
        : input(std::move(input_tx)),
          events_out(std::move(event_tx)),
          events_in(std::move(event_rx)),
          color_requests(std::move(color_rx)),
          waker(std::move(waker_fn)),
          listener(events_out, input, size, std::move(color_tx), options.osc52),
          terminal(std::move(config), &listener) {
        size.size = grid;
        palette = options.palette;
    }

    // Sets wake_pending; only the change from clear to set calls the waker, so the view
    // is woken once however much happens before it drains.
    void wake() {
        if (!wake_pending.exchange(true) && waker) waker();
    }
    void redraw_and_wake() {
        redraw_generation.fetch_add(1);
        wake();
    }

    std::optional<std::uint32_t> child_pid;
    std::shared_ptr<PtyJob> job;    // null when the system refused one
    std::weak_ptr<PtyChild> child;  // owned by the wait thread
    std::shared_ptr<std::atomic<bool>> exited = std::make_shared<std::atomic<bool>>(false);
    std::chrono::milliseconds reaper_grace{1500};

    std::mutex pty_mutex;
    std::unique_ptr<Pty> pty;

    SizeCell size;
    std::mutex palette_mutex;
    Palette palette{};

    qv::base::Sender<std::string> input;
    qv::base::Sender<TerminalEvent> events_out;
    qv::base::Receiver<TerminalEvent> events_in;
    qv::base::Receiver<ColorQuery> color_requests;
    Waker waker;

    std::mutex emulator_mutex;
    SessionListener listener;  // before the terminal, which calls it
    Terminal terminal;

    std::mutex exit_mutex;
    std::optional<TerminalExit> exit;

    std::atomic<std::uint64_t> redraw_generation{0};
    std::atomic<std::uint64_t> output_generation{0};
    std::atomic<bool> wake_pending{false};
};

// The bodies of the session's threads.
inline constexpr std::size_t io_chunk = 65536;
void run_pty_writer(PtyWriter& writer, const qv::base::Receiver<std::string>& input);
// The reader starts "pty-sync" and the parser, base + "-parse", and hands its reads to it.
void run_pty_reader(PtyReader& reader, const std::weak_ptr<SessionState>& session, const std::string& base);
class OutputHandoff;
void run_pty_parser(OutputHandoff& handoff, const std::weak_ptr<SessionState>& session,
                    const qv::base::Sender<SyncDeadline>& deadline_tx);
SyncDeadline feed_emulator(SessionState& session, std::string_view bytes);
void run_pty_sync(const qv::base::Receiver<SyncDeadline>& deadlines,
                  const std::weak_ptr<SessionState>& session);
void run_pty_wait(PtyChild& child, std::atomic<bool>& exited, const std::weak_ptr<SessionState>& session);
void run_pty_reaper(const std::shared_ptr<std::atomic<bool>>& exited, const std::shared_ptr<PtyJob>& job,
                    const std::weak_ptr<PtyChild>& child, std::chrono::milliseconds grace);

}  // namespace qv::term::detail
