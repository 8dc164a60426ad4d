// The machine probe: the verdict cache read for the fingerprint (dropped, with what changed,
// when that differs), GPU plug-ins loaded unless the CPU is asked for or was the saved choice,
// and the device chosen. Calibration times each usable device on the built-in clip after a
// warm-up run, each under a time limit; failures and verdicts are saved to gpu-probe.json.

#include "qv-stt/probe.h"

#include "qv-base/log.h"
#include "qv-base/path_text.h"
#include "qv-base/unicode.h"
#include "qv-os/env.h"
#include "qv-os/machine.h"
#include "qv-stt/devices.h"
#include "qv-stt/fingerprint.h"
#include "qv-stt/plugins.h"

#include <algorithm>
#include <chrono>

namespace qv::stt {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view probe_log_target = "qv_stt::probe";

// What the display adapters are matched against: the name of every device that is not
// the CPU, lower-cased (full Unicode), since Windows and ggml write a card's name in
// letter cases of their own.
std::vector<std::string> adapter_match_names(const std::vector<DeviceInfo>& devices) {
    std::vector<std::string> names;
    for (const DeviceInfo& d : devices) {
        if (d.kind != DeviceKind::cpu) names.push_back(base::to_lowercase(d.name));
    }
    return names;
}

void append_new(std::vector<std::string>& to, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (std::find(to.begin(), to.end(), line) == to.end()) to.push_back(line);
    }
}

// Works on the names as ggml registers them, where the CPU backend is "CPU" in capitals; the
// lower-cased backend field of a device would not match.
bool names_gpu_backend(const std::vector<std::string>& registered) {
    return std::any_of(registered.begin(), registered.end(), [](const std::string& n) { return n != "CPU"; });
}

void save_or_warn(const fs::path& data_dir, const Cache& cache) {
    if (auto saved = save_probe_cache(data_dir, cache); !saved) {
        QV_LOG_WARN(probe_log_target, "cannot write {}: {}", data_dir / probe_cache_file,
                    saved.error().message);
    }
}

std::uint64_t unix_seconds_now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge
    // number.
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace

// The assignment of gpus has to come first, because all_devices reads it, and probe.cpu, for the
// names the adapters are matched against. The old ignored notes are replaced, so notes from other
// sources must be appended after this call.
void set_gpu_list(ProbeState& probe, GpuList listed) {
    probe.gpus = std::move(listed.gpus);
    probe.ignored = std::move(listed.ignored);
    append_new(probe.ignored,
               note_gpus_without_vulkan(probe.adapters, adapter_match_names(all_devices(probe))));
}

DeviceInfo fallback_cpu_device() {
    DeviceInfo cpu;
    cpu.id = "CPU";
    cpu.name = read_cpu_name();
    cpu.backend = "cpu";
    cpu.kind = DeviceKind::cpu;
    return cpu;
}

