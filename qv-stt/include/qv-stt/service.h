#pragma once
// The speech helper's request handling: its configuration, the state the handlers share,
// the loaded model, and the handlers of load, transcribe and probe with the idle
// calibration. The handlers reach whisper.cpp and the machine probe through SpeechOps,
// so tests can put a fake engine in their place.

#include "qv-base/result.h"
#include "qv-os/machine.h"
#include "qv-proto/speech_wire.h"
#include "qv-stt/engine.h"
#include "qv-stt/probe.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv::stt {

using proto::stt::LoadParams;
using proto::stt::ProbeParams;
using proto::stt::Ready;
using proto::stt::TranscribeParams;
using proto::stt::TranscribeResult;

struct ServiceState;

// The idle calibration in a child copy of this program; a line for the log, or none.
std::optional<std::string> run_calibration(ServiceState& state, const CancelFlag& cancel);
// Ends the timing children that still run, for a helper that leaves at once.
void end_timing_children();

// What the handlers use of the engine and the machine.
struct SpeechOps {
    EngineLoader load;
    std::function<ProbeState(const ProbeInput&)> probe;
    // The idle calibration the server starts when nothing else is asked; it stops as soon
    // as its cancel flag rises.
    std::function<std::optional<std::string>(ServiceState&, const CancelFlag&)> calibrate = run_calibration;
    // This program's own file, which the idle calibration starts again as its timing child.
    std::function<base::Result<std::filesystem::path>()> own_program = os::program_path;
};

// whisper.cpp's engine and the real machine probe.
SpeechOps real_speech_ops();

