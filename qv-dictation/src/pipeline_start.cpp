// A dictation's start: a missing model fetched or its failure named, the window in front kept
// for the paste, the history entry made and the capture started, the model loaded on
// "stt-load" meanwhile, then "recording-guard" pings the helper, warns before the limit and
// stops the recording at it. A reset that comes in between wins at each step.

#include "pipeline_internal.h"

#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-base/path_text.h"
#include "qv-base/unicode.h"
#include "qv-dictation/history_updates.h"
#include "qv-dictation/speech_status.h"

#include <mutex>
#include <thread>

namespace qv::dictation {

using base::fail;
using base::format;

namespace {

constexpr const char* reset_while_starting = "the dictation was reset while it was starting";

using LoadSlot = base::PoisonMutex<std::optional<base::Result<stt::Ready>>>;

// The monotonic instant of the run's first recording start: the start instant of the
// first call, set once.
std::chrono::steady_clock::time_point dictation_origin(std::chrono::steady_clock::time_point start) {
    // A local static is set once, even when two threads arrive together; later calls ignore their
    // argument and get the first instant back.
    static const std::chrono::steady_clock::time_point origin = start;
    return origin;
}

// Guards the window below. Both live outside the service, so the value is that of the latest start
// in the whole process that got as far as reading it.
std::mutex window_mutex;
std::optional<std::uintptr_t> window_in_front_at_start;

// Runs on its own thread until the recording it was made for ends or reaches the limit. It holds
// the service by shared pointer, so the service stays alive that long.
void watch_recording_limit(DictationServiceRef service, std::string entry_id, std::chrono::seconds ping_every,
                           std::chrono::steady_clock::time_point begin, RecordingLimits limits,
                           std::uint32_t minutes) {
    using clock = std::chrono::steady_clock;
    clock::time_point last_ping = clock::now();
    bool warned = false;
    for (;;) {
        // The poll sets the precision: the limit is noticed about 100 ms late at worst, and the
        // thread outlives a stopped recording by about as long.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        {
            auto state = service->state().lock();
            // The phase alone is not enough, because a new recording may have begun during the
            // sleep; the entry id tells them apart. The lock ends with this block, so the ping,
            // the hook and the stop run without it.
            if (state.poisoned() || state->phase != ServicePhase::Recording || !state->active ||
                state->active->entry_id != entry_id)
                return;
        }
        if (clock::now() - last_ping >= ping_every) {
            service->engine().ping();
            last_ping = clock::now();
        }
        auto elapsed = clock::now() - begin;
        // With a limit of 600 s and a lead of 150 s this comes true at 450 s. The flag keeps the
        // warning to one per recording.
        if (!warned && elapsed + limits.warning_lead >= limits.limit) {
            // A late wake-up may find the limit already passed; zero keeps a negative rest from
            // becoming a huge unsigned number in the event.
            auto left = elapsed >= limits.limit ? clock::duration::zero() : limits.limit - elapsed;
            auto left_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            QV_LOG_WARN(pipeline_log_target, "this recording stops in {} s, at its limit",
                        std::chrono::duration<double>(left).count());
            // The rest is split into whole seconds and nanoseconds: 149.9 s become 149 and
            // 900000000.
            service->hooks().notify(event::LimitWarning{static_cast<std::uint64_t>(left_ns / 1000000000),
                                                        static_cast<std::uint32_t>(left_ns % 1000000000),
                                                        minutes});
            warned = true;
        }
        if (elapsed < limits.limit) continue;
        QV_LOG_WARN(pipeline_log_target,
                    "this recording reached its {}-minute limit: stopping and transcribing it", minutes);
        // The recording may have ended since the check above, as the state lock was released. A
        // failed stop is therefore only logged.
        auto stopped = service->stop_recording(std::make_pair(entry_id, minutes));
        if (!stopped) QV_LOG_INFO(pipeline_log_target, "stopping at the limit: {}", stopped.error().message);
        return;
    }
}

}  // namespace

std::optional<std::uintptr_t> dictation_window() {
    // The copy is made under the lock, since a start on another thread may be writing. It is empty
    // before the first start and when no window was found.
    std::lock_guard guard(window_mutex);
    return window_in_front_at_start;
}

// The common way out of a failed start: puts the phase back to Idle, tells the hooks and returns
// the message as the error.
base::Status DictationService::fail_start(std::string message, std::uint64_t generation) {
    bool reset = false;
    {
        auto state = state_.lock();
        // After a recovery the phase is the recovery's, or already a newer start's.
        reset = state->generation != generation;
        if (!reset && !state.poisoned()) state->phase = ServicePhase::Idle;
    }
    // After a reset the hooks hear nothing, so an old failure does not cover the state of a newer
    // dictation. The caller still gets the error.
    if (!reset) hooks_->notify(event::State{phase::Error{message}});
    return fail(std::move(message));
}

