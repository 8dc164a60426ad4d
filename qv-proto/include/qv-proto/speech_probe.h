#pragma once
// What the speech helper qv-stt finds out about the machine's compute devices and what
// it decides: the probe report, its parts, and the verdict cache gpu-probe.json. The
// helper writes them; the main program reads the probe report into the same records.
//
// Writing: every key always, in declared order, an absent optional value as null; one
// line (in events) or indented by two spaces (files, `probe --json`), with the depth at
// which the record stands. Reading is strict: objects only, keys matched exactly,
// unknown keys skipped, a known key twice "duplicate field `id`", a required key missing
// "missing field `cpu`", wrong types and widths refused, each message followed by
// " at line L column C"; a document is one value with only white space after it.

#include "qv-base/json_schema.h"
#include "qv-base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::proto::stt {

namespace json = base::json;

// The kind of a compute device: the processor, a discrete GPU (and any device that is
// neither of the others), a GPU integrated with the processor.
enum class DeviceKind : std::uint8_t { cpu, gpu, igpu };
constexpr auto json_enum(DeviceKind) {
    return json::string_enum("cpu", "gpu", "igpu");
}

// One compute device. `id` is ggml's device name ("Vulkan0", "CPU"): what a device
// preference names.
struct DeviceInfo {
    std::string id;
    std::string name;
    std::string backend;  // lower case
    DeviceKind kind = DeviceKind::cpu;
    std::uint64_t memory_free_mb = 0;
    std::uint64_t memory_total_mb = 0;
    // The GPU index whisper.cpp takes; none for the processor.
    std::optional<std::int32_t> gpu_ordinal;

    static constexpr auto json_record =
        json::record(
            "DeviceInfo", json::required("id", &DeviceInfo::id), json::required("name", &DeviceInfo::name),
            json::required("backend", &DeviceInfo::backend), json::required("kind", &DeviceInfo::kind),
            json::required("memory_free_mb", &DeviceInfo::memory_free_mb),
            json::required("memory_total_mb", &DeviceInfo::memory_total_mb),
            json::optional("gpu_ordinal", &DeviceInfo::gpu_ordinal))
            .objects_only();
    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

struct CpuInfo {
    std::string name;
    std::uint32_t physical_cores = 0;
    std::uint32_t logical_cores = 0;
    std::uint64_t ram_mb = 0;
    std::optional<std::string> variant;  // the CPU back-end variant loaded
    bool avx2 = false;

    static constexpr auto json_record =
        json::record("CpuInfo", json::required("name", &CpuInfo::name),
                     json::required("physical_cores", &CpuInfo::physical_cores),
                     json::required("logical_cores", &CpuInfo::logical_cores),
                     json::required("ram_mb", &CpuInfo::ram_mb), json::optional("variant", &CpuInfo::variant),
                     json::required("avx2", &CpuInfo::avx2))
            .objects_only();
    friend bool operator==(const CpuInfo&, const CpuInfo&) = default;
};

// One timing of the test clip on one device; `error` says why it failed (then `ms` is 0).
struct Calibration {
    std::string device;
    std::string name;
    DeviceKind kind = DeviceKind::cpu;
    std::uint64_t ms = 0;
    std::uint64_t warmup_ms = 0;
    std::string model_id;
    std::optional<std::string> error;

    static constexpr auto json_record =
        json::record(
            "Calibration", json::required("device", &Calibration::device),
            json::required("name", &Calibration::name), json::required("kind", &Calibration::kind),
            json::required("ms", &Calibration::ms), json::required("warmup_ms", &Calibration::warmup_ms),
            json::required("model_id", &Calibration::model_id), json::optional("error", &Calibration::error))
            .objects_only();
    friend bool operator==(const Calibration&, const Calibration&) = default;
};

// A device that failed and is no longer chosen on its own.
struct BadDevice {
    std::string device;
    std::string name;
    std::string reason;

    static constexpr auto json_record =
        json::record("BadDevice", json::required("device", &BadDevice::device),
                     json::required("name", &BadDevice::name), json::required("reason", &BadDevice::reason))
            .objects_only();
    friend bool operator==(const BadDevice&, const BadDevice&) = default;
};

// A device chosen, by its id, and why.
struct Verdict {
    std::string device;
    std::string why;

    static constexpr auto json_record = json::record("Verdict", json::required("device", &Verdict::device),
                                                     json::required("why", &Verdict::why))
                                            .objects_only();
    friend bool operator==(const Verdict&, const Verdict&) = default;
};

// The saved outcome of one calibration of one model.
struct ModelVerdict {
    std::string model_id;
    std::vector<Calibration> calibration;
    Verdict verdict;
    std::uint64_t at = 0;  // seconds since 1970-01-01 UTC