// The steps depend on each other: the fingerprint decides whether the cache holds, the saved
// verdict decides whether GPU plug-ins load, and the loaded plug-ins decide which devices can be
// listed and chosen.
ProbeState probe_machine(const ProbeInput& input) {
    ProbeState probe;
    probe.model_id = input.model_id;
    probe.model_size = input.model_size;
    probe.plugin_dir = input.plugin_dir;

    MachineFingerprint machine =
        machine_fingerprint([](std::string_view name) { return os::env_var(name); }, input.plugin_dir);
    probe.fingerprint = machine.fingerprint;
    probe.parts = machine.parts;
    probe.adapters = machine.adapters;

    CacheLoad load = load_probe_cache(input.data_dir, probe.fingerprint);
    switch (load.kind) {
        case CacheLoad::Kind::missing:
            probe.cache = new_probe_cache(probe.fingerprint, probe.parts);
            probe.source = CacheSource::none;
            break;
        case CacheLoad::Kind::changed:
            probe.cache = new_probe_cache(probe.fingerprint, probe.parts);
            probe.source = CacheSource::dropped;
            probe.changes = fingerprint_changes(load.parts, probe.parts);
            break;
        case CacheLoad::Kind::loaded:
            probe.cache = std::move(load.cache);
            probe.source = CacheSource::loaded;
            break;
    }
    // Stays empty for a missing or dropped cache, so a verdict saved under another fingerprint
    // cannot steer the choice.
    std::optional<Verdict> saved;
    if (probe.source == CacheSource::loaded) {
        if (const ModelVerdict* v = saved_verdict(probe.cache, probe.model_id)) saved = v->verdict;
    }

    PluginReport cpu_plugins = load_ggml_plugins(input.plugin_dir / "cpu");
    probe.registered = cpu_plugins.registered;
    probe.plugin_failures = cpu_plugins.failed;

    // A named device needs the GPU plug-ins; auto needs them unless the saved verdict is the CPU.
    // So auto with a saved "CPU" gives false, auto with no verdict gives true, and a CPU
    // preference fails both halves.
    bool load_gpu = input.preference.device() != nullptr ||
                    (input.preference.is_auto() && !(saved && saved->device == "CPU"));
    if (load_gpu) {
        PluginReport gpu_plugins = load_ggml_plugins(input.plugin_dir / "gpu");
        // Replaces the earlier list and does not add to it, since each report names all backends
        // registered so far, the CPU's included.
        probe.registered = gpu_plugins.registered;
        probe.plugin_failures.insert(probe.plugin_failures.end(), gpu_plugins.failed.begin(),
                                     gpu_plugins.failed.end());
        probe.gpu_backends = names_gpu_backend(probe.registered);
    }

    GpuList listed = list_gpus(list_ggml_devices());
    // Must run before the next line, which moves listed away and whose all_devices call needs
    // probe.cpu.
    probe.cpu = listed.cpu ? *listed.cpu : fallback_cpu_device();
    set_gpu_list(probe, std::move(listed));

    if (load_gpu && !probe.gpu_backends) {
        bool said =
            std::any_of(probe.plugin_failures.begin(), probe.plugin_failures.end(), [](const std::string& l) {
                return l.find("libvulkan") != std::string::npos || l.find("vulkan-1") != std::string::npos;
            });
        if (!said && !find_vulkan_loader()) {
            probe.plugin_failures.push_back(
                "the Vulkan loader (vulkan-1.dll) is not installed, so the Vulkan plug-in cannot load");
        }
    }

    probe.choice =
        choose_device(input.preference, probe.cpu, probe.gpus, probe.cache.bad, probe.model_size, saved);
    return probe;
}

void relist_gpus(ProbeState& probe) {
    set_gpu_list(probe, list_gpus(list_ggml_devices()));
    append_new(probe.ignored, undriven_gpu_notes(probe.adapters));
}

// The CPU comes first. When this run listed no GPUs, for instance because a saved CPU verdict kept
// their plug-ins unloaded, the GPUs in the cache are used, so a later save does not erase them.
std::vector<DeviceInfo> all_devices(const ProbeState& probe) {
    std::vector<DeviceInfo> devices{probe.cpu};
    if (!probe.gpus.empty()) {
        devices.insert(devices.end(), probe.gpus.begin(), probe.gpus.end());
    } else {
        for (const DeviceInfo& d : probe.cache.devices) {
            if (d.kind != DeviceKind::cpu) devices.push_back(d);
        }
    }
    return devices;
}

void mark_device_bad(ProbeState& probe, const DeviceInfo& device, std::string_view reason,
                     const fs::path& data_dir) {
    add_bad_device(probe.cache, device.id, device.name, reason);
    // all_devices may read probe.cache.devices, but it returns a new vector, so the old list is
    // read in full before it is replaced.
    probe.cache.devices = all_devices(probe);
    probe.cache.ignored = probe.ignored;
    save_or_warn(data_dir, probe.cache);
}

ProbeReport build_probe_report(const ProbeState& probe, std::optional<std::string> pending) {
    ProbeReport report;
    report.fingerprint = probe.fingerprint;
    report.fingerprint_parts = probe.parts;
    if (probe.source == CacheSource::dropped) {
        std::string joined;
        for (const std::string& change : probe.changes) {
            if (!joined.empty()) joined += "; ";
            joined += change;
        }
        // probe_text_report prints only the parts that begin with "note:", so the prefix has to
        // stay the same in both places.
        report.fingerprint_parts.push_back("note: the saved GPU verdict was dropped because " + joined);
    }
    report.devices = all_devices(probe);
    report.ignored = probe.ignored;
    append_new(report.ignored, probe.cache.ignored);
    // Matched against report.devices, which may hold GPUs from the cache, so a card known from an
    // earlier run is not listed as undriven.
    report.undriven_gpus = unmatched_adapter_labels(probe.adapters, adapter_match_names(report.devices));
    report.cpu.name = probe.cpu.name;
    report.cpu.physical_cores = os::physical_core_count();
    report.cpu.logical_cores = os::logical_processor_count();
    // Shifting by 20 turns bytes into MiB: 17179869184 becomes 16384. An unknown size is reported
    // as 0.
    report.cpu.ram_mb = os::total_memory_bytes().value_or(0) >> 20;
    report.cpu.variant = loaded_cpu_variant();
    report.cpu.avx2 = os::has_avx2();
    report.plugin_dir = base::path_text(probe.plugin_dir);
    report.plugins_loaded = probe.registered;
    report.plugins_failed = probe.plugin_failures;
    report.vulkan_loader = find_vulkan_loader();
    const ModelVerdict* saved = saved_verdict(probe.cache, probe.model_id);
    if (saved) report.calibration = saved->calibration;
    report.bad = probe.cache.bad;
    report.verdict = {probe.choice.device.id, probe.choice.why};
    // A loaded cache may hold verdicts for other models only, so the model's own verdict is
    // required too.
    report.from_cache = probe.source == CacheSource::loaded && saved != nullptr;
    report.pending = std::move(pending);
    return report;
}

