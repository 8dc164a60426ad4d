// Keyboard focus order: the elements that track a focus handle, in paint order.

#include "focus_order.h"
#include "frame.h"
#include "vela/app_window.h"

#include <algorithm>

namespace vela {

namespace {

// Collects the window's focus stops from the last drawn frame and turns keys into focus moves and
// clicks. A handle tracked by several elements counts once, at its first place. focus_next and
// focus_previous step through that list and wrap at its ends, and move_focus_by_key picks between
// them for Tab. press_by_key turns Space and Enter into clicks through click_centre, with
// `space_down` in WindowFrames carrying a Space press over to its release.
std::vector<FocusId> focus_order(const detail::FrameState& frame) {
    std::vector<FocusId> order;
    for (const auto& target : frame.focus_targets)
        if (std::find(order.begin(), order.end(), target.focus) == order.end()) order.push_back(target.focus);
    return order;
}

}  // namespace

bool Window::focus_next() {
    auto order = focus_order(*frames_->rendered);
    if (order.empty()) return false;
    auto at = frames_->focused ? std::find(order.begin(), order.end(), *frames_->focused) : order.end();
    // A focus that is unset or no longer in the frame starts at the front, and so does the last
    // stop: with stops A, B and C, C goes to A. The end test comes first because `at + 1` needs a
    // valid `at`.
    set_focus(at == order.end() || at + 1 == order.end() ? order.front() : *(at + 1));
    return true;
}

bool Window::focus_previous() {
    auto order = focus_order(*frames_->rendered);
    if (order.empty()) return false;
    auto at = frames_->focused ? std::find(order.begin(), order.end(), *frames_->focused) : order.end();
    set_focus(at == order.end() || at == order.begin() ? order.back() : *(at - 1));
    return true;
}

namespace detail {

bool move_focus_by_key(Window& window, const Keystroke& keystroke) {
    const Modifiers& m = keystroke.modifiers;
    if (keystroke.key != "tab" || m.control || m.alt || m.platform || m.function) return false;
    return m.shift ? window.focus_previous() : window.focus_next();
}

void click_centre(std::vector<ClickHandler>& handlers, Bounds<float> bounds, Window& window, App& cx) {
    Point<float> centre{bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2};
    ClickEvent click{centre, centre, Modifiers{}, 1};
    for (auto& handler : handlers)
        handler(click, window, cx);
}

void press_by_key(const PlatformInput& input, FocusId focus, KeyPress press, std::vector<ClickHandler>& handlers,
                  Bounds<float> bounds, Window& window, App& cx) {
    auto& f = WindowFrames::of(window);
    if (f.focused != focus) return;
    auto plain = [](const Keystroke& k) {
        const Modifiers& m = k.modifiers;
        return !m.control && !m.alt && !m.platform && !m.function;
    };
    if (auto* down = std::get_if<KeyDownEvent>(&input)) {
        const Keystroke& k = down->keystroke;
        if (!plain(k)) return;
        if (k.key == "space") {
            // Pressed on its release, as a dialog's button is.
            if (!down->is_held) f.space_down = focus;
            window.stop_propagation();
        } else if (k.key == "enter" && press == KeyPress::space_or_enter) {
            window.stop_propagation();
            // Repeats of a held Enter are stopped as well, but only the first press clicks.
            if (!down->is_held) click_centre(handlers, bounds, window, cx);
        }
    } else if (auto* up = std::get_if<KeyUpEvent>(&input)) {
        // The release clicks only for the focus that recorded the press, so a Space pressed before
        // the focus moved here does nothing.
        if (up->keystroke.key != "space" || f.space_down != focus) return;
        f.space_down.reset();
        window.stop_propagation();
        click_centre(handlers, bounds, window, cx);
    }
}

}  // namespace detail

}  // namespace vela
