// The client area of a window that draws its own frame, in a proposed window rectangle.

#include "vela/windows/frame_rules.h"

namespace vela {

bool shapes_own_frame(bool hide_title_bar, bool proposes_rectangles, bool fullscreen) {
    return hide_title_bar && proposes_rectangles && !fullscreen;
}

WindowRect client_without_title_bar(WindowRect proposed_window, WindowRect system_client, bool maximized,
                                    FrameMetrics metrics) {
    WindowRect client = system_client;
    client.top = proposed_window.top;
    if (maximized) client.top += metrics.frame_x + metrics.padded_border;
    return client;
}

}  // namespace vela