    static constexpr auto json_record =
        json::record("ModelVerdict", json::required("model_id", &ModelVerdict::model_id),
                     json::required("calibration", &ModelVerdict::calibration),
                     json::required("verdict", &ModelVerdict::verdict),
                     json::required("at", &ModelVerdict::at))
            .objects_only();
    friend bool operator==(const ModelVerdict&, const ModelVerdict&) = default;
};

// What one probe found, with its fifteen keys.
struct ProbeReport {
    std::string fingerprint;
    std::vector<std::string> fingerprint_parts;
    std::vector<DeviceInfo> devices;
    std::vector<std::string> ignored;
    std::vector<std::string> undriven_gpus;
    CpuInfo cpu;
    std::string plugin_dir;
    std::vector<std::string> plugins_loaded;
    std::vector<std::string> plugins_failed;
    bool vulkan_loader = false;
    std::vector<Calibration> calibration;
    std::vector<BadDevice> bad;
    Verdict verdict;
    bool from_cache = false;
    std::optional<std::string> pending;

    static constexpr auto json_record =
        json::record(
            "ProbeReport", json::required("fingerprint", &ProbeReport::fingerprint),
            json::required("fingerprint_parts", &ProbeReport::fingerprint_parts),
            json::required("devices", &ProbeReport::devices),
            json::required("ignored", &ProbeReport::ignored),
            json::defaulted("undriven_gpus", &ProbeReport::undriven_gpus),
            json::required("cpu", &ProbeReport::cpu), json::required("plugin_dir", &ProbeReport::plugin_dir),
            json::required("plugins_loaded", &ProbeReport::plugins_loaded),
            json::required("plugins_failed", &ProbeReport::plugins_failed),
            json::required("vulkan_loader", &ProbeReport::vulkan_loader),
            json::required("calibration", &ProbeReport::calibration),
            json::required("bad", &ProbeReport::bad), json::required("verdict", &ProbeReport::verdict),
            json::required("from_cache", &ProbeReport::from_cache),
            json::optional("pending", &ProbeReport::pending))
            .objects_only();
    friend bool operator==(const ProbeReport&, const ProbeReport&) = default;
};

// The content of gpu-probe.json.
struct Cache {
    std::uint32_t version = 1;
    std::string fingerprint;
    std::vector<std::string> parts;
    std::string app;
    std::vector<DeviceInfo> devices;
    std::vector<std::string> ignored;
    std::vector<ModelVerdict> verdicts;  // at most one per model id
    std::vector<BadDevice> bad;          // at most one per device id

    static constexpr auto json_record =
        json::record("Cache", json::required("version", &Cache::version),
                     json::required("fingerprint", &Cache::fingerprint),
                     json::required("parts", &Cache::parts), json::required("app", &Cache::app),
                     json::defaulted("devices", &Cache::devices), json::defaulted("ignored", &Cache::ignored),
                     json::required("verdicts", &Cache::verdicts), json::required("bad", &Cache::bad))
            .objects_only();
    friend bool operator==(const Cache&, const Cache&) = default;
};

// The writers. Indented text starts on the caller's line and indents its members
// `depth` + 1 levels; nothing follows the closing brace.
std::string write_device_info(const DeviceInfo& device, bool indented = false, std::size_t depth = 0);
std::string write_cpu_info(const CpuInfo& cpu, bool indented = false, std::size_t depth = 0);
std::string write_calibration(const Calibration& calibration, bool indented = false, std::size_t depth = 0);
std::string write_bad_device(const BadDevice& bad, bool indented = false, std::size_t depth = 0);
std::string write_verdict(const Verdict& verdict, bool indented = false, std::size_t depth = 0);
std::string write_model_verdict(const ModelVerdict& verdict, bool indented = false, std::size_t depth = 0);
std::string write_probe_report(const ProbeReport& report, bool indented = false, std::size_t depth = 0);
// gpu-probe.json's text: indented, ending with "}".
std::string write_cache(const Cache& cache);

// The readers of whole documents.
base::Result<Cache> read_cache(std::string_view text);
// The main program's reader of `probe --json`: records also in their array form, kinds
// also as {"gpu":null}.
base::Result<ProbeReport> read_probe_report(std::string_view text);
base::Result<DeviceInfo> read_device_info(std::string_view text);

}  // namespace qv::proto::stt
