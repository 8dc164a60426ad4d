// The GPU description: name, software flag, vendor and driver version.

#include "vela/windows/gpu_description.h"

#include "vela/log.h"
#include "vela/windows/wide_text.h"

namespace vela {

// Builds a GpuSpecs record from an adapter description and a driver version, which is fetched by a
// route chosen from the vendor ID. The adapter description is required, so its failure goes back
// to the caller. A failed version query is only logged and leaves a placeholder text. A vendor
// without a name here is shown by its ID in hexadecimal.
std::string gpu_vendor_name(std::uint32_t vendor_id) {
    switch (vendor_id) {
        case amd_vendor_id:
            return "AMD Corporation";
        case nvidia_vendor_id:
            return "NVIDIA Corporation";
        case intel_vendor_id:
            return "Intel Corporation";
        default:
            break;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    // Digits come out lowest first, so each goes in at the front: 0x1AB grows as B, AB, 1AB. The
    // body runs once even for 0, which gives "0x0".
    do {
        hex.insert(hex.begin(), digits[vendor_id % 16]);
        vendor_id /= 16;
    } while (vendor_id != 0);
    return "Unknown Vendor (ID: 0x" + hex + ")";
}

std::string driver_version_text(std::uint64_t version) {
    return std::to_string((version >> 48) & 0xFFFF) + "." + std::to_string((version >> 32) & 0xFFFF) + "." +
           std::to_string((version >> 16) & 0xFFFF) + "." + std::to_string(version & 0xFFFF);
}

Result<GpuSpecs> describe_gpu(GpuDriverSources& sources) {
    auto desc = sources.adapter_description();
    if (!desc) return fail(std::move(desc.error()));
    GpuSpecs specs;
    specs.is_software_emulated = (desc->flags & software_adapter_flag) != 0;
    specs.device_name = utf16_name_to_utf8(desc->description);
    specs.driver_name = gpu_vendor_name(desc->vendor_id);
    Result<std::string> info = [&]() -> Result<std::string> {
        switch (desc->vendor_id) {
            case amd_vendor_id:
                return sources.amd_driver_version("amd_ags_x64.dll");
            case nvidia_vendor_id:
                return sources.nvidia_driver_version("nvapi64.dll");
            // Intel lands here too, together with the vendors that have no name.
            default: {
                auto version = sources.user_mode_driver_version();
                if (!version) return fail(std::move(version.error()));
                return driver_version_text(*version);
            }
        }
    }();
    if (info) {
        specs.driver_info = std::move(*info);
    } else {
        log_error("vela_windows::directx_renderer", info.error().context("Failed to get gpu driver info"));
        specs.driver_info = "Unknown Driver";
    }
    return specs;
}

}  // namespace vela
