// The microphone recorder: start picks the device, runs the capture on "wasapi-capture" and
// waits for its answer; a thread that does not answer in time is told to stop and let go.
// Stop sends the stop, joins the thread and finishes the recording; an exception that ended
// the thread fails the stop.

#include "qv-dictation/recorder.h"

#include "qv-base/channel.h"
#include "qv-base/format.h"
#include "qv-base/seconds_text.h"
#include "qv-base/log.h"
#include "qv-dictation/capture_file.h"
#include "qv-os/thread.h"

#include <exception>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::format;
using qv::base::Result;
using OpStatus = qv::base::Status;
using Clock = std::chrono::steady_clock;

namespace qv::dictation {

namespace {

constexpr const char* recorder_log_target = "qv_dictation::recorder";

// What the capture thread leaves for stop: its result, or nothing when it ended by an
// exception.
struct ThreadOutcome {
    std::optional<CaptureResult> result;
};

}  // namespace

struct MicRecorder::Capture {
    fs::path raw_path;
    fs::path wav_path;
    Clock::time_point started;
    qv::base::Sender<StopMessage> stop;
    std::thread thread;
    std::shared_ptr<ThreadOutcome> outcome;
    std::uint64_t limit_ms = 0;
};

std::string no_answer_message(std::chrono::milliseconds wait) {
    return format("the microphone did not answer within {} — Windows' audio service may be busy; try again",
                  qv::base::seconds_text(wait.count()));
}

MicRecorder::MicRecorder(RecorderOptions options)
    : host_(options.host ? std::move(options.host) : platform_audio_host()),
      ready_wait_(options.ready_wait),
      start_thread_(options.start_thread ? std::move(options.start_thread)
                                         : ThreadStarter(&qv::os::start_thread)) {}

MicRecorder::~MicRecorder() {
    // Never done by the dictation service; when it happens, dropping the stop sender
    // ends the capture, and the thread is waited for so that nothing outlives us.
    auto capture = capture_.lock();
    if (*capture && (*capture)->thread.joinable()) {
        (*capture)->stop = {};
        (*capture)->thread.join();
    }
}

OpStatus MicRecorder::start_capture(const fs::path& wav_path, std::optional<MicPreference> preference,
                                  std::uint32_t limit_secs) {
    auto capture = capture_.lock();
    if (capture.poisoned()) return fail("recorder lock poisoned");
    if (*capture) return fail("already recording");

    const fs::path raw_path = raw_capture_path(wav_path);
    std::error_code ignored;
    fs::remove(raw_path, ignored);

    MicChoice choice;
    if (preference) choice = pick_input_device(*preference, enumerate_input_devices(*host_));
    {
        auto stored = choice_.lock();
        *stored = choice;
    }

    auto [ready_tx, ready_rx] = qv::base::bounded_channel<OpStatus>(1);
    auto [stop_tx, stop_rx] = qv::base::bounded_channel<StopMessage>(1);
    // The thread's ends travel in here, so that they go when the thread's work is done.
    auto start = std::make_shared<CaptureStart>(
        CaptureStart{raw_path, choice.device_id, std::move(ready_tx), std::move(stop_rx), limit_secs});
    auto outcome = std::make_shared<ThreadOutcome>();
    auto thread = start_thread_("wasapi-capture", [host = host_, start, outcome] {
        // start_thread only logs an exception that escapes; stop must learn of it.
        try {
            outcome->result = run_capture_thread(*host, std::move(*start));
        } catch (const std::exception& e) {
            QV_LOG_ERROR(recorder_log_target, "the capture thread ended by an exception: {}", e.what());
        } catch (...) {
            QV_LOG_ERROR(recorder_log_target, "the capture thread ended by an exception of unknown type");
        }
    });
    start.reset();
    if (!thread) return fail(format("cannot start the capture thread: {}", thread.error().message));

    auto answer = ready_rx.recv_timeout(ready_wait_);
    if (answer && *answer) {
        *capture = std::make_unique<Capture>(Capture{raw_path, wav_path, Clock::now(), std::move(stop_tx),
                                                     std::move(*thread), std::move(outcome),
                                                     std::uint64_t{limit_secs} * 1000});
        return {};
    }
    if (answer) {
        // The thread ends right after answering.
        thread->join();
        return fail(answer->error());
    }
    // Nothing in time, or the thread ended without answering: it is let go, and finds
    // nobody listening if it answers later.
    (void)stop_tx.send(StopMessage{});
    thread->detach();
    return fail(no_answer_message(ready_wait_));
}

Result<Recording> MicRecorder::stop_capture() {
    std::unique_ptr<Capture> capture;
    {
        auto slot = capture_.lock();
        if (slot.poisoned()) return fail("recorder lock poisoned");
        if (!*slot) return fail("not recording");
        capture = std::move(*slot);
    }
    (void)capture->stop.send(StopMessage{});
    capture->thread.join();
    if (!capture->outcome->result) return fail("the capture thread panicked");

    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - capture->started);
    const CaptureResult& result = *capture->outcome->result;
    const bool ended_early = result.error.has_value() || result.cap_reached;
    return finish_recording("WASAPI", capture->raw_path, capture->wav_path,
                            static_cast<std::uint64_t>(elapsed.count()), ended_early, result.error,
                            capture->limit_ms);
}

MicChoice MicRecorder::capture_device() {
    // A poisoned choice lock is read all the same.
    auto choice = choice_.lock();
    return *choice;
}

std::vector<InputDevice> MicRecorder::list_input_devices() {
    return qv::dictation::list_input_devices(*host_);
}

std::shared_ptr<AudioSource> new_mic_recorder() {
    return std::make_shared<MicRecorder>();
}

std::shared_ptr<MicRecorder> new_mic_recorder(RecorderOptions options) {
    return std::make_shared<MicRecorder>(std::move(options));
}

}  // namespace qv::dictation
