// The speech helper client: a helper started per need on a socket "qv-stt-<pid>-<n>.sock" in
// the run folder, trusted only when the socket's peer is the child it started or a process of
// that child's (or when the system cannot name the peer); its lines read into events on
// "stt-events". A transcription that finds the helper gone first
// loads the last model again; a load that times out ends the helper.

#include "qv-dictation/stt_client.h"

#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-base/path_text.h"
#include "qv-base/utf.h"
#include "qv-dictation/speech_helper_paths.h"
#include "qv-dictation/stt_codec.h"
#include "qv-os/env.h"
#include "qv-os/files.h"
#include "qv-os/machine.h"
#include "qv-os/peer_check.h"
#include "qv-os/process_list.h"
#include "qv-os/socket.h"
#include "qv-os/thread.h"
#include "qv-proto/speech_socket.h"

#include <array>
#include <span>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace qv::dictation {

namespace {

constexpr const char* stt_client_log_target = "qv_dictation::stt_client";
constexpr const char* poisoned_text = "stt lock poisoned";

// Shared by all clients in the process. The socket name holds the process id and this number, so
// two clients, or two starts of one client, do not get the same name.
std::atomic<std::uint64_t> socket_counter{0};

// A path whose status cannot be read counts as no file.
bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec)) && !ec;
}

// Whole seconds of a window, as the time-out message shows them.
std::uint64_t whole_seconds(std::chrono::nanoseconds window) {
    // The cast cuts off the fraction: 1500 ms shows as 1, and anything under a second as 0.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(window).count());
}

// Ends a helper just started unless the start hands it on: the helper does not end with
// the app's handles, so a start that gives up after the spawn must not leave it running.
class EndUnlessHandedOn {
  public:
    // Keeps a pointer, so the child must outlive this object and must not be moved away while the
    // guard is still armed.
    explicit EndUnlessHandedOn(os::Child& child) : child_(&child) {}
    EndUnlessHandedOn(const EndUnlessHandedOn&) = delete;
    EndUnlessHandedOn& operator=(const EndUnlessHandedOn&) = delete;
    ~EndUnlessHandedOn() {
        if (child_) (void)child_->kill();
    }
    void hand_on() { child_ = nullptr; }

  private:
    os::Child* child_;
};

}  // namespace

// QV_STT_BIN is returned without a look at whether the file exists. Next come three places
// relative to the program's own folder, and last the bare name, also unchecked, so a missing
// helper shows up only when start_speech_helper spawns it.
fs::path find_speech_helper() {
    if (auto bin = os::env_path("QV_STT_BIN")) return *bin;
    auto self = os::program_path();
    if (self && self->has_parent_path()) {
        fs::path folder = self->parent_path();
        // The first one that is a regular file wins. For a program in /usr/bin the second
        // candidate is /usr/bin/../libexec/tolvane/qv-stt.
        for (const char* candidate : {"qv-stt", "../libexec/tolvane/qv-stt", "../lib/tolvane/qv-stt"}) {
#ifdef _WIN32
            fs::path path = folder / (std::string(candidate) + ".exe");
#else
            fs::path path = folder / candidate;
#endif
            if (is_file(path)) return path;
        }
    }
    return fs::path("qv-stt");
}

// The state of one started helper, owned by live_ and used under its lock. The stream here is for
// writing requests; the reader thread has a clone of its own and shares only the alive flag.
struct SpeechHelperClient::RunningHelper {
    os::Child process;
    os::LocalStream stream;
    base::Receiver<stt::Event> events;
    std::shared_ptr<std::atomic<bool>> alive;

    // Both the connection and the process must be up. A helper whose reader has ended counts as
    // gone even if its process lingers, and so does one whose state cannot be polled.
    bool runs() {
        if (!alive->load()) return false;
        auto polled = process.try_wait();
        return polled && !polled->has_value();
    }
    void end() {
        (void)process.kill();
        (void)process.wait();
    }
};

