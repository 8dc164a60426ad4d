#pragma once
// The dictation service: the phase of the one dictation that may be under way, and the
// road from a press to text in the user's window. Every operation runs on its caller's
// thread; the slow steps run on threads of the service's own ("stt-load",
// "recording-guard", "dictation", "model-download", "model-ready"). The service reports
// every change to the shell through its hooks and never touches the UI.

#include "qv-base/channel.h"
#include "qv-base/json_value.h"
#include "qv-base/poison_mutex.h"
#include "qv-base/result.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"
#include "qv-dictation/audio_source.h"
#include "qv-dictation/dictation_events.h"
#include "qv-dictation/dictation_tables.h"
#include "qv-dictation/history.h"
#include "qv-dictation/model_download.h"
#include "qv-dictation/model_recommendation.h"
#include "qv-dictation/models.h"
#include "qv-dictation/stt_client.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qv::dictation {

enum class ServicePhase : std::uint8_t { Idle, Starting, Recording, Busy };
// "Idle", "Starting", "Recording", "Busy".
std::string_view service_phase_name(ServicePhase phase);

// What a press may do: idle, recording (starting or recording) or busy.
enum class PhaseSummary : std::uint8_t { idle, recording, busy };

// Starts the service's named threads (ThreadSpawner, model_download.h).
ThreadSpawner system_thread_spawner();

// The window in front when a recording starts, for the paste to go back to. The
// system's is foreground_windows() (paste_windows.h).
class ForegroundWindows {
  public:
    virtual ~ForegroundWindows() = default;
    // The window in front, unless there is none or it belongs to the desktop shell
    // (taskbar, start menu and the like).
    virtual std::optional<std::uintptr_t> window_in_front() = 0;
};

// The window in front when the last start began; none when there was none.
std::optional<std::uintptr_t> dictation_window();

// The "stt-load" thread and the answer it leaves; let go (not joined) when dropped.
class LoadThread {
  public:
    LoadThread() = default;
    LoadThread(std::thread thread,
               std::shared_ptr<base::PoisonMutex<std::optional<base::Result<stt::Ready>>>> slot);
    LoadThread(LoadThread&&) noexcept = default;
    LoadThread& operator=(LoadThread&&) noexcept;
    ~LoadThread();
    // Waits for the thread; none when it ended without an answer (it crashed).
    std::optional<base::Result<stt::Ready>> join();

  private:
    std::thread thread_;
    std::shared_ptr<base::PoisonMutex<std::optional<base::Result<stt::Ready>>>> slot_;
};

// The recording under way, from its start until a stop hands it to the worker.
struct ActiveDictation {
    Marks marks;
    std::string entry_id;
    config::Settings settings;
    std::string model_id;
    std::optional<std::string> notice;
    std::optional<std::string> context;
    std::optional<std::uint32_t> limit_stop;
    std::chrono::steady_clock::time_point start;
    std::optional<LoadThread> load;
    DictationTarget target = DictationTarget::Anywhere;
    // The audio source's capture for this recording (DictationService::start_source).
    std::uint64_t capture = 0;
};

// How long a stop of the audio source may take before it is left behind: the capture
// thread it joins may hang in the audio driver. Finishing the WAV file is part of the
// stop, and takes longer the longer the recording: each minute recorded (1.9 MB of
// capture, read and written again) adds to the limit, enough for a slow disk, so that a
// recording of hours is not failed as stuck while its file is written.
inline constexpr std::chrono::milliseconds source_stop_limit{15000};
inline constexpr std::chrono::milliseconds source_stop_per_minute{200};

// The optional parts of a service: tests swap the thread start, the window lookup and the
// stop's limit.
struct DictationRig {
    ThreadSpawner spawner;                       // system_thread_spawner() when empty
    std::shared_ptr<ForegroundWindows> windows;  // foreground_windows() when null
    DownloadRegistry* registry = nullptr;        // download_registry() when null
    std::chrono::milliseconds stop_limit = source_stop_limit;
};

class DictationService;
using DictationServiceRef = std::shared_ptr<DictationService>;

