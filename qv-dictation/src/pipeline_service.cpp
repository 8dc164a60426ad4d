// The service's frame: its making, the phase summary, the settings copy, and the audio source
// behind one gate, so that a start and a stop never overlap and a reset stops only a capture
// older than itself; a stop that hangs is left behind at its limit. Also the timing rules: the recording limit and its warning lead (saturating
// on absurd minute lengths), the ping interval, and the transcription's time limit.

#include "pipeline_internal.h"

#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-base/seconds_text.h"
#include "qv-dictation/history_updates.h"
#include "qv-dictation/paste_windows.h"
#include "qv-os/thread.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace qv::dictation {

std::string_view service_phase_name(ServicePhase phase) {
    switch (phase) {
        case ServicePhase::Idle:
            return "Idle";
        case ServicePhase::Starting:
            return "Starting";
        case ServicePhase::Recording:
            return "Recording";
        case ServicePhase::Busy:
            return "Busy";
    }
    return "Idle";
}

// The spawner used when the rig brings none. It passes on the result of os::start_thread, so a
// thread that cannot start reaches the caller of spawn as an error value.
ThreadSpawner system_thread_spawner() {
    return [](std::string name, std::function<void()> body) {
        return os::start_thread(std::move(name), std::move(body));
    };
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Pairs a thread with the slot it leaves its result in. Both sides share the slot, so it outlives
// whichever of them ends first.
LoadThread::LoadThread(std::thread thread,
                       std::shared_ptr<base::PoisonMutex<std::optional<base::Result<stt::Ready>>>> slot)
    : thread_(std::move(thread)), slot_(std::move(slot)) {}

LoadThread& LoadThread::operator=(LoadThread&& other) noexcept {
    // Assigning over a std::thread that is still joinable ends the process, so the load held until
    // now is let go first.
    if (thread_.joinable()) thread_.detach();
    thread_ = std::move(other.thread_);
    slot_ = std::move(other.slot_);
    return *this;
}

// Detaches instead of joining: dropping a load never waits for the model. The thread still writes
// into the slot, which its own shared pointer keeps alive.
LoadThread::~LoadThread() {
    if (thread_.joinable()) thread_.detach();
}

// Waits without a time limit, then returns a copy of the slot's content. The result is empty when
// there is no slot or the thread stored nothing. A second call finds nothing to join and reads the
// same slot again.
std::optional<base::Result<stt::Ready>> LoadThread::join() {
    if (thread_.joinable()) thread_.join();
    if (!slot_) return std::nullopt;
    auto guard = slot_->lock();
    return *guard;
}

DictationServiceRef new_dictation(config::Settings settings, config::Dirs dirs,
                                  std::shared_ptr<AudioSource> source, std::shared_ptr<SoundCues> cues,
                                  std::shared_ptr<SpeechEngine> engine,
                                  std::shared_ptr<TextDeliverer> deliverer,
                                  std::shared_ptr<DictationHooks> hooks, HistoryStore history,
                                  MachineFacts facts, DictationRig rig) {
    // Must come before the construction below, which moves both the history and the hooks away.
    watch_history(history, hooks);
    // The service has to be owned by a shared pointer, because start_recording and
    // build_status_json hand shared_from_this() to their threads.
    return std::make_shared<DictationService>(std::move(settings), std::move(dirs), std::move(source),
                                              std::move(cues), std::move(engine), std::move(deliverer),
                                              std::move(hooks), std::move(history), facts, std::move(rig));
}

DictationService::DictationService(config::Settings settings, config::Dirs dirs,
                                   std::shared_ptr<AudioSource> source, std::shared_ptr<SoundCues> cues,
                                   std::shared_ptr<SpeechEngine> engine,
                                   std::shared_ptr<TextDeliverer> deliverer,
                                   std::shared_ptr<DictationHooks> hooks, HistoryStore history,
                                   MachineFacts facts, DictationRig rig)
    : dirs_(std::move(dirs)),
      facts_(facts),
      hooks_(std::move(hooks)),
      source_(std::move(source)),
      cues_(std::move(cues)),
      engine_(std::move(engine)),
      deliverer_(std::move(deliverer)),
      history_(std::move(history)),
      settings_(std::move(settings)),
      spawner_(rig.spawner ? std::move(rig.spawner) : system_thread_spawner()),
      windows_(rig.windows ? std::move(rig.windows) : foreground_windows()),
      registry_(rig.registry ? rig.registry : &download_registry()),
      stop_limit_(rig.stop_limit) {}

void DictationService::set_minute_length(std::chrono::nanoseconds length) {
    // The cast drops fractions, so 500 microseconds become 0 and are raised to 1. The value must
    // not be zero, as stop_capture divides by it.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(length).count();
    minute_ms_ = ms < 1 ? 1 : static_cast<std::uint64_t>(ms);
}

PhaseSummary DictationService::dictation_phase() {
    auto state = state_.lock();
    // A poisoned state reads as idle here; start_recording makes its own check and refuses with an
    // error.
    if (state.poisoned()) return PhaseSummary::idle;
    switch (state->phase) {
        case ServicePhase::Idle:
            return PhaseSummary::idle;
        case ServicePhase::Starting:
        // Starting counts as recording, so a toggle during a slow start goes to stop_recording and
        // not to a second start.
        case ServicePhase::Recording:
            return PhaseSummary::recording;
        case ServicePhase::Busy:
            return PhaseSummary::busy;
    }
    return PhaseSummary::idle;
}

base::Status DictationService::toggle_recording(DictationTarget target) {
    // The state lock is free again once the phase is read, so the phase may change before the next
    // call. start_recording therefore checks it anew under the lock.
    if (dictation_phase() == PhaseSummary::recording) {
        auto stopped = stop_recording();
        if (!stopped) return base::fail(std::move(stopped.error()));
        return {};
    }
    return start_recording(target);
}

void DictationService::apply_dictation_settings(config::Settings settings) {
    // The engine gets the settings before they are moved into the guard, and outside the settings
    // lock, so a slow engine does not hold up settings_snapshot.
    engine_->apply_settings(settings);
    auto guard = settings_.lock();
    *guard = std::move(settings);
}

config::Settings DictationService::settings_snapshot() {
    // Returns a copy, so a caller can work through one consistent set while
    // apply_dictation_settings replaces the original.
    auto guard = settings_.lock();
    return *guard;
}

ModelLocations DictationService::model_locations() {
    auto guard = settings_.lock();
    return new_model_locations(config::models_dir(dirs_), guard->models.extra_dirs);
}

std::optional<stt::Ready> DictationService::read_last_ready() {
    auto state = state_.lock();
    if (state.poisoned()) return std::nullopt;
    return state->last_ready;
}

// Tells whether a reset has moved the service on since the caller noted its generation. A poisoned
// state counts as superseded, so start_source opens no microphone for it.
bool DictationService::is_superseded(std::uint64_t generation) {
    auto state = state_.lock();
    return state.poisoned() || state->generation != generation;
}

// Has three outcomes: the capture's number, an empty optional when a reset overtook this start, or
// an error when the source itself failed.
base::Result<std::optional<std::uint64_t>> DictationService::start_source(
    const std::filesystem::path& wav_path, std::optional<MicPreference> preference, std::uint32_t limit_secs,
    std::uint64_t generation) {
    std::unique_lock lock(source_mutex_);
    // The mutex is released during the slow source calls, so source_call_ is the real gate: while
    // it is set, no other start or stop may go ahead.
    source_free_.wait(lock, [&] { return !source_call_; });
    // Asked only after the wait, since a reset may have come in while another call held the gate.
    if (is_superseded(generation)) return std::optional<std::uint64_t>();
    // A recovery reset that recording; its worker, if it has one, finds it stopped.
    if (capture_) (void)stop_capture(lock);

    // Set before unlocking, so that stop_source_before can get the mutex and see at once that a
    // start is under way.
    source_call_ = SourceCall::start;
    lock.unlock();
    base::Status started = source_->start(wav_path, std::move(preference), limit_secs);
    lock.lock();
    // The gate opens before the result is looked at, so a failed start does not leave others
    // waiting. All waiters are woken because they wait for different conditions.
    source_call_.reset();
    source_free_.notify_all();
    if (!started) return base::fail(std::move(started.error()));
    // Only a start that succeeded makes a capture. Its number is new each time, so a late stop
    // cannot hit a later capture.
    capture_ = Capture{++captures_, generation, std::chrono::steady_clock::now()};
    return std::optional<std::uint64_t>(capture_->number);
}

// Needs the lock held, a capture present and no source call running. It gives up the lock during
// the stop and holds it again on return.
base::Result<Recording> DictationService::stop_capture(std::unique_lock<std::mutex>& lock) {
    // The stop limit, and more for each minute recorded, whose audio the stop writes out.
    const auto recorded = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - capture_->started);
    // Counts whole minutes: with 60000 ms a minute, 150 s recorded give 2 and 59 s give 0. A
    // negative count is raised to 0 first, as the unsigned cast would make it huge.
    const auto minutes = static_cast<std::uint64_t>(std::max<std::int64_t>(recorded.count(), 0)) / minute_ms_;
    const std::chrono::milliseconds limit =
        stop_limit_ + source_stop_per_minute * static_cast<std::int64_t>(minutes);
    // Cleared before unlocking, so a second stop with the same number finds no capture and does
    // not stop the source twice.
    capture_.reset();
    source_call_ = SourceCall::stop;
    lock.unlock();
    base::Result<Recording> stopped = stop_within_limit(limit);
    lock.lock();
    source_call_.reset();
    source_free_.notify_all();
    return stopped;
}

