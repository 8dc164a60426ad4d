// Where the orb window opens.

#include "windows/window_side.h"

#include <algorithm>

namespace qv::shell {

namespace {

// Works out where the orb opens: at a saved point that lies on a display, else at that point held
// to the first display's extent, else, when x or y is not saved, at the configured corner of the
// first display. Both returns go through held, so the 72 pixel square lies wholly inside a display
// that is large enough for it.
constexpr float orb_size = 72;

// The offset held to [0, extent - size]; an extent under the size gives 0.
float held(float offset, float extent) {
    return std::min(std::max(0.0f, extent - orb_size), std::max(0.0f, offset));
}

}  // namespace

std::pair<float, float> orb_window_origin(const std::vector<DisplayBounds>& displays,
                                          const config::Orb& orb) {
    if (orb.x && orb.y) {
        auto x = static_cast<double>(*orb.x);
        auto y = static_cast<double>(*orb.y);
        for (const auto& d : displays) {
            // The bounds are half-open, so an edge shared by two displays belongs to one of them.
            // On a display at left 1920 and 1920 wide, a saved x of 3830 is offset 1910, held to
            // 1848, and opens at 3768.
            if (x >= d.left && x < d.left + d.width && y >= d.top && y < d.top + d.height)
                return {static_cast<float>(d.left) +
                            held(static_cast<float>(x - d.left), static_cast<float>(d.width)),
                        static_cast<float>(d.top) +
                            held(static_cast<float>(y - d.top), static_cast<float>(d.height))};
        }
    }
    DisplayBounds primary = displays.empty() ? DisplayBounds{0, 0, 1600, 900} : displays.front();
    auto dw = static_cast<float>(primary.width);
    auto dh = static_cast<float>(primary.height);
    float x = 0;
    float y = 0;
    if (orb.x && orb.y) {
        x = static_cast<float>(*orb.x);
        y = static_cast<float>(*orb.y);
    } else {
        auto m = static_cast<float>(orb.margin);
        bool left = orb.corner == config::Corner::top_left || orb.corner == config::Corner::bottom_left;
        bool top = orb.corner == config::Corner::top_left || orb.corner == config::Corner::top_right;
        x = left ? m : dw - orb_size - m;
        y = top ? m : dh - orb_size - m;
    }
    return {static_cast<float>(primary.left) + held(x, dw), static_cast<float>(primary.top) + held(y, dh)};
}

}  // namespace qv::shell