// Tries the CPU first, then the usable GPUs. A device that fails keeps its entry with an error and
// the next one still runs. Cancelling ends the loop and returns the entries made so far.
std::vector<Calibration> calibrate_devices(const ProbeState& probe, const fs::path& model_path,
                                           const CancelFlag& cancel, const std::optional<fs::path>& vad_model,
                                           const EngineLoader& load, std::int32_t threads,
                                           std::chrono::milliseconds device_limit) {
    Samples clip = read_recording_bytes(calibration_clip()).value_or(Samples{});
    std::vector<DeviceInfo> devices{probe.cpu};
    std::vector<std::string> rejections;
    const std::uint64_t need = model_need_mb(probe.model_size);
    for (const DeviceInfo& gpu : probe.gpus) {
        if (usable_gpu(gpu, probe.cache.bad, need, rejections)) devices.push_back(gpu);
    }
    const TranscribeOptions options{"en", "", false};
    auto cancelled = [&] { return cancel && cancel->load(); };

    std::vector<Calibration> results;
    for (const DeviceInfo& device : devices) {
        // The engine request carries no cancel flag, so this is the last check before a load.
        if (cancelled()) break;
        Calibration entry{device.id, device.name, device.kind, 0, 0, probe.model_id, std::nullopt};
        EngineRequest request{
            model_path, probe.model_id, device, threads, vad_model, std::nullopt, default_flash_attn(device)};
        auto engine = load(request);
        if (!engine) {
            entry.error = engine.error().message;
            results.push_back(std::move(entry));
            continue;
        }
        RunControl run;
        // One deadline covers both runs and starts after the load: with a limit of 60 s, a warm-up
        // of 45 s leaves 15 s for the timed run.
        run.deadline = std::chrono::steady_clock::now() + device_limit;
        run.cancel = cancel;
        auto warmup = (*engine)->transcribe(clip, options, run);
        if (!warmup) {
            // A cancelled run says nothing about the device, so it leaves no entry; otherwise
            // record_calibration would mark a GPU as bad for it.
            if (warmup.error().kind == RunError::Kind::cancelled) break;
            entry.error = warmup.error().text();
            results.push_back(std::move(entry));
            continue;
        }
        entry.warmup_ms = warmup->decode_ms;
        auto timed = (*engine)->transcribe(clip, options, run);
        if (!timed) {
            if (timed.error().kind == RunError::Kind::cancelled) break;
            entry.error = timed.error().text();
            results.push_back(std::move(entry));
            continue;
        }
        entry.ms = timed->decode_ms;
        results.push_back(std::move(entry));
    }
    return results;
}

// The verdict is cached and returned, while probe.choice keeps its old value.
Verdict record_calibration(ProbeState& probe, const std::vector<Calibration>& timings,
                           const fs::path& data_dir) {
    Verdict verdict = timing_verdict(timings, probe.cpu.id, probe.gpus);
    for (const Calibration& c : timings) {
        if (c.error && c.kind != DeviceKind::cpu) add_bad_device(probe.cache, c.device, c.name, *c.error);
    }
    probe.cache.devices = all_devices(probe);
    probe.cache.ignored = probe.ignored;
    // The model's older verdict goes first, so that saved_verdict has one entry to find.
    remove_model_verdicts(probe.cache, probe.model_id);
    probe.cache.verdicts.push_back({probe.model_id, timings, verdict, unix_seconds_now()});
    // The cache now holds a verdict for this fingerprint, so later reports say it came from there
    // and no longer carry the dropped note.
    probe.source = CacheSource::loaded;
    probe.changes.clear();
    save_or_warn(data_dir, probe.cache);
    return verdict;
}

}  // namespace qv::stt