// The durations the handlers and the server wait; tests shorten them.
struct ServiceTimes {
    std::chrono::milliseconds load_watchdog{60'000};  // a GPU load
    std::chrono::milliseconds gpu_grace{3'000};       // past a GPU run's limit
    std::chrono::milliseconds child_limit{180'000};   // the timing child
    std::chrono::milliseconds child_poll{25};
    std::chrono::milliseconds reap_wait{500};
    std::chrono::milliseconds min_accept{15'000};        // the accept window, at least
    std::chrono::milliseconds min_long_wait{60'000};     // the wait after a load, at least
    std::chrono::milliseconds calibration_delay{4'000};  // quiet time before an idle calibration
    std::chrono::milliseconds write_limit{10'000};       // one event line, before the peer is dropped
};

// Everything the helper takes from its environment, read once at start by
// build_service_config; the handlers never read the environment themselves.
struct ServiceConfig {
    std::filesystem::path root = "/";
    std::filesystem::path plugin_dir;
    bool trim = true;            // QV_STT_TRIM
    bool auto_calibrate = true;  // QV_STT_AUTOCAL
    std::optional<FaultMode> fault;  // QV_STT_TEST=1 with QV_STT_FAULT
    // QV_STT_FLASH_ATTN exactly "1" or "0"; none: the device's default.
    std::optional<bool> flash_attn;
    bool log_echo = false;  // QV_STT_LOG exactly "1"
    // A GPU run's time limit in place of the calibrated one (QV_STT_TEST=1 with
    // QV_STT_WATCHDOG_MS).
    std::optional<std::uint64_t> gpu_run_limit_ms;
    // The calibration's CPU threads: the physical cores; tests on a busy machine may ask
    // for fewer (QV_STT_TEST=1 with QV_STT_CALIBRATION_THREADS).
    std::optional<std::uint32_t> calibration_threads;
    // The value of QV_STT_DEVICE, asked again at each use; none: no override.
    std::function<std::optional<std::string>()> device_variable;
    // The program that started the helper, taken first thing at its start, and the program
    // that asked for the helper (named in its socket's name): the same process, or the one
    // that ran the helper through a wrapper script; 0 when the socket names nobody. These
    // two, and no process above them, are let in on the socket.
    std::uint32_t parent = 0;
    std::uint32_t owner = 0;
    // QV_STT_TEST=1 with QV_STT_PEER_ERROR: the system error code that the question for
    // the process at the other end of the socket fails with, in place of the answer.
    std::optional<int> peer_error;
    // With QV_STT_TEST=1: the load watchdog (QV_STT_LOAD_WATCHDOG_MS), the GPU grace
    // (QV_STT_GPU_GRACE_MS), the accept window (QV_STT_ACCEPT_MS) and the quiet time before
    // an idle calibration (QV_STT_CALIBRATION_DELAY_MS).
    ServiceTimes times;
};

// The switch rule: on unless the variable is exactly "0".
bool switch_on(const std::optional<std::string>& value);
// An unsigned decimal number of milliseconds: an optional "+", then digits, no overflow.
std::optional<std::uint64_t> parse_ms(std::string_view text);

// Reads one environment variable; none when it is unset or not valid text.
using EnvReader = std::function<std::optional<std::string>(std::string_view name)>;

// The configuration the variables give, over the given reader (the plug-in folder is
// left to build_service_config, the parent process to the serve command).
ServiceConfig service_config_from(const EnvReader& env);

// The helper's configuration from its own environment, read once at start.
ServiceConfig build_service_config();

struct LoadedModel {
    LoadParams params;
    ProbeState probe;
    std::string why;
    std::shared_ptr<SpeechEngine> engine;  // none after a GPU failure the CPU did not survive
    bool calibration_tried = false;
};

struct ServiceState {
    ServiceConfig config;
    SpeechOps ops;
    std::optional<LoadedModel> model;
};

// Installs the log capture and starts with no model.
ServiceState new_service_state(ServiceConfig config, SpeechOps ops = real_speech_ops());

using NoticeSink = std::function<void(const std::string&)>;

// QV_STT_DEVICE, when set and not blank, in place of the preference.
DevicePreference effective_device_preference(const ServiceConfig& config, const DevicePreference& preference);

ProbeState prepare_probe(const ServiceState& state, const DevicePreference& preference,
                         const std::filesystem::path& data_dir, std::string model_id,
                         std::uint64_t model_size);

// The CPU thread count: the requested one when above 0 (at most ggml's 512), else the
// physical cores, no more than the processors this process may run on, and at least 1.
// More threads than those would only wait for each other: whisper.cpp's threads spin at
// each step until all have finished it.
std::int32_t thread_count(const std::optional<std::uint32_t>& requested);

base::Result<std::shared_ptr<SpeechEngine>> load_with_watchdog(const ServiceState& state,
                                                               const EngineRequest& request);

Ready build_ready(const ServiceConfig& config, const LoadedModel& model, std::uint64_t load_ms, std::vector<std::string> notices);

base::Result<Ready> handle_load(ServiceState& state, const LoadParams& params, const NoticeSink& notice);

base::Result<TranscribeResult> handle_transcribe(ServiceState& state, const TranscribeParams& params,
                                                 const RunControl& run, const NoticeSink& notice);

// One run under the time limit of its device, with the CPU taking over from a failed GPU.
struct RunOutcome {
    Transcript transcript;
    DeviceInfo device;
    std::optional<std::string> cpu_rerun;
};
base::Result<RunOutcome> transcribe_with_time_limit(ServiceState& state,
                                                    const std::shared_ptr<const Samples>& samples,
                                                    const TranscribeOptions& options, const RunControl& run,
                                                    const NoticeSink& notice);

// The time limit of a GPU run over `samples` samples, with the device's calibrated time.
std::uint64_t gpu_time_limit_ms(std::uint64_t samples, std::optional<std::uint64_t> calibrated);

// A chunk's percentage over the whole recording.
std::int32_t chunk_percent(std::int32_t pct, std::uint64_t first, std::uint64_t length, std::uint64_t total);

base::Result<ProbeReport> handle_probe(ServiceState& state, const ProbeParams& params,
                                       const CancelFlag& cancel);

}  // namespace qv::stt