namespace {

// The body of the thread "stt-events": the helper's lines into events, until the
// connection ends or a line is not UTF-8.
void read_helper_events(os::LocalStream stream, base::Sender<stt::Event> events,
                        std::shared_ptr<std::atomic<bool>> alive,
                        std::shared_ptr<std::atomic<std::uint32_t>> live_pid, std::uint32_t pid) {
    std::array<char, 8192> buffer;
    // Bytes after the last line feed wait here, so a line split over two reads is put together
    // before it is parsed.
    std::string pending;
    bool reading = true;
    // False means the line is not UTF-8 and ends the reading. A line that is UTF-8 but no known
    // event is skipped, and reading goes on.
    auto take_line = [&](std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (base::first_invalid_utf8(line) != line.size()) return false;
        if (auto event = deserialize_event(line)) events.send(std::move(*event));
        return true;
    };
    while (reading) {
        auto n = stream.read(std::span<char>(buffer));
        // An error and the end of the stream are treated alike: both end the connection.
        if (!n || *n == 0) break;
        pending.append(buffer.data(), *n);
        std::size_t start = 0;
        // Takes each full line in the buffer. With "a\nb\nc" it hands on "a" and "b", start ends
        // at 4, and the erase below leaves "c" for the next read.
        for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
            if (!take_line(pending.substr(start, nl - start))) {
                reading = false;
                break;
            }
        }
        pending.erase(0, start);
        if (!reading) pending.clear();
    }
    // A last line without its line feed still counts when the connection ended, but not after a
    // line that was not UTF-8.
    if (reading && !pending.empty()) take_line(std::move(pending));
    stream.close();
    // Goes before the pid is cleared: start_speech_helper stores the pid and then looks at this
    // flag, so one of the two sides notices a helper that ended in between.
    alive->store(false);
    std::uint32_t expected = pid;
    // Clears the pid only if it is still this helper's. A newer helper may have stored its own by
    // now, and that one must stay.
    live_pid->compare_exchange_strong(expected, 0);
    // Wakes a caller in wait_for at once with "stopped" instead of letting it sit out its window.
    // It comes last, so whoever sees it finds the flag already down.
    events.send(stt::ByeEvent{"the connection closed"});
}

}  // namespace

SpeechHelperClient::SpeechHelperClient(SpeechClientConfig config, SpeechClientTimes times)
    : times_(std::move(times)),
      config_(std::move(config)),
      live_pid_(std::make_shared<std::atomic<std::uint32_t>>(0)) {
    // The sockets of helpers that ended with an earlier run of the program (one that was
    // killed) go before this run adds its own.
    fs::path runtime_dir = config_.lock()->runtime_dir;
    for (const fs::path& stale : remove_stale_helper_sockets(runtime_dir))
        QV_LOG_INFO(stt_client_log_target, "removed {}, which a speech helper of an ended run left",
                    base::path_text(stale));
}

// Stops the helper the polite way; after an explicit stop_speech_helper this does nothing more.
SpeechHelperClient::~SpeechHelperClient() {
    stop_speech_helper();
}

// Has a mutex of its own, so it can be read while a start holds live_. The path is that of the
// last attempt, even one that failed.
fs::path SpeechHelperClient::last_socket_path() const {
    std::lock_guard lock(socket_path_mutex_);
    return last_socket_;
}