// Registers the history listener and builds the service. Never fails.
DictationServiceRef new_dictation(config::Settings settings, config::Dirs dirs,
                                  std::shared_ptr<AudioSource> source, std::shared_ptr<SoundCues> cues,
                                  std::shared_ptr<SpeechEngine> engine,
                                  std::shared_ptr<TextDeliverer> deliverer,
                                  std::shared_ptr<DictationHooks> hooks, HistoryStore history,
                                  MachineFacts facts, DictationRig rig = {});

class DictationService : public std::enable_shared_from_this<DictationService> {
  public:
    struct State {
        ServicePhase phase = ServicePhase::Idle;
        std::optional<ActiveDictation> active;
        std::optional<Outcome> last_outcome;
        std::optional<stt::Ready> last_ready;
        std::optional<std::string> busy_entry;
        std::uint64_t started_ms = 0;
        std::uint64_t generation = 0;
    };

    DictationService(config::Settings settings, config::Dirs dirs, std::shared_ptr<AudioSource> source,
                     std::shared_ptr<SoundCues> cues, std::shared_ptr<SpeechEngine> engine,
                     std::shared_ptr<TextDeliverer> deliverer, std::shared_ptr<DictationHooks> hooks,
                     HistoryStore history, MachineFacts facts, DictationRig rig);

    // Set-up only, before the service is shared: the length of one minute of the
    // recording limit, at least 1 ms.
    void set_minute_length(std::chrono::nanoseconds length);
    std::uint64_t minute_ms() const { return minute_ms_; }

    PhaseSummary dictation_phase();
    base::Status toggle_recording(DictationTarget target);
    base::Status start_recording(DictationTarget target);
    // The receiving end on which the outcome arrives. The guard passes the entry it
    // watches and its limit in minutes.
    base::Result<base::Receiver<Outcome>> stop_recording(
        std::optional<std::pair<std::string, std::uint32_t>> expected = std::nullopt);
    base::Result<base::Receiver<Outcome>> stop_any_recording() { return stop_recording(); }
    base::Result<Outcome> stop_and_wait(std::chrono::nanoseconds limit);

    void apply_dictation_settings(config::Settings settings);
    config::Settings settings_snapshot();
    ModelLocations model_locations();
    std::optional<stt::Ready> read_last_ready();
    bool is_superseded(std::uint64_t generation);

    std::string resolve_model_id(const config::Settings& settings);
    // Whether it started a download of the model.
    bool prepare_model(const ModelLocations& locations, const std::string& model_id);

    base::json::Value build_status_json();
    base::json::Value recover_dictation();
    base::Result<std::string> transcribe_again(const std::string& entry_id);
    // "pasted" or "copied".
    base::Result<std::string> copy_entry(const std::string& entry_id, bool paste, bool raw);

    // The parts the service's steps share.
    const config::Dirs& dirs() const { return dirs_; }
    AudioSource& source() { return *source_; }
    SpeechEngine& engine() { return *engine_; }
    DictationHooks& hooks() { return *hooks_; }
    TextDeliverer& deliverer() { return *deliverer_; }
    SoundCues& cues() { return *cues_; }
    const HistoryStore& history() const { return history_; }
    std::shared_ptr<SpeechEngine> engine_handle() const { return engine_; }
    base::PoisonMutex<State>& state() { return state_; }
    base::Result<std::thread> spawn(std::string name, std::function<void()> body);
    std::uint64_t next_request_id() { return request_counter_.fetch_add(1); }
    // Tests only: leaves the dictation lock poisoned, as a holder that threw would.
    void poison_dictation_lock();

    // Answers the start with the message after setting Idle and sending Error, both only
    // when no recovery came since the start took the phase at `generation`.
    base::Status fail_start(std::string message, std::uint64_t generation);

    // The audio source is started and stopped only through these three, one call at a
    // time, and each capture is known by a number, so that a stop meant for one recording
    // never ends another: a recovery followed at once by a press, or a worker that comes
    // to its stop late, leaves the new recording alone. A stop that has not returned
    // within the stop limit is left behind (it fails with the cause) and the source is
    // free again: a microphone stuck in its driver never wedges the next press or a
    // recovery.
    //
    // Starts a capture for the recording whose start took the phase at `generation`; its
    // number, or none when a recovery came since (nothing is started then). A capture
    // that a recovery left running is stopped first.
    base::Result<std::optional<std::uint64_t>> start_source(const std::filesystem::path& wav_path,
                                                            std::optional<MicPreference> preference,
                                                            std::uint32_t limit_secs, std::uint64_t generation);
    // Stops the capture `capture` when the source still runs it.
    base::Result<Recording> stop_source(std::uint64_t capture);
    // Stops the running capture when its recording started before `generation` (a
    // recovery at that generation reset it). Never waits for a start under way: the
    // recording's start finds the reset afterwards and stops its capture itself.
    void stop_source_before(std::uint64_t generation);

