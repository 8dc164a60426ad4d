// Keyboard focus order: the elements that track a focus handle, in paint order.

#include "focus_order.h"
#include "frame.h"
#include "vela/core/app_window.h"

#include <algorithm>

namespace vela {

namespace {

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

}  // namespace detail

}  // namespace vela
