// The engine over whisper.cpp: models read through a loader of our own (whisper.cpp opens by a
// narrow path), a GPU load confirmed from the library's log lines, speech found by VAD stitched
// with 100 ms gaps (the raw audio when that fails or hears nothing), and runs under a lock whose
// abort check serves cancellation, the deadline and the injected GPU faults.

#include "qv-stt/engine.h"

#include "qv-base/format.h"
#include "qv-base/json_source.h"
#include "qv-base/log.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "qv-os/machine.h"
#include "qv-stt/backend_log.h"

#include <whisper.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>

namespace qv::stt {

namespace {

constexpr std::string_view engine_log_target = "qv_stt::engine";
constexpr std::string_view no_context = "Failed to create a new whisper context.";
constexpr std::string_view null_pointer = "Whisper returned a null pointer.";
constexpr std::string_view blank_audio = "[BLANK_AUDIO]";

using Clock = std::chrono::steady_clock;

// Serves the injected faults that must not come back. The calling thread is lost for good, so
// whoever waits for it needs a limit of its own.
[[noreturn]] void sleep_for_ever() {
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(3600));
}

// A model file opened by us and read by whisper.cpp, whose own opening takes a narrow
// path and so fails on Windows for folders outside the system's code page.
struct FileLoader {
    // Owned by this object; null before opening, after a failed opening and after closing.
    std::FILE* file = nullptr;

    ~FileLoader() { close(); }
    // Runs twice in a normal load, once through whisper.cpp's close callback and once from the
    // destructor. Clearing the pointer makes the second call do nothing.
    void close() {
        if (file) std::fclose(file);
        file = nullptr;
    }

    bool open(const std::filesystem::path& path) {
#ifdef _WIN32
        file = _wfopen(path.c_str(), L"rb");
#else
        file = std::fopen(path.c_str(), "rb");
#endif
        return file != nullptr;
    }

    // The table carries a bare pointer to this object, so the FileLoader has to stay in place and
    // alive until whisper.cpp has finished reading. The lambdas capture nothing, which is what
    // lets them serve as C function pointers.
    whisper_model_loader loader() {
        whisper_model_loader l{};
        l.context = this;
        l.read = [](void* ctx, void* out, std::size_t size) -> std::size_t {
            auto* self = static_cast<FileLoader*>(ctx);
            // Returns the number of bytes really read, which is less than size at the end of the
            // file and 0 once it is closed.
            return self->file ? std::fread(out, 1, size, self->file) : 0;
        };
        l.eof = [](void* ctx) -> bool {
            auto* self = static_cast<FileLoader*>(ctx);
            // A closed file counts as being at its end, so a reading loop stops.
            return !self->file || std::feof(self->file) != 0;
        };
        l.close = [](void* ctx) { static_cast<FileLoader*>(ctx)->close(); };
        return l;
    }
};

// The text with its quote, backslash and control characters escaped, as messages show
// strings.
std::string escaped(std::string_view text) {
    // describe_string wraps the text as string "…", so the first 8 characters and the closing
    // quote are cut off. For ab the wrapped form has 11 characters, and 11 - 8 - 1 leaves the 2
    // wanted.
    const std::string described = base::json::msg::describe_string(text);  // string "…"
    constexpr std::size_t prefix = sizeof("string \"") - 1;
    return described.substr(prefix, described.size() - prefix - 1);
}

// What whisper_full_with_state's codes mean in this whisper.cpp: -2 the spectrogram,
// -6 the encoder, -8 and -9 the decoder.
std::string describe_full_failure(int code) {
    switch (code) {
        case -2:
            return "Failed to calculate the spectrogram for some reason.";
        case -6:
            return "Failed to run the encoder.";
        case -8:
        case -9:
            return "Failed to run the decoder.";
        default:
            return base::format("Generic whisper error. Varies depending on the function. Error code: {}",
                                code);
    }
}

}  // namespace

// Parts of a millisecond are cut off, and a negative span gives 0 instead of wrapping to a huge
// unsigned number.
std::uint64_t whole_ms(Clock::duration d) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// The message is used for failures alone; the other two kinds have fixed wording.
std::string RunError::text() const {
    switch (kind) {
        case Kind::cancelled:
            return "cancelled";
        case Kind::timed_out:
            return "it ran past its time limit";
        case Kind::failed:
            break;
    }
    return message;
}

