// ggml's devices as the helper lists them: the first CPU kept, other accelerators and software
// renderers set aside, a card listed twice kept once (its CUDA entry preferred), discrete GPUs
// first; the CPU plug-in's variant from a module's file name, and the CPU's name with each run
// of white space made one blank.

#include "qv-stt/devices.h"

#include "ascii.h"
#include "qv-base/format.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "qv-os/machine.h"

#include <algorithm>

namespace qv::stt {

// Turns ggml's record into the helper's own. Type 0 is the CPU, 2 an integrated GPU, and the rest
// count as discrete, so callers have to filter other types first. Bytes become MB by the shift:
// 8589934592 gives 8192.
DeviceInfo gpu_from_ggml_device(const GgmlDevice& device, std::optional<std::uint32_t> ordinal) {
    DeviceInfo info;
    info.id = device.name;
    info.name = device.description;
    info.backend = device.backend;
    info.kind = device.type == 0 ? DeviceKind::cpu : device.type == 2 ? DeviceKind::igpu : DeviceKind::gpu;
    info.memory_free_mb = device.memory_free >> 20;
    info.memory_total_mb = device.memory_total >> 20;
    if (ordinal) info.gpu_ordinal = static_cast<std::int32_t>(*ordinal);
    return info;
}

// Looks for a known name anywhere in the description, ignoring case, so a version or driver text
// around it does not matter.
bool is_software_renderer(std::string_view description) {
    const std::string lower = base::to_lowercase(description);
    for (std::string_view word : {"llvmpipe", "lavapipe", "softpipe", "swiftshader", "software rasterizer",
                                  "microsoft basic render"}) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

// Sorts the devices in one pass and keeps ggml's order until the partition at the end. Devices set
// aside leave a sentence in ignored, except further CPUs, which are skipped without one.
GpuList list_gpus(const std::vector<GgmlDevice>& devices) {
    GpuList list;
    std::uint32_t next_ordinal = 0;
    for (const GgmlDevice& device : devices) {
        if (device.type == 0) {
            if (!list.cpu) list.cpu = gpu_from_ggml_device(device, std::nullopt);
            continue;
        }
        if (device.type != 1 && device.type != 2) {
            list.ignored.push_back(
                base::format("{} ({}) is an accelerator that whisper.cpp does not use here", device.name,
                             device.description));
            continue;
        }
        // The number goes up before the tests below, so renderers and duplicates use one up too.
        // If a software renderer comes first it takes 0 and the real card gets 1. engine_load
        // hands this number to whisper.cpp, so it must remain the place among all GPU entries, not
        // among those kept.
        DeviceInfo gpu = gpu_from_ggml_device(device, next_ordinal++);
        if (is_software_renderer(device.description)) {
            list.ignored.push_back(
                base::format("{} ({}) is a software renderer, the CPU in disguise", gpu.id, gpu.name));
            continue;
        }
        // Two entries count as one card when name and total memory agree. Free memory is not
        // compared, as it may change between readings.
        auto same = std::find_if(list.gpus.begin(), list.gpus.end(), [&](const DeviceInfo& kept) {
            return kept.name == gpu.name && kept.memory_total_mb == gpu.memory_total_mb;
        });
        if (same == list.gpus.end()) {
            list.gpus.push_back(std::move(gpu));
        } else if (gpu.backend == "cuda" && same->backend != "cuda") {
            // Written before the assignment below, while the kept entry still holds the old id.
            // The new entry then takes over the same place in the list.
            list.ignored.push_back(
                base::format("{} ({}) is the same card as {}", same->id, same->name, gpu.id));
            *same = std::move(gpu);
        } else {
            list.ignored.push_back(
                base::format("{} ({}) is the same card as {}", gpu.id, gpu.name, same->id));
        }
    }
    // The stable form keeps ggml's order inside each of the two groups.
    std::stable_partition(list.gpus.begin(), list.gpus.end(),
                          [](const DeviceInfo& gpu) { return gpu.kind == DeviceKind::gpu; });
    return list;
}

// Works on the lower-case name, so on Linux "libggml-cpu-haswell.so" gives "haswell", while
// "libggml-cpu.so" has no variant and gives none.
std::optional<std::string> cpu_variant_of_module(std::string_view file_name) {
#ifdef _WIN32
    constexpr std::string_view prefix = "ggml-cpu-", suffix = ".dll";
#else
    constexpr std::string_view prefix = "libggml-cpu-", suffix = ".so";
#endif
    const std::string lower = detail::ascii_lower(file_name);
    // The name must be at least as long as prefix and suffix together, which keeps the subtraction
    // in substr from wrapping below zero. A name of exactly that length passes here and is refused
    // as an empty variant.
    if (lower.size() <= prefix.size() + suffix.size() - 1 || !lower.starts_with(prefix) ||
        !lower.ends_with(suffix)) {
        return std::nullopt;
    }
    std::string variant = lower.substr(prefix.size(), lower.size() - prefix.size() - suffix.size());
    if (variant.empty()) return std::nullopt;
    return variant;
}

std::string read_cpu_name() {
    std::optional<std::string> raw = os::cpu_name();
    if (!raw) return "unknown CPU";
    // Pieces between runs of white space, joined by one blank.
    std::string name;
    // Remembers a gap until the next visible character arrives, so blanks at the end are never
    // written. With the test for an empty name, those at the start vanish too: "  A   B " becomes
    // "A B".
    bool blank = false;
    std::string_view text = *raw;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t length = base::decode_utf8(text.substr(i), c);
        const bool space = length != 0 && base::is_white_space(c);
        // Stepping on by one byte keeps the loop moving; the byte itself is copied into the name
        // unchanged.
        if (length == 0) length = 1;  // a stray byte is no white space
        if (space) {
            blank = !name.empty();
        } else {
            if (blank) name += ' ';
            blank = false;
            name.append(text, i, length);
        }
        i += length;
    }
    return name;
}

}  // namespace qv::stt
