#pragma once
// xterm mouse reports: what a press, release or motion at a cell sends to a program that
// asked for mouse reporting, in the SGR, UTF-8 or default encoding.

#include <cstdint>
#include <optional>
#include <string>

namespace qv::term {

// The view's buttons in the order of their report codes 0, 1, 2, 64, 65, 66, 67 and 3.
enum class MouseButtonIndex : std::uint8_t {
    left,
    middle,
    right,
    wheel_up,
    wheel_down,
    wheel_left,
    wheel_right,
    none,
};

enum class MouseReportKind : std::uint8_t { press, release, motion };

struct MouseReportModifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

// Whether any of the modes 1000, 1002 and 1003 is on.
bool mouse_mode_on(std::uint32_t modes);

// The report for an event at a 0-based column and row under the mode set (mode:: bits),
// or none when the modes do not ask for it or the default encoding cannot carry the
// coordinates (above 223).
std::optional<std::string> encode_mouse_report(std::uint32_t modes, MouseButtonIndex button,
                                               MouseReportKind kind, int column, int row,
                                               MouseReportModifiers modifiers);

}  // namespace qv::term
