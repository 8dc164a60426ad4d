// The helper's socket server: only the parent process (or the program named in the socket's
// name that started it, when a wrapper script runs the helper) may connect, within the accept
// window, and the end of either ends the helper at once. A reader thread acts on cancel itself
// and queues the rest; a peer that stops reading is dropped; the loop answers one request at a
// time, calibrates while idle after a result, and leaves when idle too long.

#include "qv-stt/server.h"

#include "qv-base/channel.h"
#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-base/path_text.h"
#include "qv-os/error.h"
#include "qv-os/files.h"
#include "qv-os/machine.h"
#include "qv-os/peer_check.h"
#include "qv-os/process_list.h"
#include "qv-os/process_watch.h"
#include "qv-os/socket.h"
#include "qv-os/thread.h"
#include "qv-stt/request_lines.h"
#include "qv-stt/version.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace qv::stt {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using proto::stt::Event;
using proto::stt::Request;

namespace {

constexpr std::string_view server_log_target = "qv_stt::server";

// The write side of the connection: one event line at a time, each within the write
// limit. A peer that stops reading would otherwise hold every writer for good, and a line
// that could not go whole leaves the stream broken: so the first line that cannot be
// written drops the peer. The sending side is shut, later lines go nowhere, and the drop
// action tells the loop, which leaves as when the peer's input ends.
class EventWriter {
  public:
    EventWriter(os::LocalStream stream, std::chrono::milliseconds limit) : stream_(std::move(stream)) {
        (void)stream_.set_write_timeout(limit);
    }
    void on_drop(std::function<void()> action) {
        std::lock_guard lock(mutex_);
        on_drop_ = std::move(action);
    }
    void write(const Event& event) {
        std::string line = proto::stt::write_event(event);
        std::function<void()> drop;
        std::string why;
        {
            std::lock_guard lock(mutex_);
            if (dropped_) return;
            auto written = stream_.write_all(line);
            if (written) return;
            dropped_ = true;
            why = written.error().message;
            (void)stream_.shutdown_write();
            drop = std::exchange(on_drop_, nullptr);
        }
        QV_LOG_INFO(server_log_target, "an event could not be written ({}): the connection is dropped", why);
        if (drop) drop();
    }

  private:
    std::mutex mutex_;
    os::LocalStream stream_;
    bool dropped_ = false;
    std::function<void()> on_drop_;
};

// The transcription that runs now and its cancel flag (present only while it runs).
struct RunningJob {
    std::mutex mutex;
    std::uint64_t id = 0;
    CancelFlag cancel;
};

// A request for the loop, or none at the end of the input.
using Item = std::optional<Request>;

// Queues an item for the loop and only then raises `request_arrived`. The loop lowers the
// flag before it looks at the queue and starts an idle calibration only on an empty one,
// so whatever comes after that look is sure to raise the flag the calibration watches: a
// request never waits behind a calibration.
bool hand_over(const base::Sender<Item>& queue, const CancelFlag& request_arrived, Item item) {
    const bool sent = queue.send(std::move(item));
    request_arrived->store(true);
    return sent;
}

void read_requests(std::shared_ptr<RunningJob> job, CancelFlag request_arrived, base::Sender<Item> queue,
                   std::shared_ptr<EventWriter> writer, std::shared_ptr<os::LocalStream> input) {
    RequestLines lines([input](std::span<char> buffer) { return input->read(buffer); });
    for (;;) {
        auto next = lines.next();
        if (!next) break;
        if (!*next) {
            writer->write(bad_request_event(next->error().message));
            continue;
        }
        Request request = std::move(**next);
        if (const auto* cancel = std::get_if<proto::stt::CancelParams>(&request)) {
            std::lock_guard lock(job->mutex);
            if (job->cancel && job->id == cancel->id) job->cancel->store(true);
            continue;
        }
        if (!hand_over(queue, request_arrived, std::move(request))) return;
    }
    input->close();
    hand_over(queue, request_arrived, std::nullopt);
}

// The socket file while the helper listens on it, for the parent watch to take along.
struct Listening {
    std::mutex mutex;
    std::optional<fs::path> socket;
};

// The watch on the program that started the helper (thread "stt-parent"), and on the
// program that asked for it when a wrapper script stands between. When either program
// ends, killed or crashed, nobody is left to serve: the helper removes its socket
// file if it still listens, and leaves at once, whatever it is doing, with its timing
// children. Without the watch it would listen out its accept window, or finish a
// transcription nobody reads.
void leave_with_parent(std::shared_ptr<Listening> listening) {
    std::lock_guard lock(listening->mutex);
    std::error_code ec;
    if (listening->socket && os::is_socket_file(*listening->socket)) fs::remove(*listening->socket, ec);
    QV_LOG_INFO(leaving_log_target, "leaving: {}", parent_ended_text);
    end_timing_children();
    std::_Exit(0);
}

void watch_parent(std::uint32_t parent, std::shared_ptr<Listening> listening) {
    if (parent == 0) return;
    auto watch = os::ProcessWatch::open(parent);
    if (!watch) {
        QV_LOG_WARN(server_log_target, "cannot watch the program that started the helper (process {}): {}",
                    parent, watch.error().message);
        return;
    }
    if (!*watch) leave_with_parent(listening);
    auto watcher = os::start_thread(
        "stt-parent", [watch = std::make_shared<os::ProcessWatch>(std::move(**watch)), listening] {
            while (!watch->wait_for_end(std::chrono::hours(1))) {
            }
            leave_with_parent(listening);
        });
    if (watcher) watcher->detach();
}

bool descends_from_running(std::uint32_t process, std::uint32_t ancestor) {
    return os::descends_from(process, ancestor);
}

// The system's answer for the process at the other end, or the failure a test asks for.
std::expected<std::uint32_t, os::PeerPidError> peer_process(const os::LocalStream& stream,
                                                            const ServiceConfig& config) {
    if (!config.peer_error) return stream.peer_pid();
    return std::unexpected(os::PeerPidError{os::peer_pid_unsupported(*config.peer_error),
                                            os::os_error(*config.peer_error)});
}

// Accepts the one connection of the program that started this helper within the window:
// the parent, or the program named in the socket's name while the parent descends from it
// (the program that ran the helper through a wrapper script). Any other process is turned
// away, the user's shell or desktop above that program too. Where the system cannot name
// the process at the other end, the first connection is taken. None when nobody came.
std::optional<os::LocalStream> accept_parent(os::LocalListener& listener, const ServiceConfig& config,
                                             Clock::time_point until) {
    const std::uint32_t parent = config.parent;
    const std::uint32_t owner = config.owner;
    for (;;) {
        auto left = until - Clock::now();
        if (left <= Clock::duration::zero()) return std::nullopt;
        auto accepted = listener.accept_within(left);
        if (!accepted || !*accepted) return std::nullopt;
        os::LocalStream stream = std::move(**accepted);
        os::PeerCheck peer = check_client(peer_process(stream, config), parent, owner, descends_from_running);
        if (peer.outcome == os::PeerCheck::Outcome::unchecked) {
            QV_LOG_INFO(server_log_target,
                        "this system cannot tell which process connected ({}): the connection is taken without "
                        "that check",
                        peer.error.message);
        }
        if (peer.admitted()) return stream;
        std::string who = peer.outcome == os::PeerCheck::Outcome::stranger ? std::to_string(peer.pid) : "?";
        QV_LOG_INFO(
            server_log_target,
            "refused a connection from process {}: only the program that started the helper may connect",
            who);
    }
}

}  // namespace