namespace {

// The answer of a stop, shared by the thread that stops and the one that waits, so that a
// stop left behind writes into nothing that was freed.
struct StopAnswer {
    std::mutex mutex;
    std::condition_variable done;
    // Empty until the stop has returned; the waiting side tests this and not the wake-up alone.
    std::optional<base::Result<Recording>> recording;
};

}  // namespace

base::Result<Recording> DictationService::stop_within_limit(std::chrono::milliseconds limit) {
    auto answer = std::make_shared<StopAnswer>();
    // The thread holds the source and the answer itself, never the service.
    auto thread = spawn("audio-stop", [answer, source = source_] {
        // Runs without the answer's mutex. Were it held here, the waiting side could not get it
        // back to give up at the limit.
        base::Result<Recording> stopped = source->stop();
        std::lock_guard guard(answer->mutex);
        answer->recording = std::move(stopped);
        answer->done.notify_all();
    });
    // Without a thread of its own the stop is waited for here, however long it takes.
    if (!thread) return source_->stop();
    // A join cannot be given a time limit, so the thread is detached and its result comes through
    // the shared answer.
    thread->detach();
    std::unique_lock lock(answer->mutex);
    // The condition also covers a stop that finished before this wait began, and wake-ups without
    // cause.
    if (answer->done.wait_for(lock, limit, [&] { return answer->recording.has_value(); }))
        return std::move(*answer->recording);
    const std::string limit_text = base::seconds_text(limit.count());
    QV_LOG_WARN(pipeline_log_target,
                "the audio source did not stop within {}: its capture is left behind, and the next recording "
                "starts without waiting for it",
                limit_text);
    return base::fail(base::format(
        "the microphone did not stop within {} — its audio driver may be stuck; the next dictation starts "
        "without it",
        limit_text));
}

