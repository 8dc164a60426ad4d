#pragma once
// The machine probe of one request: the fingerprint, the verdict cache read for it, the
// CPU and the GPUs that the ggml back-ends offer, what was set aside, the plug-in report
// and the device chosen for the model; the two operations that change gpu-probe.json
// through it (a device that failed, a calibration), the calibration runs themselves and
// the probe report.

#include "qv-proto/speech_probe.h"
#include "qv-proto/speech_wire.h"
#include "qv-stt/adapters.h"
#include "qv-stt/device_choice.h"
#include "qv-stt/devices.h"
#include "qv-stt/engine.h"
#include "qv-stt/speech_engine.h"
#include "qv-stt/verdict_cache.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::stt {

using proto::stt::CpuInfo;
using proto::stt::DevicePreference;
using proto::stt::ProbeReport;

// The report's hint while a GPU waits to be timed.
inline constexpr std::string_view calibration_hint =
    "time the GPU against the CPU (qv-stt probe --calibrate, or it happens when idle after a dictation)";

struct ProbeInput {
    std::filesystem::path data_dir;
    std::string model_id;
    std::uint64_t model_size = 0;
    DevicePreference preference;  // QV_STT_DEVICE already applied
    std::filesystem::path plugin_dir;
};

// Where the saved verdict comes from: no usable file, a file of an earlier fingerprint
// (with what changed), or gpu-probe.json of this machine.
enum class CacheSource : std::uint8_t { none, dropped, loaded };

struct ProbeState {
    std::string fingerprint;
    std::vector<std::string> parts;
    std::vector<DisplayAdapter> adapters;
    Cache cache;
    CacheSource source = CacheSource::none;
    std::vector<std::string> changes;  // dropped
    DeviceInfo cpu;
    std::vector<DeviceInfo> gpus;
    std::vector<std::string> ignored;
    std::vector<std::string> registered;  // back-end names
    std::vector<std::string> plugin_failures;
    std::filesystem::path plugin_dir;
    bool gpu_backends = false;  // a back-end other than "CPU" is registered
    DeviceChoice choice;
    std::string model_id;
    std::uint64_t model_size = 0;
};

// The CPU record used when ggml lists no CPU device.
DeviceInfo fallback_cpu_device();

// Probes afresh; never fails.
ProbeState probe_machine(const ProbeInput& input);

// The GPUs and notes of `listed` replace the probe's, followed by a note for each display
// adapter that none of the probe's devices (its GPUs, or without any the cache's
// snapshot) covers, whatever the letter case either side writes the card's name in.
void set_gpu_list(ProbeState& probe, GpuList listed);

// After a GPU plug-in load: the devices ggml lists now replace the probe's GPUs and notes
// (set_gpu_list), with the notes on undriven adapters after them.
void relist_gpus(ProbeState& probe);

// The CPU first, then the probe's GPUs, or without any the GPUs of the cache's snapshot.
std::vector<DeviceInfo> all_devices(const ProbeState& probe);

// Lists the device as bad in the probe's cache (and drops the verdicts that chose it),
// refreshes the cache's device snapshot and writes gpu-probe.json; a failed write is
// logged as "cannot write {}: {}" under qv_stt::probe.
void mark_device_bad(ProbeState& probe, const DeviceInfo& device, std::string_view reason,
                     const std::filesystem::path& data_dir);

ProbeReport build_probe_report(const ProbeState& probe, std::optional<std::string> pending);

// The 3 s test clip embedded in the program: a 16 kHz mono 16-bit WAV file.
std::string_view calibration_clip();

// Times the clip on the CPU and on each usable GPU of the probe (a warm-up and a timed
// run each, 90 s per device, on `threads` CPU threads); stops early when `cancel` is set.
std::vector<Calibration> calibrate_devices(const ProbeState& probe, const std::filesystem::path& model_path,
                                           const CancelFlag& cancel,
                                           const std::optional<std::filesystem::path>& vad_model,
                                           const EngineLoader& load, std::int32_t threads,
                                           std::chrono::milliseconds device_limit = std::chrono::seconds(90));

// Stores the timings and their verdict for the probe's model in gpu-probe.json (GPUs
// that failed are marked bad) and gives the verdict.
Verdict record_calibration(ProbeState& probe, const std::vector<Calibration>& timings,
                           const std::filesystem::path& data_dir);

}  // namespace qv::stt
