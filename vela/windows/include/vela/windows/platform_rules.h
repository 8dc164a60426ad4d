#pragma once
// Small rules of the platform operations that need no system: the system cursor of a
// cursor style, the credential target and size limit, and the light answer when the
// appearance can't be read.

#include "vela/error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vela {

enum class WindowAppearance : std::uint8_t;

// The resource id of the system cursor (IDC_ARROW is 32512) for a cursor style code;
// codes without a cursor of their own give the arrow.
std::uint16_t system_cursor_for_style(std::uint8_t style);

inline constexpr std::size_t credential_size_limit = 2560;

// "orlan:url=" followed by the URL.
std::string credential_target(std::string_view url);

// The refusal of a password too long for the credential store; none when it fits.
std::optional<std::string> credential_size_error(std::string_view url, std::size_t password_bytes);

// The appearance read, or light after the error is logged.
WindowAppearance appearance_or_light(const Result<WindowAppearance>& read);

}  // namespace vela