// Faults need the test value to be exactly "1". The fault's name may have white space around it
// but must otherwise match in full, and an unknown name means no fault.
std::optional<FaultMode> parse_fault(const std::optional<std::string>& test,
                                     const std::optional<std::string>& fault) {
    if (test != std::optional<std::string>("1") || !fault) return std::nullopt;
    const std::string_view name = base::trim_white_space(*fault);
    if (name == "gpu-init") return FaultMode::gpu_init;
    if (name == "gpu-error") return FaultMode::gpu_error;
    if (name == "gpu-hang") return FaultMode::gpu_hang;
    if (name == "gpu-freeze") return FaultMode::gpu_freeze;
    if (name == "gpu-load-hang") return FaultMode::gpu_load_hang;
    return std::nullopt;
}

bool default_flash_attn(const DeviceInfo& device) {
    return device.kind == proto::stt::DeviceKind::cpu;
}

// Anything other than exactly "0" or "1" gives none, and engine_load then uses the default for the
// device.
std::optional<bool> parse_flash_attn(const std::optional<std::string>& value) {
    if (value == std::optional<std::string>("0")) return false;
    if (value == std::optional<std::string>("1")) return true;
    return std::nullopt;
}

// The whisper objects of an engine. The state belongs to the context; once whisper.cpp
// has freed the state itself (or a run ended in an exception) neither is touched again
// but to free what is left.
struct Engine::State {
    // Held through a whole run and the reading of its results, since both use the one whisper
    // state.
    std::mutex lock;
    whisper_context* context = nullptr;
    whisper_state* state = nullptr;
    // Never cleared again: later runs on this engine are refused, and the model must be loaded
    // anew.
    bool poisoned = false;

    ~State() {
        // The state is freed first, while its context still exists. The null tests cover a load
        // that stopped halfway and a state that whisper.cpp has already freed.
        if (state) whisper_free_state(state);
        if (context) whisper_free(context);
    }
};

// Defined here because deleting the state needs the full type of State, which is known only from
// this point on.
Engine::~Engine() = default;

// Reads whisper.cpp's own log lines, since a context can load without the GPU being used. Failures
// are looked for in all lines before a success is accepted, so a "using" line cannot hide a
// backend that failed to start. The match rests on the library's wording; with changed wording, or
// with no lines at all, the check fails.
base::Status verify_gpu_use(const std::vector<std::string>& lines, std::string_view device_id) {
    for (const std::string& line : lines) {
        if (line.find("failed to initialize") != std::string::npos &&
            line.find("backend") != std::string::npos) {
            return base::fail(std::string(base::trim_white_space(line)));
        }
    }
    for (const std::string& line : lines) {
        if (line.find("no GPU found") != std::string::npos) {
            return base::fail("whisper.cpp found no GPU at the ordinal it was asked for");
        }
    }
    for (const std::string& line : lines) {
        // All three parts must stand in the same line, as in "using CUDA0 backend" for the id
        // CUDA0.
        if (line.find("using") != std::string::npos && line.find(device_id) != std::string::npos &&
            line.find("backend") != std::string::npos) {
            return {};
        }
    }
    return base::fail(base::format("whisper.cpp did not report using {}", device_id));
}