base::Result<Recording> DictationService::stop_source(std::uint64_t capture) {
    std::unique_lock lock(source_mutex_);
    source_free_.wait(lock, [&] { return !source_call_; });
    // If a reset ended capture 3 and capture 4 is running, a late stop for 3 fails here and leaves
    // 4 alone.
    if (!capture_ || capture_->number != capture) return base::fail("the recording was ended by a reset");
    return stop_capture(lock);
}

void DictationService::stop_source_before(std::uint64_t generation) {
    std::unique_lock lock(source_mutex_);
    // Waits for a stop only. A start under way is left to its own caller: start_recording compares
    // the generation afterwards and stops the capture itself.
    source_free_.wait(lock, [&] { return source_call_ != SourceCall::stop; });
    if (source_call_ == SourceCall::start) return;
    // For generation 5, a capture of generation 4 is stopped, while one of generation 5 or later
    // goes on.
    if (!capture_ || capture_->generation >= generation) return;
    (void)stop_capture(lock);
}

base::Result<std::thread> DictationService::spawn(std::string name, std::function<void()> body) {
    return spawner_(std::move(name), std::move(body));
}

void DictationService::poison_dictation_lock() {
    try {
        // The guard is destroyed while the exception unwinds, which leaves the lock poisoned. The
        // exception itself ends in the catch below.
        auto state = state_.lock();
        throw std::runtime_error("poisoned on purpose");
    } catch (const std::runtime_error&) {
    }
}