// Holds live_ from the first check to the end, so two callers cannot start two helpers: the second
// waits, then finds the first one running. Other methods that lock live_, such as kill, wait as
// well, for up to the connect and hello windows together.
base::Status SpeechHelperClient::start_speech_helper() {
    auto live = live_.lock();
    if (live.poisoned()) return base::fail(poisoned_text);
    if (*live && (*live)->runs()) return {};
    // A helper that lost its connection may still have a process, so it is ended before a new one
    // takes its place.
    if (*live) {
        (*live)->end();
        live->reset();
    }
    SpeechClientConfig config;
    {
        // Works on a copy, so the settings are not locked during the slow start. A later
        // apply_settings reaches the next helper, not this one.
        auto guard = config_.lock();
        if (guard.poisoned()) return base::fail(poisoned_text);
        config = *guard;
    }
    if (auto made = os::create_private_dir(config.runtime_dir); !made)
        return base::fail(base::format("{}: {}", base::path_text(config.runtime_dir), made.error().message));
    // Each attempt uses up a number, even a failed one, so a retry cannot connect to the socket of
    // the attempt before it.
    std::uint64_t number = socket_counter.fetch_add(1);
    fs::path socket =
        config.runtime_dir / proto::stt::helper_socket_name(os::current_process_id(), number);
    {
        std::lock_guard lock(socket_path_mutex_);
        last_socket_ = socket;
    }

    os::Command command;
    command.program = config.program;
    command.args = {"serve", "--socket", base::path_text(socket), "--idle-secs",
                    std::to_string(config.idle_secs)};
    command.env_remove = config.env.remove;
    command.env_set = config.env.set;
    // Requests and events go over the socket, so standard input and output are not needed. Errors
    // go to the log file when one is set.
    command.std_in = os::Stdio::null();
    command.std_out = os::Stdio::null();
    command.std_err = config.log_path ? os::Stdio::append_or_null(*config.log_path) : os::Stdio::null();
    command.no_window = true;
    auto spawned = os::spawn(command);
    if (!spawned)
        return base::fail(base::format("cannot start the speech helper {}: {}",
                                       base::path_text(config.program), spawned.error().message));
    os::Child child = std::move(*spawned);
    // Declared after child, so it is destroyed first, while child still exists. Each failing
    // return from here to hand_on ends the helper.
    EndUnlessHandedOn end_on_failure(child);

    auto deadline = Clock::now() + times_.connect_window;
    std::optional<os::LocalStream> stream;
    // The helper needs time before it listens, so a refused connection is expected at first. At
    // least one attempt is made, even with a window of zero.
    for (;;) {
        auto connected = os::LocalStream::connect(socket);
        if (connected) {
            stream = std::move(*connected);
            break;
        }
        // Looked at before the deadline, so a helper that dies at once is reported with its exit
        // status instead of after the full window.
        auto polled = child.try_wait();
        if (polled && polled->has_value())
            return base::fail(
                base::format("the speech helper exited at once ({}); is the installation complete?",
                             (*polled)->to_string()));
        if (Clock::now() < deadline) {
            std::this_thread::sleep_for(times_.connect_poll);
            continue;
        }
        return base::fail(base::format("the speech helper never listened on {}: {}", base::path_text(socket),
                                       connected.error().error.message));
    }

    // Only the child we started may answer on the socket we named, or a process it started
    // (the helper behind a wrapper script named by QV_STT_BIN).
    const std::uint32_t started = child.pid();
    // A peer_lookup set in the times replaces the stream's own answer about who is at the other
    // end.
    os::PeerCheck peer = os::check_peer(times_.peer_lookup ? times_.peer_lookup(*stream) : stream->peer_pid(),
                                        [started](std::uint32_t pid) { return os::descends_from(pid, started); });
    switch (peer.outcome) {
        case os::PeerCheck::Outcome::ours:
            break;
        case os::PeerCheck::Outcome::unchecked:
            QV_LOG_INFO(stt_client_log_target,
                        "this system cannot tell which process holds the speech helper's socket ({}): it is "
                        "used without that check",
                        peer.error.message);
            break;
        case os::PeerCheck::Outcome::stranger:
            return base::fail(base::format("the speech helper's socket belongs to process {}, not to the helper {}",
                                           peer.pid, started));
        // Unlike the unchecked case, this one ends the start, and the guard then kills the child.
        case os::PeerCheck::Outcome::unknown:
            return base::fail(peer.error.message);
    }

    // Set to true before the thread exists. Setting it later could overwrite the false of a reader
    // that ended early.
    auto alive = std::make_shared<std::atomic<bool>>(true);
    auto [sender, receiver] = base::unbounded_channel<stt::Event>();
    // The reader blocks in its own handle while send_request writes through the other one.
    auto second = stream->try_clone();
    if (!second) return base::fail(second.error().message);
    auto reader_stream = std::make_shared<os::LocalStream>(std::move(*second));
    auto thread =
        os::start_thread("stt-events", [reader_stream, sender, alive, live_pid = live_pid_, started]() mutable {
            read_helper_events(std::move(*reader_stream), std::move(sender), alive, live_pid, started);
        });
    if (!thread) return base::fail(thread.error().message);
    // Nothing joins the thread: it ends with the connection. What it uses is its own or held by
    // shared pointers, so it may outlive this client.
    thread->detach();
    // Leaves the reader with the only sender, so the wait below learns of a reader that is gone
    // instead of running to its time-out.
    sender = {};

    // The hello must be the very first event. Any other, including the reader's own Bye when the
    // connection closes, fails the start and is rendered into the message.
    auto first = receiver.recv_timeout(times_.hello_window);
    if (!first || !std::holds_alternative<stt::HelloEvent>(*first)) {
        std::string what = first ? render_event(*first)
                                 : (first.error() == base::RecvError::timeout ? std::string("Timeout")
                                                                              : std::string("Disconnected"));
        return base::fail(base::format("the speech helper did not say hello ({})", what));
    }
    const auto& hello = std::get<stt::HelloEvent>(*first);
    // Only the same protocol number will do; a higher one is refused just like a lower one.
    if (hello.protocol != stt::speech_protocol) {
        return base::fail(base::format("the speech helper speaks protocol {}, this app speaks {}",
                                       hello.protocol, stt::speech_protocol));
    }
    // Must come before child is moved from, since the guard points at that variable. From here on
    // live_ owns the process.
    end_on_failure.hand_on();
    *live = std::make_unique<RunningHelper>(
        RunningHelper{std::move(child), std::move(*stream), std::move(receiver), std::move(alive)});
    // Stored only now, so is_running does not report a helper that has yet to say hello.
    live_pid_->store(started);
    // A reader that ended before the store leaves the pid to be cleared here.
    if (!(*live)->alive->load()) live_pid_->store(0);
    return {};
}

