// The orb's window: its desktop operations over the window placement helpers, its factory
// for the window views and the shell's operation on the open one.

#include "orb/orb_window.h"

#include "orb/orb_native_style.h"
#include "qv-base/format.h"

namespace qv::shell::ui::orb {

namespace {

// Joins the orb's view to real windows. The adapter passes each OrbDesktop call to the window
// helper of the same name over one shared WindowOps. The factory styles the native window, builds
// the view on it and starts its ticker; later states reach that view through set_orb_window_phase,
// which finds it as the window's root.
class WindowOpsDesktop final : public OrbDesktop {
  public:
    explicit WindowOpsDesktop(std::shared_ptr<WindowOps> ops) : ops_(std::move(ops)) {}
    base::Result<CursorMonitor> cursor_monitor_info() override { return shell::cursor_monitor_info(*ops_); }
    base::Result<LogicalRect> native_window_rect(NativeHandle window) override {
        return shell::native_window_rect(*ops_, window);
    }
    base::Status move_native_window(NativeHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                                    std::int32_t height) override {
        return shell::move_native_window(*ops_, window, x, y, width, height);
    }
    base::Result<LogicalRect> monitor_rect_near(NativeHandle window, std::int32_t x,
                                                std::int32_t y) override {
        return shell::monitor_rect_near(*ops_, window, x, y);
    }
    bool primary_button_down() override { return shell::primary_button_down(*ops_); }

  private:
    std::shared_ptr<WindowOps> ops_;
};

}  // namespace

std::shared_ptr<OrbDesktop> orb_desktop(std::shared_ptr<WindowOps> ops) {
    return std::make_shared<WindowOpsDesktop>(std::move(ops));
}

// The returned factory keeps its own deps and copies them into each view, so it can be called more
// than once.
WindowFactory orb_window_factory(OrbDeps deps) {
    return [deps = std::move(deps)](const WindowRequest& request, WindowCloseNotice notice,
                                    vela::Window& window, vela::App& cx) -> vela::AnyView {
        std::optional<NativeHandle> native;
        // Without a usable handle native stays empty, and the view is still built and drawn but
        // neither placed nor dragged.
        if (auto handle = window.native_handle(); handle && handle->hwnd) {
            // Never activated, no taskbar button, always on top.
            apply_orb_native_style(handle->hwnd);
            native = reinterpret_cast<NativeHandle>(handle->hwnd);
        }
        // What a screen reader calls the window; the orb itself tells the state.
        window.set_title("Tolvane dictation");
        PreviewSettings preview{request.dictation.preview_max_lines, request.dictation.preview_font_px,
                                request.dictation.preview_enabled};
        auto view = cx.new_entity<OrbView>([&](vela::Context<OrbView>&) {
            // Moving notice is fine because this builder makes a single view for each factory
            // call.
            return new_orb_view(request.orb_state, preview, native, std::move(notice), deps);
        });
        // A window can open in the middle of a recording, and its timer would stand still until
        // the next phase if the ticker were not started here.
        view.update(cx, [](OrbView& v, vela::Context<OrbView>& c) { start_orb_ticker(v, c); });
        return view;
    };
}

// Can fail in two ways: the window cannot be updated, or its root view is not an OrbView. In both
// cases no view has taken the state.
base::Status set_orb_window_phase(vela::AnyWindowHandle window, const dictation::DictationSnapshot& state,
                                  vela::App& cx) {
    auto done = window.update(cx, [&](vela::Window& w, vela::App& app) -> base::Status {
        auto view = w.root_view().downcast<OrbView>();
        if (!view) return base::fail("the window is not the orb's");
        view->update(app, [&](OrbView& v, vela::Context<OrbView>& c) { orb::set_orb_phase(v, state, c); });
        return {};
    });
    // The outer result tells whether the update ran at all; the inner status, returned below, is
    // the callback's own answer.
    if (!done) return base::fail(done.error().to_string());
    return *done;
}

}  // namespace qv::shell::ui::orb
