// The platform operations' portable rules: system cursors, credential targets and
// limits, and the appearance's fallback.

#include "vela/windows/platform_rules.h"

#include "vela/backend/window.h"
#include "vela/log.h"

namespace vela {

// Small lookups and checks behind the platform operations: cursor IDs, credential names and sizes,
// and the light or dark appearance. Each works from its arguments alone. Where input is unknown or
// failed there is a fallback: an unlisted cursor style gives the arrow, and a failed appearance
// read is logged and gives light.
std::uint16_t system_cursor_for_style(std::uint8_t style) {
    constexpr std::uint16_t arrow = 32512, ibeam = 32513, cross = 32515, size_nwse = 32642, size_nesw = 32643,
                            size_we = 32644, size_ns = 32645, no = 32648, hand = 32649;
    switch (style) {
        case 1:
        case 16:
            return ibeam;
        case 2:
            return cross;
        case 5:
        case 18:
            return hand;
        case 6:
        case 7:
        case 8:
        case 14:
            return size_we;
        case 9:
        case 10:
        case 11:
        case 15:
            return size_ns;
        case 12:
            return size_nwse;
        case 13:
            return size_nesw;
        case 17:
            return no;
        default:
            return arrow;
    }
}

std::string credential_target(std::string_view url) {
    // Credentials are looked up by this exact text, so changing the prefix would orphan those
    // already stored.
    return "orlan:url=" + std::string(url);
}

std::optional<std::string> credential_size_error(std::string_view url, std::size_t password_bytes) {
    // A password of exactly the limit passes. The message names the URL and the size but not the
    // password.
    if (password_bytes <= credential_size_limit) return std::nullopt;
    return "credential for " + std::string(url) + " is " + std::to_string(password_bytes) +
           " bytes, which exceeds the Windows Credential Manager limit of " +
           std::to_string(credential_size_limit) + " bytes";
}

WindowAppearance appearance_or_light(const Result<WindowAppearance>& read) {
    if (read) return *read;
    log_error("vela_windows::platform", read.error());
    return WindowAppearance::light;
}

}  // namespace vela
