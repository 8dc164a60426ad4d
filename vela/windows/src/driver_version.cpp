// GPU driver versions printed from the numbers the vendors' libraries answer.

#include "vela/windows/driver_version.h"

#include "vela/windows/wide_text.h"

namespace vela {

namespace {
// Formats driver versions for display. Text from the vendor libraries passes through UTF-16 and
// back before it is joined to the rest.
std::string valid_utf8(std::string_view bytes) {
    return utf16_to_utf8(utf8_to_utf16(bytes));
}
}  // namespace

// The last two decimal digits are the minor part: 53612 with branch "r535" gives "536.12 r535".
std::string nvidia_version_text(std::uint32_t version, std::string_view branch) {
    return std::to_string(version / 100) + "." + std::to_string(version % 100) + " " + valid_utf8(branch);
}

// Each null pointer gets its own placeholder, so one known version is still shown.
std::string amd_version_text(const char* radeon_software_version, const char* driver_version) {
    std::string software = radeon_software_version ? valid_utf8(radeon_software_version)
                                                   : std::string("Unknown Radeon Software Version");
    std::string driver =
        driver_version ? valid_utf8(driver_version) : std::string("Unknown Radeon Driver Version");
    return software + " (" + driver + ")";
}

}  // namespace vela
