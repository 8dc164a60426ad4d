// The helper's configuration from its environment (the test switches only with QV_STT_TEST=1),
// the whisper.cpp engine behind SpeechOps, and load: a model already loaded the same way is
// kept; a GPU load runs on a thread of its own under a watchdog, and a GPU that fails is marked
// bad while the CPU loads instead.

#include "qv-stt/service.h"

#include "qv-base/channel.h"
#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-os/env.h"
#include "qv-os/error.h"
#include "qv-os/machine.h"
#include "qv-os/thread.h"
#include "qv-stt/backend_log.h"
#include "qv-stt/devices.h"
#include "qv-stt/plugins.h"
#include "qv-stt/preference.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>

namespace qv::stt {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// ggml keeps its thread count in a signed field and refuses more than this.
constexpr std::uint32_t max_threads = 512;

// Shares ownership of the loaded Engine and forwards each call to it, so an abandoned run that
// still holds this object keeps the model in memory until it returns.
class WhisperEngine final : public SpeechEngine {
  public:
    explicit WhisperEngine(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}
    const DeviceInfo& device() const override { return engine_->device(); }
    std::int32_t threads() const override { return engine_->threads(); }
    std::expected<Transcript, RunError> transcribe(const Samples& samples, const TranscribeOptions& options,
                                                   const RunControl& run) override {
        return engine_transcribe(*engine_, samples, options, run);
    }

