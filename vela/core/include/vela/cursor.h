#pragma once
// Mouse cursor styles. A style crosses to the platform as an 8-bit code, which the
// platform maps to one of its own cursors; codes it does not know show the arrow.

#include <cstdint>

namespace vela {

enum class CursorStyle : std::uint8_t {
    arrow = 0,
    ibeam = 1,
    pointing_hand = 5,
    resize_left_right = 8,
    resize_up_down = 11,
    operation_not_allowed = 17,
};

}  // namespace vela