std::string DictationService::resolve_model_id(const config::Settings& settings) {
    return settings_model_id(settings, facts_, config::app_data_dir(dirs_));
}

stt::DevicePreference parse_device_preference(std::string_view text) {
    if (text.empty() || base::equal_ignoring_ascii_case(text, "auto")) return stt::AutoDevice{};
    if (base::equal_ignoring_ascii_case(text, "cpu")) return stt::CpuDevice{};
    // Any other text is taken as a device's name, with its case kept and no check here whether
    // such a device exists.
    return stt::NamedDevice{std::string(text)};
}

base::Result<stt::LoadParams> build_load_params(const config::Settings& settings, const std::string& model_id,
                                                const ModelLocations& locations, const config::Dirs& dirs) {
    std::optional<std::filesystem::path> file = find_model_file(locations, model_id);
    if (!file) return fail(format("the speech model '{}' is not on this machine", model_id));
    stt::LoadParams params;
    params.model_id = model_id;
    params.model_path = base::path_text(*file);
    // Zero means no choice was made, so the default in LoadParams stays.
    if (settings.stt.threads != 0) params.threads = settings.stt.threads;
    params.device = parse_device_preference(settings.stt.device);
    if (settings.dictation.vad) {
        // A missing voice detection model is no error; the load goes on without one.
        if (auto vad = find_vad_model(locations)) params.vad_model = base::path_text(*vad);
    }
    params.data_dir = base::path_text(config::app_data_dir(dirs));
    return params;
}

base::Result<stt::Ready> run_model_load(const std::string& entry_id,
                                        const base::Result<stt::LoadParams>& params, SpeechEngine& engine,
                                        const HistoryStore& history) {
    // Failed parameters are passed on as the load's result, so whoever joins the load meets them
    // in the same place as an engine failure.
    if (!params) return fail(params.error());
    base::Result<stt::Ready> ready = engine.request(*params);
    // The device label is only a note in the history, so failing to write it does not fail the
    // load.
    if (ready) (void)set_entry_device(history, entry_id, device_label(ready->device));
    return ready;
}

// True only if this call started a download. False can mean that the file is there or that no
// download thread came back, so start_recording asks the registry as well.
bool DictationService::prepare_model(const ModelLocations& locations, const std::string& model_id) {
    if (find_model_file(locations, model_id)) return false;
    std::optional<std::thread> thread = start_model_download(locations, model_id, *registry_, spawner_);
    if (!thread) return false;
    thread->detach();
    return true;
}

void run_model_ready_check(DictationServiceRef service, ModelLocations locations, std::string model_id,
                           base::Sender<bool> answer) {
    bool found = find_model_file(locations, model_id).has_value();
    {
        // The answer is stored before check_running_ is cleared, so an older check cannot
        // overwrite a newer one. Storing it also serves a status call that stopped waiting: the
        // next one finds it.
        auto ready = service->model_ready_.lock();
        *ready = found;
    }
    service->check_running_.store(false);
    (void)answer.send(found);
}