  private:
    std::shared_ptr<Engine> engine_;
};

// Empty text counts as blank, since all_of holds for an empty range. The unsigned char parameter
// matters: isspace is undefined for the negative values a plain char can give for UTF-8 bytes.
bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

// A load error goes back unchanged, so its message can end up in the notice that handle_load
// writes when it falls back to the CPU.
base::Result<std::shared_ptr<SpeechEngine>> load_whisper_engine(const EngineRequest& request) {
    auto engine = engine_load(request.model_path, request.model_id, request.device, request.threads,
                              request.vad_model, request.fault, request.flash_attn);
    if (!engine) return std::unexpected(engine.error());
    return std::make_shared<WhisperEngine>(std::move(*engine));
}

// Loading and probing go through this pair held in the state, so other functions put in their
// place change both without touching the handlers.
SpeechOps real_speech_ops() {
    return {load_whisper_engine, probe_machine};
}

// Only the exact text "0" switches off; an unset variable, an empty one or "false" leaves the
// feature on.
bool switch_on(const std::optional<std::string>& value) {
    return !(value && *value == "0");
}

// Accepts decimal digits after at most one plus sign: "+250" gives 250, while "", "+", "-1" and "2
// s" give nothing.
std::optional<std::uint64_t> parse_ms(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying, because unsigned overflow would wrap silently. With
        // 1844674407370955161 read so far, a next digit of 5 still fits the 64-bit maximum, but a
        // 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Reads everything through the given reader, never the process environment directly. The root and
// the plugin folder are left for build_service_config to fill in.
ServiceConfig service_config_from(const EnvReader& env) {
    ServiceConfig config;
    config.trim = switch_on(env("QV_STT_TRIM"));
    config.auto_calibrate = switch_on(env("QV_STT_AUTOCAL"));
    const std::optional<std::string> test = env("QV_STT_TEST");
    config.fault = parse_fault(test, env("QV_STT_FAULT"));
    config.flash_attn = parse_flash_attn(env("QV_STT_FLASH_ATTN"));
    config.log_echo = env("QV_STT_LOG") == std::optional<std::string>("1");
    if (test == std::optional<std::string>("1")) {
        if (auto value = env("QV_STT_CALIBRATION_THREADS")) {
            // Zero, a number above 512 or text that is no number leaves the setting untouched; the
            // range check also keeps the narrowing cast exact.
            if (auto n = parse_ms(*value); n && *n > 0 && *n <= 512)
                config.calibration_threads = static_cast<std::uint32_t>(*n);
        }
        // The waits the tests shorten; a value that is not a number leaves the wait as it is.
        auto wait_from = [&env](std::string_view name, std::chrono::milliseconds& wait) {
            if (auto value = env(name)) {
                if (auto ms = parse_ms(*value)) {
                    // The largest count of milliseconds that still fits 64 signed bits once turned
                    // into nanoseconds, so adding a wait of this type to a nanosecond clock does
                    // not overflow in the conversion.
                    constexpr std::uint64_t most = std::numeric_limits<std::int64_t>::max() / 1'000'000;
                    wait = std::chrono::milliseconds(std::min<std::uint64_t>(*ms, most));
                }
            }
        };
        wait_from("QV_STT_LOAD_WATCHDOG_MS", config.times.load_watchdog);
        wait_from("QV_STT_GPU_GRACE_MS", config.times.gpu_grace);
        wait_from("QV_STT_ACCEPT_MS", config.times.min_accept);
        wait_from("QV_STT_CALIBRATION_DELAY_MS", config.times.calibration_delay);
        // Unlike the waits above, text that is not a number clears this limit, and the
        // transcription then works out its own. Zero is a valid value here.
        if (auto value = env("QV_STT_WATCHDOG_MS")) config.gpu_run_limit_ms = parse_ms(*value);
        if (auto value = env("QV_STT_PEER_ERROR")) {
            if (auto code = parse_ms(*value); code && *code <= std::numeric_limits<int>::max())
                config.peer_error = static_cast<int>(*code);
        }
    }
    // The reader is copied into the closure because the reference ends with this call. The
    // variable is read anew at each use, so a later load sees its current value.
    config.device_variable = [env] { return env("QV_STT_DEVICE"); };
    return config;
}

ServiceConfig build_service_config() {
    const EnvReader env = [](std::string_view name) { return os::env_var(name); };
    ServiceConfig config = service_config_from(env);
    config.root = "/";
    config.plugin_dir = find_plugin_dir(os::env_path("QV_GGML_DIR"));
    return config;
}

ServiceState new_service_state(ServiceConfig config, SpeechOps ops) {
    // The hook takes its flag before the configuration is moved into the state on the next line.
    install_log_hook(config.log_echo);
    return ServiceState{std::move(config), std::move(ops), std::nullopt};
}

// A variable that is set and not blank wins over the preference in the request; otherwise the
// request stands. Both the probe and the Ready answer go through here, so they follow the same
// rule.
DevicePreference effective_device_preference(const ServiceConfig& config, const DevicePreference& preference) {
    if (!config.device_variable) return preference;
    auto value = config.device_variable();
    if (value && !is_blank(*value)) return parse_device_preference(*value);
    return preference;
}

ProbeState prepare_probe(const ServiceState& state, const DevicePreference& preference,
                         const fs::path& data_dir, std::string model_id, std::uint64_t model_size) {
    ProbeInput input{data_dir, std::move(model_id), model_size, effective_device_preference(state.config, preference),
                     state.config.plugin_dir};
    return state.ops.probe(input);
}

// Missing and zero both mean automatic: the smaller of the two machine counts, but at least 1.
// With 8 physical cores and 4 usable processors that is 4; an explicit 1000 becomes 512.
std::int32_t thread_count(const std::optional<std::uint32_t>& requested) {
    if (requested && *requested > 0) return static_cast<std::int32_t>(std::min(*requested, max_threads));
    const std::uint32_t cores = std::min(os::physical_core_count(), os::usable_processor_count());
    return static_cast<std::int32_t>(std::max<std::uint32_t>(cores, 1));
}

base::Result<std::shared_ptr<SpeechEngine>> load_with_watchdog(const ServiceState& state,
                                                               const EngineRequest& request) {
    // A CPU load runs on the calling thread with no time limit, which also makes this function
    // usable for the fallback after a GPU failure.
    if (request.device.kind == DeviceKind::cpu) return state.ops.load(request);

    const std::chrono::milliseconds watchdog = state.config.times.load_watchdog;

    using Loaded = base::Result<std::shared_ptr<SpeechEngine>>;
    auto [tx, rx] = base::bounded_channel<Loaded>(1);
    // The closure owns copies of the load function and the request, since the thread may outlive
    // this call and must not reach into the state.
    auto thread = os::start_thread("gpu-load", [tx = tx, load = state.ops.load, request] {
        // When nobody listens any more the engine is dropped here, released on this thread.
        tx.send(load(request));
    });
    if (!thread) {
        return base::fail(base::format("cannot start the loading thread: {}", thread.error().message));
    }
    // A load that hangs cannot be stopped from outside, and joining it would hang the caller too,
    // so the thread is let go.
    thread->detach();
    // Gives up this function's own sender, so that the thread's copy is what keeps the channel
    // open.
    tx = {};
    auto received = rx.recv_timeout(watchdog);
    if (received) return std::move(*received);
    // Whole seconds for the message, rounded down but never 0: 2500 ms reads as 2 s and 200 ms as
    // 1 s.
    std::uint64_t secs = std::max<std::uint64_t>(static_cast<std::uint64_t>(watchdog.count()) / 1000, 1);
    return base::fail(base::format("{} did not start within {} s", request.device.name, secs));
}

Ready build_ready(const ServiceConfig& config, const LoadedModel& model, std::uint64_t load_ms,
                  std::vector<std::string> notices) {
    Ready ready;
    ready.model_id = model.params.model_id;
    // Without an engine the answer names the probe's CPU device and reports 0 threads.
    ready.device = model.engine ? model.engine->device() : model.probe.cpu;
    ready.requested = effective_device_preference(config, model.params.device);
    ready.why = model.why;
    ready.load_ms = load_ms;
    if (ready.device.kind == DeviceKind::cpu) ready.cpu_variant = loaded_cpu_variant();
    ready.threads = model.engine ? static_cast<std::uint32_t>(std::max(model.engine->threads(), 0)) : 0;
    ready.notices = std::move(notices);
    ready.rss_kb = os::working_set_kb();
    return ready;
}

// An unreadable file fails before the loaded model is touched. Once the old model has been
// dropped, a failed load leaves the state with no model at all.
base::Result<Ready> handle_load(ServiceState& state, const LoadParams& params, const NoticeSink& notice) {
    const auto start = Clock::now();
    const fs::path model_path = base::path_from_utf8(params.model_path);
    std::error_code ec;
    const std::uint64_t size = fs::file_size(model_path, ec);
    if (ec) {
        return base::fail(
            base::format("cannot read the model {}: {}", params.model_path, os::os_error(ec).message));
    }
    const fs::path data_dir = base::path_from_utf8(params.data_dir);
    // The probe comes before the comparison below, which needs the device that would be chosen
    // now.
    ProbeState probe = prepare_probe(state, params.device, data_dir, params.model_id, size);

    if (state.model) {
        LoadedModel& loaded = *state.model;
        const LoadParams& old = loaded.params;
        // Compares against the device the engine really runs on, so a model that fell back to the
        // CPU is kept if the probe now chooses that CPU as well. Threads are compared as
        // requested, not as resolved.
        if (loaded.engine && old.model_path == params.model_path && old.vad_model == params.vad_model &&
            old.threads == params.threads && loaded.engine->device().id == probe.choice.device.id) {
            Ready ready = build_ready(state.config, loaded, 0, {});
            loaded.params = params;
            loaded.probe = std::move(probe);
            return ready;
        }
        // Lets go of the old engine before the new one loads, so the state does not hold two
        // models in memory at once.
        state.model.reset();
    }

    EngineRequest request;
    request.model_path = model_path;
    request.model_id = params.model_id;
    request.threads = thread_count(params.threads);
    if (params.vad_model) request.vad_model = base::path_from_utf8(*params.vad_model);
    request.fault = state.config.fault;
    request.flash_attn = state.config.flash_attn;

    std::vector<std::string> notices = probe.choice.notices;
    // Notices go out at once and are also returned in Ready, so a slow load can already be
    // explained while it runs.
    for (const std::string& n : notices)
        notice(n);
    request.device = probe.choice.device;
    std::string why = probe.choice.why;

    auto engine = load_with_watchdog(state, request);
    if (!engine && request.device.kind != DeviceKind::cpu) {
        std::string message = base::format("{} did not start ({}); the CPU runs instead", request.device.name,
                                           engine.error().message);
        notice(message);
        notices.push_back(message);
        // Must come before the second load overwrites the error and before the probe is moved into
        // the state.
        mark_device_bad(probe, request.device, engine.error().message, data_dir);
        request.device = probe.cpu;
        why = message;
        engine = load_with_watchdog(state, request);
    }
    if (!engine) return std::unexpected(engine.error());
    // Records the device the engine reports, so the stored choice matches what runs even after a
    // fallback.
    probe.choice.device = (*engine)->device();

    state.model = LoadedModel{params, std::move(probe), std::move(why), std::move(*engine), false};
    Ready ready = build_ready(state.config, *state.model, whole_ms(Clock::now() - start), std::move(notices));
    // Ready has already taken its memory figure, so rss_kb shows the size before this trim, and
    // load_ms covers the probe and any failed GPU attempt.
    if (state.config.trim) os::trim_working_set();
    return ready;
}

}  // namespace qv::stt