// Builds the context, then the state, then confirms the GPU. Each early return drops the shared
// pointer, and State's destructor frees whatever had been made by then.
base::Result<std::shared_ptr<Engine>> engine_load(const std::filesystem::path& model_path,
                                                  std::string model_id, const DeviceInfo& device,
                                                  std::int32_t threads,
                                                  std::optional<std::filesystem::path> vad_model,
                                                  std::optional<FaultMode> fault,
                                                  std::optional<bool> flash_attn) {
    const bool gpu = device.kind != proto::stt::DeviceKind::cpu;
    // The injected load faults apply to GPUs only, so a fallback to the CPU still loads while a
    // fault is set.
    if (gpu && fault == FaultMode::gpu_init) {
        return base::fail(base::format("{}: injected fault: the GPU backend refused to start", device.name));
    }
    if (gpu && fault == FaultMode::gpu_load_hang) sleep_for_ever();

    // Taken before whisper.cpp is called, so that lines of earlier loads cannot confirm this one.
    // If the log ring has stopped keeping lines, nothing comes back for the check and a GPU load
    // is refused.
    const std::uint64_t mark = log_mark();
    const Clock::time_point start = Clock::now();

    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = gpu;
    // This is the number list_gpus counted over all GPU entries. On the CPU use_gpu is false and
    // the 0 is a mere filler.
    params.gpu_device = gpu && device.gpu_ordinal ? *device.gpu_ordinal : 0;
    params.flash_attn = flash_attn.value_or(default_flash_attn(device));
    params.dtw_token_timestamps = false;

    auto engine = std::shared_ptr<Engine>(new Engine());
    engine->state_ = std::make_unique<Engine::State>();
    Engine::State& st = *engine->state_;
    {
        // The block closes the file as soon as the context is built, before the state is made. The
        // loader points to this object, so neither may be used after it.
        FileLoader file;
        if (!file.open(model_path)) {
            // The cause is only logged here. The context stays null, and the test after the block
            // turns that into the error the caller sees.
            QV_LOG_WARN(engine_log_target, "cannot open the model {}: {}", model_path,
                        std::generic_category().message(errno));
        } else {
            whisper_model_loader loader = file.loader();
            // The context is made without a state, because the runs use whisper_full_with_state
            // with the one created below.
            st.context = whisper_init_with_params_no_state(&loader, params);
        }
    }
    if (!st.context) return base::fail(base::format("loading the model failed: {}", no_context));
    engine->multilingual_ = whisper_is_multilingual(st.context) != 0;
    st.state = whisper_init_state(st.context);
    if (!st.state) return base::fail(base::format("whisper state: {}", no_context));
    // Covers the reading of the model and the making of the state, but not the check of the log
    // lines.
    engine->load_ms_ = whole_ms(Clock::now() - start);

    // Comes after both init calls, so the lines that either of them logged are included.
    if (gpu) {
        if (auto check = verify_gpu_use(log_lines_since(mark), device.id); !check) {
            return base::fail(base::format("{}: {}", device.name, check.error().message));
        }
    }
    engine->device_ = device;
    engine->model_id_ = std::move(model_id);
    engine->vad_model_ = std::move(vad_model);
    engine->threads_ = threads;
    return engine;
}

// Returns none for auto-detection, which is also the answer to an unknown language. A model that
// is not multilingual gets "en" whatever was asked for.
std::optional<std::string> pick_language(bool multilingual, std::string_view language) {
    if (!multilingual) return std::string("en");
    const std::string_view trimmed = base::trim_white_space(language);
    if (trimmed.empty() || trimmed == "auto") return std::nullopt;
    const std::string text(trimmed);
    // A NUL inside would end the C string early, so that "de" followed by a NUL and more text
    // would pass as "de". It is refused before the lookup.
    if (text.find('\0') != std::string::npos || whisper_lang_id(text.c_str()) == -1) {
        QV_LOG_WARN(engine_log_target, "unknown language {}: using auto-detection", escaped(text));
        return std::nullopt;
    }
    return text;
}

