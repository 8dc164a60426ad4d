#pragma once
// The portable parts of a display on Windows: its name-based identifier and where a new
// window goes on it.

#include "vela/backend/display.h"
#include "vela/geometry.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace vela {

// The SHA-1 digest of the bytes.
std::array<std::uint8_t, 20> sha1(std::string_view bytes);

// The version-5 (SHA-1, name-based) identifier of a name in the DNS namespace.
Uuid uuid_v5_dns(std::string_view name);

// Centred on the display's bounds, at most 1536 x 1095 logical pixels.
Bounds<float> default_window_bounds_on(Bounds<float> display_bounds);

// Logical bounds from a physical rectangle (left, top, width, height) at a scale.
Bounds<float> logical_bounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                             float scale);

}  // namespace vela
