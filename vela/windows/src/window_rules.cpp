// A window's portable rules: styles by kind, pixel conversions, frame sizes and
// non-client hit tests.

#include "vela/windows/window_rules.h"

#include <cmath>
#include <limits>

namespace vela {

namespace {

// Computes a native window's styles, pixel rectangles and hit codes from the values passed in,
// without calling the system. placement_rect turns logical bounds into an outer rectangle in
// physical pixels and restore_bounds reverses it with the same border split, so the two must
// change together. The only state is the button that CaptionButtons holds between a press and its
// release.
constexpr std::uint32_t ws_popup = 0x80000000;
constexpr std::uint32_t ws_caption = 0x00C00000;
constexpr std::uint32_t ws_sysmenu = 0x00080000;
constexpr std::uint32_t ws_thickframe = 0x00040000;
constexpr std::uint32_t ws_minimizebox = 0x00020000;
constexpr std::uint32_t ws_maximizebox = 0x00010000;
constexpr std::uint32_t ws_ex_dlgmodalframe = 0x1;
constexpr std::uint32_t ws_ex_topmost = 0x8;
constexpr std::uint32_t ws_ex_toolwindow = 0x80;
constexpr std::uint32_t ws_ex_appwindow = 0x40000;
constexpr std::uint32_t ws_ex_noredirectionbitmap = 0x00200000;

}  // namespace

// A tool window ignores the base flags, so resizable and minimizable change nothing for it; the
// other kinds build on them.
WindowStyles window_styles(WindowKind kind, bool resizable, bool minimizable,
                           bool direct_composition_disabled) {
    std::uint32_t base = resizable ? ws_sysmenu | ws_thickframe | ws_maximizebox : ws_sysmenu;
    if (minimizable) base |= ws_minimizebox;
    WindowStyles styles;
    switch (kind) {
        case WindowKind::tool_window:
            styles = {0, ws_ex_toolwindow | ws_ex_topmost};
            break;
        case WindowKind::dialog:
            styles = {ws_popup | ws_caption | base, ws_ex_dlgmodalframe};
            break;
        default:
            styles = {base, ws_ex_appwindow};
            break;
    }
    if (!direct_composition_disabled) styles.extended |= ws_ex_noredirectionbitmap;
    return styles;
}

std::int32_t truncate_to_i32(double value) {
    // NaN has to go first: both comparisons below are false for it, and casting it or an
    // out-of-range value to an integer is undefined. With the clamps, 3e9 gives 2147483647.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::int32_t round_to_i32(double value) {
    return truncate_to_i32(std::round(value));
}

// The scaled size is truncated, not rounded, and the border is added unscaled: a width of 100.5 at
// scale 1.25 with a border of 16 gives 125 + 16 = 141.
Point<std::int32_t> min_track_size(Size<float> min_size, float scale, Point<std::int32_t> border_offset) {
    return {truncate_to_i32(double(min_size.width) * scale) + border_offset.x,
            truncate_to_i32(double(min_size.height) * scale) + border_offset.y};
}

WindowRect placement_rect(Bounds<float> bounds, float scale, Point<std::int32_t> border_offset) {
    std::int32_t x = round_to_i32(double(bounds.origin.x) * scale);
    std::int32_t y = round_to_i32(double(bounds.origin.y) * scale);
    std::int32_t width = round_to_i32(double(bounds.size.width) * scale);
    std::int32_t height = round_to_i32(double(bounds.size.height) * scale);
    std::int32_t bx = border_offset.x, by = border_offset.y;
    // An odd border puts its extra pixel on the right and bottom. At scale 1, x 100, width 800 and
    // border 15 give left 93 and right 908; restore_bounds gets back 93 + 7 = 100 and 815 - 15 =
    // 800.
    return {x - bx / 2, y - by / 2, x + width + bx - bx / 2, y + height + by - by / 2};
}

Bounds<float> restore_bounds(WindowRect normal, Point<std::int32_t> border_offset, float scale) {
    std::int32_t hx = border_offset.x / 2, hy = border_offset.y / 2;
    return {{float(normal.left + hx) / scale, float(normal.top + hy) / scale},
            {float(normal.right - normal.left - border_offset.x) / scale,
             float(normal.bottom - normal.top - border_offset.y) / scale}};
}

std::optional<std::int32_t> window_hit_test(const WindowHitTest& test) {
    std::optional<std::int32_t> code;
    std::int32_t fallback = test.movable ? ht_caption : ht_nowhere;
    if (test.area) {
        switch (*test.area) {
            case WindowControlArea::drag:
                // An unmovable window leaves the code empty here, whereas a disabled maximize or
                // minimize button falls back to ht_nowhere.
                if (test.movable) code = ht_caption;
                break;
            case WindowControlArea::close:
                code = ht_close;
                break;
            case WindowControlArea::maximize:
                code = test.resizable ? ht_maxbutton : fallback;
                break;
            case WindowControlArea::minimize:
                code = test.minimizable ? ht_minbutton : fallback;
                break;
        }
    }
    // The top strip comes last and returns at once, so it wins over a control area found above.
    if (test.hide_title_bar && test.resizable && !test.maximized) {
        auto [x, y] = test.client_point;
        if (y >= 0 && y <= test.frame_x + test.padded_border) {
            if (x <= 0) return ht_topleft;
            if (x >= test.window_width - 1 - 2 * (test.frame_y + test.padded_border)) return ht_topright;
            return ht_top;
        }
    }
    return code;
}

bool CaptionButtons::press(bool left_button, std::int32_t hit_code) {
    if (left_button && (hit_code == ht_minbutton || hit_code == ht_maxbutton || hit_code == ht_close)) {
        // A press anywhere else returns false and leaves an earlier pending button in place.
        pending_ = hit_code;
        return true;
    }
    return false;
}

std::optional<CaptionButtons::Action> CaptionButtons::release(bool left_button, std::int32_t hit_code,
                                                              bool resizable, bool minimizable,
                                                              bool maximized_not_fullscreen) {
    // The pending button is cleared before any check, so a release elsewhere cancels the click for
    // good. No value means no matching click; Action::nothing means a matching click on a button
    // the window does not allow.
    auto pending = std::exchange(pending_, std::nullopt);
    if (!pending || !left_button || *pending != hit_code) return std::nullopt;
    switch (hit_code) {
        case ht_close:
            return Action::close;
        case ht_maxbutton:
            if (!resizable) return Action::nothing;
            return maximized_not_fullscreen ? Action::restore : Action::maximize;
        default:
            return minimizable ? Action::minimize : Action::nothing;
    }
}

}  // namespace vela