// Does not start a helper; without one it fails. The line is written under the live_ lock, so
// requests from two threads cannot mix. A caller that wants the answer gets the receiver of the
// very helper that took the request.
base::Status SpeechHelperClient::send_request(const stt::Request& request,
                                              base::Receiver<stt::Event>* events) {
    auto live = live_.lock();
    if (live.poisoned()) return base::fail(poisoned_text);
    if (!*live) return base::fail("the speech helper is not running");
    std::string buffer;
    buffer.reserve(128);
    serialize_request(request, buffer);
    buffer += '\n';
    if (auto written = (*live)->stream.write_all(buffer); !written)
        return base::fail(base::format("the speech helper is gone: {}", written.error().message));
    if (events) *events = (*live)->events;
    return {};
}

// Waits for the answer to one request and handles what arrives before it. The window limits the
// silence, not the whole wait: with 30 s and a progress event every 10 s, the wait goes on until
// the answer comes.
base::Result<stt::Event> SpeechHelperClient::wait_for(const base::Receiver<stt::Event>& events,
                                                      std::chrono::nanoseconds window, bool for_load,
                                                      std::uint64_t id, TranscribeSink* sink) {
    auto deadline = base::detail::deadline_after(window);
    for (;;) {
        auto next = events.recv_deadline(deadline);
        // request knows a time-out by the opening words of this message, so the two texts must
        // change together.
        if (!next)
            return base::fail(
                base::format("the speech helper did not answer in {} s", whole_seconds(window)));
        stt::Event& event = *next;
        if (auto* progress = std::get_if<stt::ProgressEvent>(&event)) {
            deadline = base::detail::deadline_after(window);
            if (sink) sink->progress(progress->pct);
        } else if (auto* partial = std::get_if<stt::PartialEvent>(&event)) {
            deadline = base::detail::deadline_after(window);
            if (sink) sink->partial(partial->text, partial->chunk, partial->chunks, partial->pct);
        } else if (auto* notice = std::get_if<stt::NoticeEvent>(&event)) {
            // Kept for take_notices. A notice is no sign of progress, so it does not extend the
            // deadline.
            auto notices = notices_.lock();
            if (!notices.poisoned()) notices->push_back(std::move(notice->message));
        } else if (auto* bye = std::get_if<stt::ByeEvent>(&event)) {
            return base::fail(base::format("the speech helper stopped ({})", bye->reason));
        } else if (auto* error = std::get_if<stt::ErrorEvent>(&event)) {
            // While loading, any error ends the wait. A transcription ends only on an error with
            // its own id, and other errors are passed over.
            if (for_load || (error->id && *error->id == id)) return base::fail(std::move(error->message));
        } else if (for_load && std::holds_alternative<stt::Ready>(event)) {
            return std::move(event);
        } else if (!for_load) {
            // A result with another id is dropped: a caller waiting for 7 ignores a late 6 whose
            // own wait had already timed out.
            auto* result = std::get_if<stt::TranscribeResult>(&event);
            if (result && result->id == id) return std::move(event);
        }
    }
}

base::Result<stt::Ready> SpeechHelperClient::request(stt::LoadParams params) {
    {
        // Remembered before the helper is even started, so restart_and_send can repeat a load that
        // failed.
        auto last = last_load_.lock();
        if (!last.poisoned()) *last = params;
    }
    if (auto started = start_speech_helper(); !started) return base::fail(started.error());
    base::Receiver<stt::Event> events;
    if (auto sent = send_request(stt::Request(std::move(params)), &events); !sent)
        return base::fail(sent.error());
    if (times_.after_load_send) times_.after_load_send();
    auto answer = wait_for(events, times_.load_window, true, 0, nullptr);
    if (!answer) {
        // After a time-out the helper may still be busy with the load, so it is ended and the next
        // request starts a fresh one. A helper that answered with an error is left running.
        if (answer.error().message.starts_with("the speech helper did not answer")) kill();
        return base::fail(answer.error());
    }
    return std::get<stt::Ready>(std::move(*answer));
}

