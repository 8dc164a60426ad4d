#pragma once
// The frame of a window without the system's title bar: when the window shapes its own
// client area, and where that client area lies in a proposed window rectangle.

#include "vela/windows/window_rules.h"

#include <cstdint>

namespace vela {

// Whether a non-client size calculation is the window's own: only without a title bar,
// only when the system asks for the client area of a proposed window rectangle (wParam
// TRUE; the one at creation asks without), and never while fullscreen.
bool shapes_own_frame(bool hide_title_bar, bool proposes_rectangles, bool fullscreen);

// The frame metrics for the window's DPI that the client area of a maximized window
// leaves at its top.
struct FrameMetrics {
    std::int32_t frame_x = 0;
    std::int32_t padded_border = 0;
};

// The client area of a window without a title bar: the system's left, right and bottom
// frame stay (from `system_client`, the client area the system computed for
// `proposed_window`); the caption and the top frame become client area. A maximized window
// reaches beyond the monitor by its frame, so its client area starts that much lower and
// nothing of it lies off the screen.
WindowRect client_without_title_bar(WindowRect proposed_window, WindowRect system_client, bool maximized,
                                    FrameMetrics metrics);

}  // namespace vela
