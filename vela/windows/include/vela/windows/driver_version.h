#pragma once
// GPU driver versions through the vendors' own libraries (AMD AGS, NVAPI), loaded at run
// time from the system folder when present.

#include "vela/error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vela {

// "532.15 r530_00": the version's hundreds, a point, the rest without leading zeros, a
// blank and the branch (UTF-8, invalid bytes replaced).
std::string nvidia_version_text(std::uint32_t version, std::string_view branch);
// "24.1.1 (31.0.24001.1)"; a missing text reads "Unknown Radeon Software Version" or
// "Unknown Radeon Driver Version".
std::string amd_version_text(const char* radeon_software_version, const char* driver_version);

#ifdef _WIN32
// A missing library fails with "Loading dll: {name}" over the system error.
Result<std::string> amd_driver_version(std::string_view library);
Result<std::string> nvidia_driver_version(std::string_view library);
#endif

}  // namespace vela