// Each segment but the last runs on for 1600 samples and is followed by 1600 zeros, 100 ms each at
// 16000 samples a second. Segments of 0 to 100 and 200 to 300 hundredths in 64000 samples give
// 17600 + 1600 + 16000 = 35200.
std::optional<Samples> stitch_speech(const Samples& samples,
                                     const std::vector<std::pair<float, float>>& segments) {
    Samples out;
    if (samples.empty()) return std::nullopt;
    const std::uint64_t last = samples.size() - 1;
    auto index = [](float hundredths) -> std::uint64_t {
        // Hundredths of a second become a sample index, with the half added for rounding: 150
        // gives 24000.
        const double at = static_cast<double>(hundredths) / 100.0 * 16000.0 + 0.5;
        // Written as a negation so that a NaN, for which each comparison is false, also gives 0.
        if (!(at > 0.0)) return 0;
        // The limit is 2 to the power of 64. Converting a double that large to the integer type
        // would be undefined, so it is capped first.
        if (at >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(at);
    };
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const bool final_segment = i + 1 == segments.size();
        const std::uint64_t start = index(segments[i].first);
        std::uint64_t end = index(segments[i].second);
        // An end already near the top of the range is left as it is, so the addition cannot wrap
        // round to a small index.
        if (!final_segment) end = end > std::numeric_limits<std::uint64_t>::max() - 1600 ? end : end + 1600;
        end = std::min(end, last);
        // A segment that is empty or starts past the end of the audio is skipped together with its
        // gap.
        if (end <= start) continue;
        out.insert(out.end(), samples.begin() + static_cast<std::ptrdiff_t>(start),
                   samples.begin() + static_cast<std::ptrdiff_t>(end));
        if (!final_segment) out.insert(out.end(), 1600, 0.0f);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// Removes each marker wherever it stands, then trims the ends. Blanks that stood around a marker
// inside the text remain, so "a [BLANK_AUDIO] b" keeps two blanks between the letters.
std::string clean_text(std::string_view text) {
    std::string out;
    for (std::size_t at = 0;;) {
        std::size_t found = text.find(blank_audio, at);
        out.append(text.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at));
        if (found == std::string_view::npos) break;
        at = found + blank_audio.size();
    }
    return std::string(base::trim_white_space(out));
}

// Cleaning serves only as the test here; the text of the segments that stay is not altered.
void drop_blank_segments(std::vector<Segment>& segments) {
    std::erase_if(segments, [](const Segment& s) { return clean_text(s.text).empty(); });
}

// The list is taken by value, so the match can be moved out without touching the caller's copy.
std::optional<DeviceInfo> find_device(std::vector<DeviceInfo> devices, std::string_view id) {
    for (DeviceInfo& d : devices) {
        if (d.id == id) return std::move(d);
    }
    return std::nullopt;
}

// Appends to what target already holds. The two must be different vectors, because push_back on
// the one being walked through could invalidate the loop.
void shift_segments(std::vector<Segment>& target, const std::vector<Segment>& source,
                    std::int64_t offset_ms) {
    for (const Segment& s : source)
        target.push_back({s.start_ms + offset_ms, s.end_ms + offset_ms, s.text});
}

namespace {

// Speech-only audio: none for no speech, an error text when the VAD could not run.
std::expected<std::optional<Samples>, std::string> run_vad(const std::filesystem::path& vad_model,
                                                           const Samples& samples) {
    whisper_vad_context_params cparams = whisper_vad_default_context_params();
    // Four threads, fewer when this process may run on fewer processors: whisper.cpp's
    // threads spin until all have finished each step, so a thread without a processor of
    // its own holds every other one up.
    cparams.n_threads = static_cast<int>(std::min<std::uint32_t>(4, os::usable_processor_count()));
    cparams.use_gpu = false;
    cparams.gpu_device = 0;
    whisper_vad_context* vad = nullptr;
    {
        FileLoader file;
        if (file.open(vad_model)) {
            whisper_model_loader loader = file.loader();
            vad = whisper_vad_init_with_params(&loader, cparams);
        }
    }
    if (!vad) return std::unexpected(base::format("VAD init: {}", null_pointer));
    // Frees the VAD context on each return below, and also when a vector throws. It is set up
    // after the null test, so it always has a context to free.
    struct Free {
        whisper_vad_context* vad;
        ~Free() { whisper_vad_free(vad); }
    } free_vad{vad};

    whisper_vad_params params = whisper_vad_default_params();
    params.threshold = 0.5f;
    params.min_speech_duration_ms = 250;
    params.min_silence_duration_ms = 100;
    // The largest float stands for no upper limit, so long speech is not split for its length.
    params.max_speech_duration_s = std::numeric_limits<float>::max();
    params.speech_pad_ms = 30;
    params.samples_overlap = 0.1f;
    // The library takes the count as an int, so the audio must stay below 2147483648 samples,
    // about 37 hours at 16000 a second.
    whisper_vad_segments* found =
        whisper_vad_segments_from_samples(vad, params, samples.data(), static_cast<int>(samples.size()));
    if (!found) return std::unexpected(base::format("VAD segmentation: {}", null_pointer));
    std::vector<std::pair<float, float>> segments;
    const int n = whisper_vad_segments_n_segments(found);
    for (int i = 0; i < n; ++i) {
        segments.emplace_back(whisper_vad_segments_get_segment_t0(found, i),
                              whisper_vad_segments_get_segment_t1(found, i));
    }
    // The times have been copied by now, so nothing below refers to the freed list.
    whisper_vad_free_segments(found);
    return stitch_speech(samples, segments);
}

// What the abort check of one run reads and sets.
struct AbortData {
    // The injected GPU error counts its delay from this moment.
    Clock::time_point start;
    // A fixed point in time, not a length, so waiting before the run uses it up as well. Without a
    // value there is no limit.
    std::optional<Clock::time_point> deadline;
    CancelFlag cancel;
    // This flag and the next record why the check stopped a run. whisper.cpp reports no more than
    // a code, so engine_transcribe reads them afterwards to tell a timeout or an injected error
    // from a real failure.
    std::shared_ptr<std::atomic<bool>> timed_out;
    std::shared_ptr<std::atomic<bool>> injected_error;
    std::optional<FaultMode> fault;

    bool cancelled() const { return cancel && cancel->load(); }
    bool past_deadline() const { return deadline && Clock::now() >= *deadline; }
};

// whisper.cpp calls this during a run, and true makes it stop. Cancellation is tested first, so a
// run that is both cancelled and late is not marked as timed out.
bool abort_check(void* data) {
    auto& d = *static_cast<AbortData*>(data);
    if (d.cancelled()) return true;
    if (d.fault == FaultMode::gpu_error) {
        // Until 150 ms have passed the run goes on normally, so the error strikes during the work
        // and not at its start.
        if (Clock::now() - d.start >= std::chrono::milliseconds(150)) {
            d.injected_error->store(true);
            return true;
        }
    } else if (d.fault == FaultMode::gpu_hang) {
        // This hang still listens: it ends on cancellation or at the deadline, and the tests below
        // then report which. With neither given it does not end.
        while (!d.cancelled() && !d.past_deadline())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else if (d.fault == FaultMode::gpu_freeze) {
        // Unlike the hang above, this heeds neither cancellation nor the deadline and never gives
        // the thread back.
        sleep_for_ever();
    }
    if (d.past_deadline()) {
        d.timed_out->store(true);
        return true;
    }
    return d.cancelled();
}

struct ProgressData {
    // Points to the caller's function, which therefore has to outlive the run.
    const std::function<void(int)>* progress;
};

// One decoding run; the description of its failure.
std::expected<void, std::string> run_whisper(Engine::State& st, const Engine& engine, const Samples& samples,
                                             const TranscribeOptions& options, const RunControl& run,
                                             AbortData& abort) {
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.greedy.best_of = 1;
    params.n_threads = engine.threads();
    params.translate = false;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    const std::optional<std::string> language = pick_language(engine.multilingual(), options.language);
    // Null asks whisper.cpp to detect the language. The pointer leads into the local string above,
    // which must live until the run returns; the same holds for the prompt below.
    params.language = language ? language->c_str() : nullptr;
    std::string prompt(base::trim_white_space(options.prompt));
    // A NUL would end the C string early and lose the rest of the prompt, so each becomes a blank.
    for (char& c : prompt) {
        if (c == '\0') c = ' ';
    }
    if (!prompt.empty()) params.initial_prompt = prompt.c_str();
    ProgressData progress{&run.progress};
    // The callback is set only when a function was given, because calling an empty std::function
    // throws.
    if (run.progress) {
        params.progress_callback = [](whisper_context*, whisper_state*, int pct, void* data) {
            (*static_cast<ProgressData*>(data)->progress)(pct);
        };
        params.progress_callback_user_data = &progress;
    }
    params.abort_callback = abort_check;
    params.abort_callback_user_data = &abort;

    int code = 0;
    // An exception, for instance from the progress function, may leave the whisper state half
    // changed. The engine is marked as unusable instead of being run again.
    try {
        code = whisper_full_with_state(st.context, st.state, params, samples.data(),
                                       static_cast<int>(samples.size()));
    } catch (...) {
        st.poisoned = true;
        return std::unexpected(std::string("the whisper state is poisoned"));
    }
    // Clearing the pointer keeps the destructor from freeing the state a second time, and the mark
    // keeps later runs from passing a null state to the library.
    if (code == -7) {
        // whisper.cpp freed the state itself on this path.
        st.state = nullptr;
        st.poisoned = true;
    }
    // A run stopped by the abort check also ends here, with a text about some failed step; the
    // caller looks at the abort flags before it uses that text.
    if (code != 0) return std::unexpected(describe_full_failure(code));
    return {};
}

}  // namespace

// Chooses the audio, runs the decoder under the engine's lock and gathers the segments. Only a
// decoder failure, a stop or a poisoned state gives an error; trouble in the VAD costs no more
// than a log line.
std::expected<Transcript, RunError> engine_transcribe(Engine& engine, const Samples& samples,
                                                      const TranscribeOptions& options,
                                                      const RunControl& run) {
    Transcript result;
    // No audio is a success with an empty transcript, and neither the VAD nor the lock is touched.
    if (samples.empty()) return result;
    const Clock::time_point t0 = Clock::now();

    // Points either to the caller's audio or to the local stitched copy. The comparison with
    // &samples further down tells which one was used.
    const Samples* chosen = &samples;
    Samples speech;
    // Runs before the lock is taken, as run_vad makes a context of its own and does not use the
    // engine's state.
    if (options.vad && engine.vad_model()) {
        auto vad = run_vad(*engine.vad_model(), samples);
        if (!vad) {
            QV_LOG_WARN(engine_log_target, "VAD failed ({}): transcribing without it", vad.error());
        } else if (!*vad) {
            QV_LOG_INFO(engine_log_target, "VAD heard no speech: transcribing the raw audio instead");
        } else {
            speech = std::move(**vad);
            chosen = &speech;
            result.vad_used = true;
        }
    }
    result.vad_ms = whole_ms(Clock::now() - t0);

    // Taken before the lock, so decode_ms includes the time spent waiting for another run on this
    // engine.
    const Clock::time_point t1 = Clock::now();
    Engine::State& st = *engine.state_;
    // Kept until the function returns, because the segments are read from the shared state and the
    // next run would overwrite them.
    std::lock_guard lock(st.lock);
    // Must be tested under the lock, since the run that just released it may have set the mark.
    if (st.poisoned) return std::unexpected(RunError::failed("the whisper state is poisoned"));

    // The deadline comes from the caller as it is, and the fault is passed on only for a GPU
    // engine, so a CPU engine never acts it out.
    AbortData abort{t1,
                    run.deadline,
                    run.cancel,
                    std::make_shared<std::atomic<bool>>(false),
                    std::make_shared<std::atomic<bool>>(false),
                    engine.is_gpu() ? run.fault : std::nullopt};
    auto ran = run_whisper(st, engine, *chosen, options, run, abort);
    const bool flagged = abort.cancelled() || abort.timed_out->load() || abort.injected_error->load();
    // A second try makes sense only if the first used the stitched audio, was not stopped on
    // purpose and left the state usable.
    if (!ran && chosen != &samples && !flagged && !st.poisoned) {
        QV_LOG_WARN(engine_log_target,
                    "transcribing the VAD-filtered audio failed ({}): retrying on the raw audio",
                    ran.error());
        // Uses the same abort data, so the retry gets no fresh time limit and can be cancelled as
        // before.
        ran = run_whisper(st, engine, samples, options, run, abort);
    }
    // The reasons are read in a fixed order: cancellation, time limit, injected error, then the
    // decoder's own text. They count only for a failed run, so one that finished before a late
    // cancellation still returns its transcript.
    if (!ran) {
        if (abort.cancelled()) return std::unexpected(RunError::cancelled());
        if (abort.timed_out->load()) return std::unexpected(RunError::timed_out());
        if (abort.injected_error->load()) {
            return std::unexpected(
                RunError::failed("injected fault: the GPU reported an error during the transcription"));
        }
        return std::unexpected(RunError::failed(base::format("transcription failed: {}", ran.error())));
    }

    std::string whole;
    const int n = whisper_full_n_segments_from_state(st.state);
    for (int i = 0; i < n; ++i) {
        const char* text = whisper_full_get_segment_text_from_state(st.state, i);
        if (!text) continue;
        // Tokens can split a character across segments, so a piece may be ill-formed UTF-8. Such a
        // piece goes through the lossy conversion, while well-formed text is copied unchanged.
        std::string_view raw(text);
        std::string decoded = base::first_invalid_utf8(raw) == raw.size()
                                  ? std::string(raw)
                                  : base::utf16_to_utf8_lossy(base::utf8_to_utf16_lossy(raw));
        // The untrimmed text is joined, because the blank at the start of a segment parts the
        // words: " Hello" and " world" give "Hello world" after the final trim. The segment's own
        // copy is trimmed on its own.
        whole += decoded;
        // whisper.cpp counts in hundredths of a second, so 150 becomes 1500 ms.
        result.segments.push_back({whisper_full_get_segment_t0_from_state(st.state, i) * 10,
                                   whisper_full_get_segment_t1_from_state(st.state, i) * 10,
                                   std::string(base::trim_white_space(decoded))});
    }
    result.text = clean_text(whole);
    // Comes after the joining, which needs no segment list, so the full text does not depend on
    // which segments are dropped.
    drop_blank_segments(result.segments);
    result.decode_ms = whole_ms(Clock::now() - t1);
    return result;
}

}  // namespace qv::stt
