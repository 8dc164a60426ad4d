// What the debug commands read of an open window and hand to it.

#include "debug/window_probes.h"

#include "vela/app_window.h"

namespace qv::shell {

namespace {

// Runs short callbacks inside a window through its handle, either to copy out its geometry and
// state or to dispatch input to it. The framework's result type is turned into the program's own
// at this boundary, with the error reduced to its text, so callers handle one kind of failure.
template <class T>
base::Result<T> result_of(vela::Result<T> result) {
    if (!result) return base::fail(result.error().to_string());
    return std::move(*result);
}

}  // namespace

base::Result<WindowGeometry> describe_window_geometry(vela::AnyWindowHandle window, vela::App& cx) {
    return result_of(window.update(cx, [](vela::Window& w, vela::App&) {
        WindowGeometry geometry;
        // The handle is a pointer and is kept as an integer so that it can go into JSON. Without
        // one, native stays empty and the size is still filled in.
        if (auto native = w.native_handle()) geometry.native = reinterpret_cast<std::uintptr_t>(native->hwnd);
        auto bounds = w.bounds();
        geometry.size = {{"w", bounds.size.width}, {"h", bounds.size.height}, {"scale", w.scale_factor()}};
        return geometry;
    }));
}

base::Status read_window_state(vela::AnyWindowHandle window, vela::App& cx, base::json::Object& into) {
    // The keys are pushed inside the callback, so when the window is gone `into` stays as the
    // caller passed it.
    auto done = window.update(cx, [&](vela::Window& w, vela::App&) {
        auto bounds = w.bounds();
        into.push_back({"active", w.is_active()});
        into.push_back({"bounds", base::json::Object{{"x", bounds.origin.x},
                                                     {"y", bounds.origin.y},
                                                     {"w", bounds.size.width},
                                                     {"h", bounds.size.height}}});
        into.push_back({"scale", w.scale_factor()});
    });
    if (!done) return base::fail(done.error().to_string());
    return {};
}

base::Result<vela::DispatchEventResult> deliver_test_input(vela::AnyWindowHandle window, vela::App& cx,
                                                           vela::PlatformInput input) {
    // The callback captures the input by reference and moves it on, so it must not run more than
    // once.
    return result_of(
        window.update(cx, [&](vela::Window& w, vela::App&) { return w.dispatch_input(std::move(input)); }));
}

base::Result<bool> deliver_test_keystroke(vela::AnyWindowHandle window, vela::App& cx,
                                          const vela::Keystroke& keystroke) {
    return result_of(
        window.update(cx, [&](vela::Window& w, vela::App&) { return w.dispatch_keystroke(keystroke); }));
}

}  // namespace qv::shell
