#pragma once
// What the debug commands read of an open window and hand to it: its size and scale, its
// state, and input events or keystrokes delivered as if the platform had sent them. Each
// runs inside the window and fails with "window not found" once it is gone.

#include "qv-base/json_value.h"
#include "qv-base/result.h"

#include "vela/app.h"
#include "vela/input.h"
#include "vela/keystroke.h"

#include <cstdint>
#include <optional>

namespace qv::shell {

// The window whose id the window side keeps as a number.
inline vela::AnyWindowHandle window_of(std::uint64_t handle) {
    return vela::AnyWindowHandle{vela::WindowId{handle}};
}

struct WindowGeometry {
    // The Win32 window handle, when the window has one (all 64 bits).
    std::optional<std::uint64_t> native;
    // {"w", "h", "scale"}: the bounds' size in logical pixels and the scale factor.
    base::json::Object size;
};

base::Result<WindowGeometry> describe_window_geometry(vela::AnyWindowHandle window, vela::App& cx);
// Adds "active", "bounds" ({"x", "y", "w", "h"}) and "scale" to `into`, in this order.
base::Status read_window_state(vela::AnyWindowHandle window, vela::App& cx, base::json::Object& into);
base::Result<vela::DispatchEventResult> deliver_test_input(vela::AnyWindowHandle window, vela::App& cx,
                                                           vela::PlatformInput input);
// Whether a handler took the keystroke.
base::Result<bool> deliver_test_keystroke(vela::AnyWindowHandle window, vela::App& cx,
                                          const vela::Keystroke& keystroke);

}  // namespace qv::shell
