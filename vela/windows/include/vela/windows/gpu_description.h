#pragma once
// The description of the GPU that draws a window, for diagnostics: its name, whether it is
// a software adapter, the vendor and the driver version.

#include "vela/backend/window.h"
#include "vela/error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vela {

inline constexpr std::uint32_t amd_vendor_id = 0x1002;
inline constexpr std::uint32_t nvidia_vendor_id = 0x10DE;
inline constexpr std::uint32_t intel_vendor_id = 0x8086;
// DXGI_ADAPTER_FLAG_SOFTWARE.
inline constexpr std::uint32_t software_adapter_flag = 2;

// What the description reads of the adapter.
struct AdapterDescription {
    std::u16string description;
    std::uint32_t vendor_id = 0;
    std::uint32_t flags = 0;
};

// Where the driver version comes from.
class GpuDriverSources {
  public:
    virtual ~GpuDriverSources() = default;
    virtual Result<AdapterDescription> adapter_description() = 0;
    // The user-mode driver version DXGI reports for the adapter.
    virtual Result<std::uint64_t> user_mode_driver_version() = 0;
    // Through the vendors' libraries, loaded by file name.
    virtual Result<std::string> amd_driver_version(std::string_view library) = 0;
    virtual Result<std::string> nvidia_driver_version(std::string_view library) = 0;
};

// "AMD Corporation", "NVIDIA Corporation", "Intel Corporation" or
// "Unknown Vendor (ID: 0x1AB8)".
std::string gpu_vendor_name(std::uint32_t vendor_id);
// The four 16-bit parts from the highest, in decimal, joined by dots: "31.0.101.5141".
std::string driver_version_text(std::uint64_t version);
// The description; only a failed adapter description fails it. A driver version that
// cannot be had is logged ("Failed to get gpu driver info" over its cause) and reads
// "Unknown Driver".
Result<GpuSpecs> describe_gpu(GpuDriverSources& sources);

}  // namespace vela