base::Status DictationService::start_recording(DictationTarget target) {
    // Taken before all other work, so the timing marks include the time the start itself needs.
    const auto start = std::chrono::steady_clock::now();
    const auto origin = dictation_origin(start);
    // The first start gives 0. The comparison also keeps a start slightly older than the origin,
    // possible when two threads race, from wrapping in the unsigned cast.
    const std::uint64_t origin_ms =
        start <= origin ? 0
                        : static_cast<std::uint64_t>(
                              std::chrono::duration_cast<std::chrono::milliseconds>(start - origin).count());

    std::uint64_t generation = 0;
    {
        auto state = state_.lock();
        if (state.poisoned()) return fail("dictation lock poisoned");
        if (state->phase != ServicePhase::Idle) return fail("not idle");
        // Checked and claimed under one lock, so of two simultaneous calls only one gets through.
        // From here on a failure must go through fail_start, or the phase would stay at Starting.
        state->phase = ServicePhase::Starting;
        state->started_ms = now_ms();
        // Kept for the whole start; start_source, fail_start and the last check below compare it
        // to notice a reset.
        generation = state->generation;
    }

    config::Settings settings = settings_snapshot();
    std::string model_id = resolve_model_id(settings);
    ModelLocations locations = model_locations();

    if (!find_model_file(locations, model_id)) {
        // Only a model in the catalog is fetched. The registry is asked second, for a download
        // that is already running, such as one begun by an earlier attempt.
        bool downloading = (find_catalog_model(model_id) && prepare_model(locations, model_id)) ||
                           registry_->is_downloading(model_id);
        if (downloading)
            return fail_start(
                format("the speech model '{}' is not on this machine yet; it is downloading now, try again "
                       "when it is done",
                       model_id),
                generation);
        if (auto failure = registry_->last_error(model_id))
            return fail_start(
                format("the speech model '{}' is missing and its download failed: {}", model_id, *failure),
                generation);
        return fail_start(format("the speech model '{}' is missing", model_id), generation);
    }

    std::optional<std::string> context;
    if (target != DictationTarget::Anywhere) {
        // The context is read before the overlay is shown, so the overlay cannot be part of it. A
        // dictation aimed anywhere gets neither.
        context = hooks_->capture_screen_context();
        hooks_->show_overlay();
    }
    if (settings.dictation.sound_cues) cues_->start_cue();

    // Made before the microphone opens because it supplies the audio path. Each later way out has
    // to settle this entry, as failed or as reset.
    NewEntry entry = add_entry(history_, settings.dictation.keep_audio_count);

    std::optional<MicPreference> preference;
    if (settings.dictation.input_device_id)
        preference = MicPreference{*settings.dictation.input_device_id,
                                   settings.dictation.input_device_label.value_or("")};

    RecordingLimits limits = recording_limits(minute_ms_, settings.dictation.max_minutes);

    {
        // Asked before the lock is taken, so the lock covers just the assignment.
        std::optional<std::uintptr_t> window = windows_->window_in_front();
        std::lock_guard guard(window_mutex);
        window_in_front_at_start = window;
    }

    auto started = start_source(entry.audio_path, preference, limits.source_secs, generation);
    if (!started) {
        (void)mark_entry_failed(history_, entry.id, started.error().message);
        return fail_start(started.error().message, generation);
    }
    if (!*started) {
        // A recovery came before the microphone was open, and owns the phase.
        (void)reset_interrupted_entry(history_, entry.id);
        return fail(reset_while_starting);
    }
    // The first star opens the result, the second the optional; both were checked above.
    const std::uint64_t capture = **started;

    base::Result<stt::LoadParams> params = build_load_params(settings, model_id, locations, dirs_);
    std::optional<LoadThread> load;
    {
        auto slot = std::make_shared<LoadSlot>();
        // The load begins once the microphone is open, so it does not delay the recording. The
        // thread holds copies of the engine and the history, not the service.
        auto thread = spawn("stt-load", [slot, id = entry.id, params = std::move(params), engine = engine_,
                                         history = history_] {
            base::Result<stt::Ready> ready = run_model_load(id, params, *engine, history);
            auto guard = slot->lock();
            *guard = std::move(ready);
        });
        // Without a thread the recording still goes on, with no load attached to it.
        if (thread)
            load.emplace(std::move(*thread), slot);
        else
            QV_LOG_WARN(pipeline_log_target, "cannot start the model load: {}", thread.error().message);
    }

    double recording_mark = 0;
    bool reset = false;
    {
        auto state = state_.lock();
        // The check and the hand-over share one lock: a reset either came before and shows in the
        // generation, or comes later and finds the dictation complete.
        if (state->generation != generation) {
            reset = true;
        } else {
            ActiveDictation active;
            active.marks.origin_ms = origin_ms;
            recording_mark = ms_since(start);
            active.marks.recording = recording_mark;
            active.entry_id = entry.id;
            active.settings = settings;
            active.model_id = model_id;
            active.context = std::move(context);
            active.start = start;
            active.load = std::move(load);
            active.target = target;
            active.capture = capture;
            state->active = std::move(active);
            state->phase = ServicePhase::Recording;
        }
    }
    // Done after the state lock is released, since stopping the source may take as long as the
    // stop limit. If the reset has already ended this capture, the stop merely returns an error.
    if (reset) {
        // A recovery came in between and owns the phase; the load thread runs out alone.
        (void)stop_source(capture);
        load.reset();
        (void)reset_interrupted_entry(history_, entry.id);
        return fail(reset_while_starting);
    }

    QV_LOG_INFO(base::mark_log_target, "dictation.recording +{:.1}ms", recording_mark);
    // Sent without the state lock held, so a listener may ask the service for its phase from
    // within the call.
    hooks_->notify(event::State{phase::Recording{now_ms()}});

    // The limit counts from here, with the microphone already open, and not from the call's
    // beginning. If this thread cannot start, the recording has still started and the call
    // succeeds.
    auto guard =
        spawn("recording-guard",
              [service = shared_from_this(), id = entry.id, every = ping_interval(settings.stt.idle_secs),
               begin = std::chrono::steady_clock::now(), limits, minutes = settings.dictation.max_minutes] {
                  watch_recording_limit(service, id, every, begin, limits, minutes);
              });
    if (guard) guard->detach();
    return {};
}

}  // namespace qv::dictation