base::Result<stt::Ready> SpeechHelperClient::restart_and_send(const std::string& reason) {
    std::optional<stt::LoadParams> params;
    {
        // The inner block gives the lock back before request is called, which takes the same one.
        auto last = last_load_.lock();
        if (!last.poisoned()) params = *last;
    }
    // The reason opens the message, as in "the speech helper had left, and there is no model to
    // load again".
    if (!params) return base::fail(base::format("{}, and there is no model to load again", reason));
    QV_LOG_INFO(stt_client_log_target, "{}: loading {} again", reason, params->model_id);
    return request(std::move(*params));
}

// A missing helper is replaced at two points: before sending, when no pid is known, and once more
// when the write fails. A failure after that, during the wait, goes back to the caller without
// another try.
base::Result<stt::TranscribeResult> SpeechHelperClient::transcribe(stt::TranscribeParams params,
                                                                   std::chrono::nanoseconds limit,
                                                                   TranscribeSink& sink) {
    const char* left = "the speech helper had left";
    if (!is_running()) {
        if (auto ready = restart_and_send(left); !ready) return base::fail(ready.error());
    }
    std::uint64_t id = params.id;
    // Made from a copy and kept, because the same request may have to be sent twice.
    stt::Request request(params);
    base::Receiver<stt::Event> events;
    if (auto sent = send_request(request, &events); !sent) {
        QV_LOG_WARN(stt_client_log_target, "{}; starting the speech helper again", sent.error().message);
        if (auto ready = restart_and_send(left); !ready) return base::fail(ready.error());
        // The second send also replaces events, so the wait below listens to the new helper and
        // not to the one that left.
        if (auto again = send_request(request, &events); !again) return base::fail(again.error());
    }
    auto answer = wait_for(events, limit, false, id, &sink);
    if (!answer) return base::fail(answer.error());
    return std::get<stt::TranscribeResult>(std::move(*answer));
}

// Ends the helper without a goodbye and returns once its process is gone. The next request starts
// a new one.
void SpeechHelperClient::kill() {
    auto live = live_.lock();
    if (live.poisoned()) return;
    live_pid_->store(0);
    if (!*live) return;
    (*live)->end();
    live->reset();
}

// Hands out the notices and leaves the list empty, so each is given once.
std::vector<std::string> SpeechHelperClient::take_notices() {
    auto notices = notices_.lock();
    if (notices.poisoned()) return {};
    return std::exchange(*notices, {});
}

// Does not start a helper for the sake of a ping, and a failed write is ignored.
void SpeechHelperClient::ping() {
    if (is_running()) (void)send_request(stt::Request(stt::PingParams{}));
}

// Reads the pid without the live_ lock, so it does not block while another thread is starting a
// helper; during a first start it gives nullopt.
std::optional<std::uint32_t> SpeechHelperClient::is_running() {
    std::uint32_t pid = live_pid_->load();
    if (pid == 0) return std::nullopt;
    return pid;
}

// Only the stored value changes. A running helper keeps the --idle-secs it was started with.
void SpeechHelperClient::apply_settings(const config::Settings& settings) {
    auto config = config_.lock();
    if (!config.poisoned()) config->idle_secs = settings.stt.idle_secs;
}

void SpeechHelperClient::stop_speech_helper() {
    if (stopped_) return;
    // Set before the work, so a second call returns at once. The goodbye is sent before live_ is
    // locked here, because send_request locks it too.
    stopped_ = true;
    (void)send_request(stt::Request(stt::ByeParams{}));
    auto live = live_.lock();
    if (live.poisoned() || !*live) return;
    std::unique_ptr<RunningHelper> helper = std::move(*live);
    live_pid_->store(0);
    // The helper has stop_window to leave by itself after the goodbye; then it is killed. A failed
    // poll counts as still running, so the deadline settles that case too.
    auto deadline = Clock::now() + times_.stop_window;
    for (;;) {
        if (Clock::now() >= deadline) {
            helper->end();
            break;
        }
        auto polled = helper->process.try_wait();
        if (polled && polled->has_value()) break;
        std::this_thread::sleep_for(times_.stop_poll);
    }
}

}  // namespace qv::dictation
