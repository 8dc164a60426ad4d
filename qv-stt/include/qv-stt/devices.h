#pragma once
// The compute devices that ggml offers, as the speech helper sees them: which GPUs it may
// use, which it sets aside and why, and three facts about the machine.

#include "qv-proto/speech_probe.h"
#include "qv-stt/plugins.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::stt {

using proto::stt::DeviceInfo;
using proto::stt::DeviceKind;

// A ggml device as a DeviceInfo: its name as the id, its description as the name, the
// kind from its type, memory in whole MiB, and the GPU ordinal given.
DeviceInfo gpu_from_ggml_device(const GgmlDevice& device, std::optional<std::uint32_t> ordinal);

struct GpuList {
    std::vector<DeviceInfo> gpus;      // usable, discrete ones first
    std::vector<std::string> ignored;  // one note per device set aside, in ggml's order
    std::optional<DeviceInfo> cpu;     // the first CPU device
};

// Sorts ggml's devices: software renderers, accelerators and second listings of the
// same card (the same description and total memory; CUDA wins over another back-end)
// are set aside with a note. Ordinals count every GPU-type device in ggml's order.
GpuList list_gpus(const std::vector<GgmlDevice>& devices);

// The description names a renderer that runs on the CPU (llvmpipe, lavapipe, …).
bool is_software_renderer(std::string_view description);

// The variant of the CPU plug-in a loaded module's file name gives ("ggml-cpu-zen4.dll"
// on Windows, "libggml-cpu-zen4.so" on Linux, any letter case): "zen4".
std::optional<std::string> cpu_variant_of_module(std::string_view file_name);

// The variant of the CPU plug-in loaded in this process: the first module, in the
// system's order, whose name gives one.
std::optional<std::string> loaded_cpu_variant();

// The processor's name with its blanks evened out; "unknown CPU" when it cannot be read.
std::string read_cpu_name();

// Whether the Vulkan loader (vulkan-1.dll in the Windows system folder) is installed;
// false on Linux, where the plug-in finds its own.
bool find_vulkan_loader();

}  // namespace qv::stt