  private:
    friend void run_model_ready_check(DictationServiceRef, ModelLocations, std::string, base::Sender<bool>);

    config::Dirs dirs_;
    MachineFacts facts_;
    std::shared_ptr<DictationHooks> hooks_;
    std::shared_ptr<AudioSource> source_;
    std::shared_ptr<SoundCues> cues_;
    std::shared_ptr<SpeechEngine> engine_;
    std::shared_ptr<TextDeliverer> deliverer_;
    HistoryStore history_;
    base::PoisonMutex<config::Settings> settings_;
    base::PoisonMutex<State> state_;
    std::atomic<std::uint64_t> request_counter_{1};
    std::uint64_t minute_ms_ = 60000;
    base::PoisonMutex<std::optional<bool>> model_ready_;
    std::atomic<bool> check_running_{false};
    ThreadSpawner spawner_;
    std::shared_ptr<ForegroundWindows> windows_;
    DownloadRegistry* registry_;
    std::chrono::milliseconds stop_limit_;

    // The capture the source runs: its number, the generation of its recording's start and
    // when it started.
    struct Capture {
        std::uint64_t number = 0;
        std::uint64_t generation = 0;
        std::chrono::steady_clock::time_point started;
    };
    enum class SourceCall : std::uint8_t { start, stop };
    // With the source lock held and no call under way: stops the running capture; the
    // lock is let go during the call.
    base::Result<Recording> stop_capture(std::unique_lock<std::mutex>& lock);
    // The source's stop on a thread of its own, waited for at most `limit`.
    base::Result<Recording> stop_within_limit(std::chrono::milliseconds limit);

    // Guards the three below; never held during a call of the source. Taken before the
    // dictation lock, never while holding it.
    std::mutex source_mutex_;
    std::condition_variable source_free_;  // a call of the source ended
    std::optional<SourceCall> source_call_;
    std::optional<Capture> capture_;
    std::uint64_t captures_ = 0;
};

// The start's pieces that other steps share.
base::Result<stt::LoadParams> build_load_params(const config::Settings& settings, const std::string& model_id,
                                                const ModelLocations& locations, const config::Dirs& dirs);
stt::DevicePreference parse_device_preference(std::string_view text);
// The body of "stt-load".
base::Result<stt::Ready> run_model_load(const std::string& entry_id,
                                        const base::Result<stt::LoadParams>& params, SpeechEngine& engine,
                                        const HistoryStore& history);
// The "model-ready" check: finds the model, keeps the answer, clears the running flag
// and sends the answer.
void run_model_ready_check(DictationServiceRef service, ModelLocations locations, std::string model_id,
                           base::Sender<bool> answer);

// The limit of a recording, for the minute length and dictation.max_minutes.
struct RecordingLimits {
    std::chrono::milliseconds limit;
    std::chrono::milliseconds warning_lead;
    std::uint32_t source_secs;  // the audio source's maximum length
};
RecordingLimits recording_limits(std::uint64_t minute_ms, std::uint32_t max_minutes);
// How often the guard pings the speech helper for stt.idle_secs.
std::chrono::seconds ping_interval(std::uint64_t idle_secs);
// The transcription's time limit for a recording of `seconds`.
std::chrono::seconds transcribe_time_limit(std::uint64_t seconds);

// The speech device for the shell, the history and the status report.
std::string device_label(const stt::DeviceInfo& device);

// Whether a transcript says nothing once "[BLANK_AUDIO]" markers and white space go.
bool is_blank_transcript(std::string_view text);

base::json::Value serialize_marks(const Marks& marks);
base::json::Value serialize_outcome(const Outcome& outcome);
// The text cut to about `lines` lines of 60 characters, at a blank where one is near.
std::string shorten_preview_text(std::string_view text, std::size_t lines);
// "Some(1234.0)" or "None": the stop-to-delivered figure of the timing line.
std::string stop_to_delivered_text(const Marks& marks);

}  // namespace qv::dictation