bool serves_its_program(std::uint32_t parent, std::uint32_t owner, const DescendsFrom& descends) {
    return parent != 0 && (owner == 0 || descends(parent, owner));
}

os::PeerCheck check_client(const std::expected<std::uint32_t, os::PeerPidError>& peer, std::uint32_t parent,
                           std::uint32_t owner, const DescendsFrom& descends) {
    return os::check_peer(peer, [&](std::uint32_t pid) {
        return pid != 0 && (pid == parent || (pid == owner && descends(parent, owner)));
    });
}

std::string_view leave_text(LeaveReason reason) {
    switch (reason) {
        case LeaveReason::asked_to_leave:
            return "asked to leave";
        case LeaveReason::idle:
            return "idle";
        case LeaveReason::shell_disconnected:
            return "the shell disconnected";
        case LeaveReason::nobody_connected:
            break;
    }
    return "nobody connected";
}

base::Result<LeaveReason> serve(const fs::path& socket_path, std::chrono::milliseconds idle,
                                ServiceState& state) {
    const ServiceTimes& times = state.config.times;
    if (socket_path.has_parent_path()) {
        const fs::path folder = socket_path.parent_path();
        if (auto made = os::create_private_dir(folder); !made)
            return base::fail(base::format("{}: {}", base::path_text(folder), made.error().message));
    }
    // Only a socket is ever removed: anything else at the path is refused here, before the
    // bind; a path whose state cannot be read is left for the bind to fail on.
    std::error_code ec;
    if (os::is_socket_file(socket_path)) {
        fs::remove(socket_path, ec);
    } else if (fs::symlink_status(socket_path, ec).type() != fs::file_type::not_found && !ec) {
        return base::fail(base::format("cannot listen on {}: something that is not a socket stands there",
                                       base::path_text(socket_path)));
    }
    auto listening = std::make_shared<Listening>();
    watch_parent(state.config.parent, listening);
    if (state.config.owner != 0 && state.config.owner != state.config.parent)
        watch_parent(state.config.owner, listening);
    // The watch takes the file along from the moment it stands there: the bind and its note
    // are made under the watch's lock, so a program that ends in between leaves no file.
    std::unique_lock bind_lock(listening->mutex);
    auto listener = os::LocalListener::bind(socket_path);
    if (!listener) return std::unexpected(listener.error());
    listening->socket = socket_path;
    bind_lock.unlock();

    auto connection =
        accept_parent(*listener, state.config, Clock::now() + std::max(idle, times.min_accept));
    {
        std::lock_guard lock(listening->mutex);
        listening->socket.reset();
        if (os::is_socket_file(socket_path)) fs::remove(socket_path, ec);
    }
    if (!connection) return LeaveReason::nobody_connected;

    auto input = connection->try_clone();
    if (!input) return std::unexpected(input.error());
    auto [tx, rx] = base::unbounded_channel<Item>();
    auto request_arrived = std::make_shared<std::atomic<bool>>(false);
    auto writer = std::make_shared<EventWriter>(std::move(*connection), times.write_limit);
    writer->on_drop([tx, request_arrived] { hand_over(tx, request_arrived, std::nullopt); });
    writer->write(proto::stt::HelloEvent{proto::stt::speech_protocol, os::current_process_id(),
                                         std::string(helper_version)});

    auto job = std::make_shared<RunningJob>();
    auto reader =
        os::start_thread("stt-reader", [job, request_arrived, tx = std::move(tx), writer,
                                        in = std::make_shared<os::LocalStream>(std::move(*input))]() mutable {
            read_requests(job, request_arrived, std::move(tx), writer, in);
        });
    if (!reader) return std::unexpected(reader.error());
    reader->detach();

    NoticeSink on_notice = [writer](const std::string& text) {
        writer->write(proto::stt::NoticeEvent{text});
    };

    auto last = Clock::now();
    bool long_mode = true;
    bool had_result = false;
    for (;;) {
        const auto wait = long_mode ? std::max(idle, times.min_long_wait) : idle;
        const LoadedModel* model = state.model ? &*state.model : nullptr;
        const bool calibrate = !long_mode && had_result && state.config.auto_calibrate && model &&
                               model->probe.choice.untimed && model->engine && !model->calibration_tried;
        std::optional<base::Received<Item>> item;
        if (calibrate) {
            request_arrived->store(false);
            if (Clock::now() - last >= times.calibration_delay) {
                auto queued = rx.try_recv();
                if (queued || queued.error() == base::RecvError::disconnected) {
                    item = std::move(queued);
                } else {
                    if (auto outcome = state.ops.calibrate(state, request_arrived))
                        QV_LOG_INFO(server_log_target, "{}", *outcome);
                    last = Clock::now();
                    continue;
                }
            }
        }
        if (!item) {
            auto until = last + wait;
            if (calibrate) {
                auto to_mark = times.calibration_delay - (Clock::now() - last);
                until = std::min(
                    until, Clock::now() + std::max<Clock::duration>(to_mark, std::chrono::milliseconds(20)));
            }
            item = rx.recv_deadline(until);
        }
        if (!*item) {
            if (item->error() == base::RecvError::timeout) {
                if (Clock::now() - last >= wait) {
                    writer->write(proto::stt::ByeEvent{"idle"});
                    return LeaveReason::idle;
                }
                continue;
            }
            return LeaveReason::shell_disconnected;
        }
        if (!**item) return LeaveReason::shell_disconnected;
        Request request = std::move(***item);
        request_arrived->store(false);

        if (auto* load = std::get_if<proto::stt::LoadParams>(&request)) {
            auto ready = handle_load(state, *load, on_notice);
            if (ready) {
                writer->write(std::move(*ready));
            } else {
                writer->write(proto::stt::ErrorEvent{std::nullopt, ready.error().message});
            }
            long_mode = true;
        } else if (auto* transcribe = std::get_if<proto::stt::TranscribeParams>(&request)) {
            const std::uint64_t id = transcribe->id;
            auto cancel = std::make_shared<std::atomic<bool>>(false);
            {
                std::lock_guard lock(job->mutex);
                job->id = id;
                job->cancel = cancel;
            }
            RunControl run;
            run.cancel = cancel;
            run.progress = [writer, id](int pct) { writer->write(proto::stt::ProgressEvent{id, pct}); };
            run.partial = [writer, id](std::uint32_t chunk, std::uint32_t chunks, const std::string& text,
                                       int pct) {
                writer->write(proto::stt::PartialEvent{id, chunk, chunks, text, pct});
            };
            auto result = handle_transcribe(state, *transcribe, run, on_notice);
            {
                std::lock_guard lock(job->mutex);
                job->cancel.reset();
            }
            if (result) {
                had_result = true;
                writer->write(std::move(*result));
            } else {
                writer->write(proto::stt::ErrorEvent{id, result.error().message});
            }
            long_mode = false;
        } else if (auto* probe = std::get_if<proto::stt::ProbeParams>(&request)) {
            auto report = handle_probe(state, *probe, request_arrived);
            if (report) {
                writer->write(std::move(*report));
            } else {
                writer->write(proto::stt::ErrorEvent{std::nullopt, report.error().message});
            }
        } else if (std::holds_alternative<proto::stt::ByeParams>(request)) {
            writer->write(proto::stt::ByeEvent{"asked to leave"});
            return LeaveReason::asked_to_leave;
        }
        last = Clock::now();
    }
}

}  // namespace qv::stt