RecordingLimits recording_limits(std::uint64_t minute_ms, std::uint32_t max_minutes) {
    // A setting of 0 minutes counts as 1, which also keeps the division below from dividing by
    // zero.
    std::uint64_t minutes = std::max<std::uint32_t>(max_minutes, 1);
    // Saturates instead of overflowing for an absurd minute length.
    std::uint64_t limit_ms = minute_ms > std::numeric_limits<std::uint64_t>::max() / minutes
                                 ? std::numeric_limits<std::uint64_t>::max() / 2
                                 : minute_ms * minutes;
    // The lead is five minutes, but at most a quarter of the limit. With real minutes, a 10-minute
    // limit warns 150 s ahead and a 30-minute limit 300 s ahead.
    std::uint64_t lead_ms = std::min(
        limit_ms / 4, minute_ms > std::numeric_limits<std::uint64_t>::max() / 5 ? limit_ms : minute_ms * 5);
    std::uint64_t secs = limit_ms / 1000;
    std::uint64_t base_secs = secs > std::numeric_limits<std::uint32_t>::max() ? 2147483647u : secs;
    // The source is given 60 s more than the limit, so that recording-guard comes first: 10
    // minutes make 660 s. The sum is capped to fit 32 bits.
    std::uint64_t source = std::min<std::uint64_t>(base_secs + 60, std::numeric_limits<std::uint32_t>::max());
    // The millisecond count is signed, so a larger unsigned value would turn negative in the cast.
    auto clamp = [](std::uint64_t ms) {
        return std::chrono::milliseconds(static_cast<std::int64_t>(
            std::min<std::uint64_t>(ms, std::numeric_limits<std::int64_t>::max() / 2)));
    };
    return {clamp(limit_ms), clamp(lead_ms), static_cast<std::uint32_t>(source)};
}

std::chrono::seconds ping_interval(std::uint64_t idle_secs) {
    // A third of 2 or less would be 0 and make the guard ping on each pass. Otherwise 30 s idle
    // give 10, and 90 s or more give 30.
    if (idle_secs <= 2) return std::chrono::seconds(1);
    return std::chrono::seconds(std::min<std::uint64_t>(idle_secs / 3, 30));
}

std::chrono::seconds transcribe_time_limit(std::uint64_t seconds) {
    // Three times the audio's length, between 300 and 1800 s: 60 s of audio get 300, 200 s get
    // 600. The length is capped before multiplying, so the product cannot overflow.
    return std::chrono::seconds(std::max<std::uint64_t>(300, 3 * std::min<std::uint64_t>(seconds, 600)));
}

}  // namespace qv::dictation
