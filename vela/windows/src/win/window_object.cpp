// The window object: the framework's window operations over the shared record, and the
// close sequence that dropping it starts.

#include "platform_utilities.h"
#include "uia_adapter.h"
#include "vela/accessibility.h"
#include "vela/async.h"
#include "vela/log.h"
#include "vela/oneshot.h"
#include "vela/scene.h"
#include "vela/windows/background_rules.h"
#include "vela/windows/wide_text.h"
#include "vela/windows/window_prompt.h"
#include "win_error.h"
#include "windows_window.h"

#include <dwmapi.h>

namespace vela {

namespace {

// Implements the framework's window interface as a thin layer over a shared record that the window
// procedure also reads and writes. Getters mostly answer from the record, while many operations
// that make the system send messages back are queued on the executor or use ShowWindowAsync, so
// they do not run inside the caller. Queued tasks hold the record by shared pointer and check its
// destroyed flag again when they run, because the window may have gone in between. Dropping the
// object hides the window and queues the coroutine that destroys it.
void log_failure(BOOL ok) {
    if (!ok) log_error(window_log_target, last_error());
}

void spawn_toggle_fullscreen(const std::shared_ptr<WindowCore>& core) {
    // The task's own shared pointer keeps the record alive until the executor gets to it, even if
    // the window object is dropped first.
    core->executor->spawn([core] { toggle_fullscreen_task(*core); }).detach();
}

void activate_task(const std::shared_ptr<WindowCore>& core) {
    // The user may have closed the window meanwhile (WM_CLOSE destroys it).
    if (core->destroyed) return;
    // Taking the state and leaving 255, which stands for nothing pending, makes the stored
    // placement apply once: a second activation finds 255 and goes straight to the focus steps.
    // State 0 then maximizes and state 1 goes fullscreen, and another value just gets the
    // placement.
    std::uint8_t state = std::exchange(core->pending_state, 255);
    if (state != 255 && core->pending_placement) {
        if (!SetWindowPlacement(core->hwnd, &*core->pending_placement)) {
            log_error(window_log_target, last_error().context("failed to set window placement"));
        } else if (state == 0) {
            log_failure(ShowWindowAsync(core->hwnd, SW_SHOWMAXIMIZED));
        } else if (state == 1) {
            spawn_toggle_fullscreen(core);
        }
    }
    // A minimized window has to be restored as well, since activating it does not bring it back to
    // the screen.
    if (IsIconic(core->hwnd)) log_failure(ShowWindowAsync(core->hwnd, SW_RESTORE));
    SetActiveWindow(core->hwnd);
    SetFocus(core->hwnd);
    // An Alt press and its release are injected before SetForegroundWindow, because Windows may
    // refuse a foreground change asked for by a process that has had no recent input.
    INPUT inputs[2]{};
    inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = inputs[1].ki.wVk = VK_MENU;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
    SetForegroundWindow(core->hwnd);
}

// The record is taken by value, so the coroutine frame owns a reference while it is suspended. The
// lock is taken and released at once: it only makes the close wait until the present holder of the
// dialog lock has finished, and nothing below runs under it.
Async<void> close_task(std::shared_ptr<WindowCore> core) {
    { auto guard = co_await core->dialog_owner->dialog_lock.lock(); }
    // The user may have closed the window meanwhile (WM_CLOSE destroys it).
    if (core->destroyed) co_return;
    // The registration is revoked while the handle is still valid. WM_DESTROY revokes again during
    // DestroyWindow, and both places accept DRAGDROP_E_NOTREGISTERED, so the second attempt is not
    // logged as an error.
    HRESULT hr = RevokeDragDrop(core->hwnd);
    if (FAILED(hr) && hr != DRAGDROP_E_NOTREGISTERED) log_error(window_log_target, hresult_error(hr));
    if (!DestroyWindow(core->hwnd)) log_error(window_log_target, last_error());
}

class WindowsWindow final : public PlatformWindow {
  public:
    explicit WindowsWindow(std::shared_ptr<WindowCore> core) : core_(std::move(core)) {}

    ~WindowsWindow() override {
        // Set even when the system has already destroyed the window, so it comes before the early
        // return.
        core_->dialog_owner->closed->store(true);
        // Moved out before the window is hidden, so the hide below is not reported to a framework
        // that has let go of the window. The local keeps the callback alive until the destructor
        // ends.
        auto hidden_callback = core_->callbacks.hidden_status.take();
        if (core_->destroyed) return;
        log_failure(ShowWindowAsync(core_->hwnd, SW_HIDE));
        // The lambda copies the shared pointer, so the record outlives this object until the close
        // task is done.
        core_->executor->spawn([core = core_] { return close_task(core); }).detach();
    }

    std::optional<Win32WindowHandle> window_handle() const override {
        if (gone()) return std::nullopt;
        return Win32WindowHandle{core_->hwnd, nullptr};
    }
    std::optional<WindowsDisplayHandle> display_handle() const override { return WindowsDisplayHandle{}; }
    Bounds<float> bounds() const override { return {core_->origin, core_->logical_size}; }
    bool is_maximized() const override {
        // A fullscreen window is not reported as maximized, even if the system still counts it as
        // zoomed.
        return !gone() && !core_->fullscreen_restore && IsZoomed(core_->hwnd) != FALSE;
    }
    WindowBounds window_bounds() const override {
        // Kept as the window closed, for a framework that saves where it was.
        if (gone()) return core_->closed_bounds;
        return placement_bounds(*core_);
    }
    Size<float> content_size() const override { return core_->logical_size; }
    Bounds<float> content_bounds() const override { return {{0, 0}, core_->logical_size}; }
    void resize(Size<float> size) override {
        if (gone()) return;
        // The caller gives a logical content size, but SetWindowPos wants the outer size in
        // pixels. With a scale of 1.5 and a border offset of 16, a width of 800 becomes 16 + 1200
        // = 1216. The sum is made now, so the queued task uses the scale and border of the moment
        // of the call.
        std::int32_t width = core_->border_offset.x + round_to_i32(double(size.width) * core_->scale_factor);
        std::int32_t height =
            core_->border_offset.y + round_to_i32(double(size.height) * core_->scale_factor);
        core_->executor
            ->spawn([core = core_, width, height] {
                if (core->destroyed) return;
                // SWP_NOMOVE makes the system ignore the two zeros given as the position.
                if (!SetWindowPos(core->hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE))
                    log_error(window_log_target, last_error().context("unable to set window content size"));
            })
            .detach();
    }
    float scale_factor() const override { return core_->scale_factor; }
    WindowAppearance appearance() const override { return core_->appearance; }
    std::shared_ptr<PlatformDisplay> display() const override {
        // A new object is made on each call, so one that a caller keeps does not follow the window
        // to another display.
        return std::make_shared<WindowsDisplay>(core_->display);
    }
    Point<float> mouse_position() const override {
        POINT point{0, 0};
        if (gone()) return {0, 0};
        if (!GetCursorPos(&point)) {
            log_error(window_log_target, last_error().context("unable to get cursor position"));
        } else if (!ScreenToClient(core_->hwnd, &point)) {
            log_error(window_log_target, last_error());
        }
        return {float(point.x) / core_->scale_factor, float(point.y) / core_->scale_factor};
    }
    Modifiers modifiers() const override { return current_modifiers(); }
    Capslock capslock() const override { return current_capslock(); }
    void set_input_handler(std::unique_ptr<InputHandler> handler) override {
        core_->input_handler = std::move(handler);
    }
    // Moving the pointer out leaves the record without a handler until one is set again; text
    // input and IME positioning then skip their work.
    std::unique_ptr<InputHandler> take_input_handler() override { return std::move(core_->input_handler); }
    OneshotReceiver<std::size_t> prompt(PromptLevel level, std::string_view message,
                                        std::optional<std::string_view> detail,
                                        std::span<const PromptButton> answers) override {
        return prompt_for_window(core_->dialog_owner, *core_->executor, level, message, detail, answers);
    }
    void activate() override {
        if (gone()) return;
        core_->executor->spawn([core = core_] { activate_task(core); }).detach();
    }
    void request_attention() override {
        // The window that is already active is not flashed. The check is made at the call, not
        // when the task runs.
        if (gone() || GetActiveWindow() == core_->hwnd) return;
        core_->executor
            ->spawn([core = core_] {
                if (core->destroyed) return;
                FLASHWINFO info{sizeof(FLASHWINFO), core->hwnd, FLASHW_ALL, 1, 0};
                FlashWindowEx(&info);
            })
            .detach();
    }
    bool is_active() const override { return !gone() && GetActiveWindow() == core_->hwnd; }
    bool is_hidden() const override {
        // A closed window counts as hidden, and so does a minimized one, which IsWindowVisible
        // alone would still call visible.
        return gone() || !IsWindowVisible(core_->hwnd) || IsIconic(core_->hwnd);
    }
    bool is_hovered() const override { return core_->hovered; }
    WindowBackgroundAppearance background_appearance() const override { return core_->background; }
    void set_title(std::string_view title) override {
        if (gone()) return;
        auto wide = utf8_to_utf16(title);
        if (!SetWindowTextW(core_->hwnd, reinterpret_cast<LPCWSTR>(wide.c_str())))
            VELA_LOG_ERROR(window_log_target, "Set title failed: " + last_error().to_string());
    }
    void set_background_appearance(WindowBackgroundAppearance appearance) override {
        // Recorded before the check for a closed window, so the getter returns the latest choice;
        // draw also passes this value to the renderer with each frame.
        core_->background = appearance;
        if (gone()) return;
        auto treatment = background_treatment(appearance);
        if (treatment.accent_state) set_window_accent(core_->hwnd, *treatment.accent_state);
        if (treatment.backdrop_type) {
            auto build = windows_build_number();
            // System builds below the first one with backdrops, or a build that cannot be read,
            // keep only the accent set above.
            if (!build || *build < first_backdrop_build) return;
            constexpr DWORD system_backdrop_type = 38;  // DWMWA_SYSTEMBACKDROP_TYPE
            DWORD type = *treatment.backdrop_type;
            // A failure is dropped: the backdrop is only a look.
            (void)DwmSetWindowAttribute(core_->hwnd, system_backdrop_type, &type, sizeof type);
        }
    }
    void minimize() override {
        if (gone()) return;
        log_failure(ShowWindowAsync(core_->hwnd, SW_MINIMIZE));
    }
    void zoom() override {
        if (gone()) return;
        if (!IsWindowVisible(core_->hwnd)) {
            // A window not yet shown is not maximized here. The wish replaces the pending state,
            // and the next activation carries it out; with 255 no placement is waiting, and the
            // call changes nothing.
            if (core_->pending_state != 255) core_->pending_state = 0;
            return;
        }
        log_failure(ShowWindowAsync(core_->hwnd, SW_SHOWMAXIMIZED));
    }
    void toggle_fullscreen() override {
        if (gone()) return;
        if (!IsWindowVisible(core_->hwnd)) {
            // Handled as in zoom, with state 1 asking the activation to go fullscreen after it has
            // applied the placement.
            if (core_->pending_state != 255) core_->pending_state = 1;
            return;
        }
        spawn_toggle_fullscreen(core_);
    }
    bool is_fullscreen() const override { return core_->fullscreen_restore.has_value(); }
    void set_request_frame_callback(std::move_only_function<void(RequestFrameOptions)> callback) override {
        core_->callbacks.request_frame.set(std::move(callback));
    }
    void set_input_callback(std::move_only_function<DispatchEventResult(PlatformInput)> callback) override {
        core_->callbacks.input.set(std::move(callback));
    }
    void set_active_status_callback(std::move_only_function<void(bool)> callback) override {
        core_->callbacks.active_status.set(std::move(callback));
    }
    void set_hidden_status_callback(std::move_only_function<void(bool)> callback) override {
        // Stores the present state before the callback is installed, which also lets the queued
        // hidden check start working. The callback therefore first hears of a later change, not of
        // the state at this moment.
        core_->hidden = is_hidden() ? 1 : 0;
        core_->callbacks.hidden_status.set(std::move(callback));
    }
    void set_hover_status_callback(std::move_only_function<void(bool)> callback) override {
        core_->callbacks.hover_status.set(std::move(callback));
    }
    void set_resize_callback(std::move_only_function<void(Size<float>, float)> callback) override {
        core_->callbacks.resize.set(std::move(callback));
    }
    void set_moved_callback(std::move_only_function<void()> callback) override {
        core_->callbacks.moved.set(std::move(callback));
    }
    void set_display_changed_callback(std::move_only_function<void()> callback) override {
        core_->callbacks.display_changed.set(std::move(callback));
    }
    void set_should_close_callback(std::move_only_function<bool()> callback) override {
        core_->callbacks.should_close.set(std::move(callback));
    }
    void set_hit_test_callback(
        std::move_only_function<std::optional<WindowControlArea>()> callback) override {
        core_->callbacks.hit_test.set(std::move(callback));
    }
    void set_close_callback(std::move_only_function<void()> callback) override {
        core_->callbacks.close.set(std::move(callback));
    }
    void set_appearance_changed_callback(std::move_only_function<void()> callback) override {
        core_->callbacks.appearance_changed.set(std::move(callback));
    }
    void draw(Scene&& scene) override {
        // The flag is held around draw_frame so that a resize, another draw or a GPU query that
        // comes in during the call leaves the renderer alone. A frame asked for meanwhile is
        // dropped, not queued.
        if (gone() || core_->renderer_borrowed || !core_->renderer) return;
        core_->renderer_borrowed = true;
        auto drawn = core_->renderer->draw_frame(scene, static_cast<std::uint8_t>(core_->background));
        core_->renderer_borrowed = false;
        if (!drawn) log_error(window_log_target, drawn.error());
    }
    std::shared_ptr<PlatformAtlas> sprite_atlas() override { return core_->renderer->atlas(); }
    void* raw_window_handle() const override { return gone() ? nullptr : core_->hwnd; }
    std::optional<GpuSpecs> gpu_specs() override {
        // A shared borrow: none while a frame is being drawn.
        if (!core_->renderer || core_->renderer_borrowed) return std::nullopt;
        auto specs = core_->renderer->query_gpu_specs();
        if (!specs) {
            log_error(window_log_target, specs.error());
            return std::nullopt;
        }
        return std::move(*specs);
    }
    void update_ime_position(Bounds<float> caret) override {
        if (gone()) return;
        double scale = core_->scale_factor;
        std::int32_t x = truncate_to_i32(caret.origin.x * scale);
        std::int32_t y = truncate_to_i32(caret.origin.y * scale);
        std::int32_t height = truncate_to_i32(caret.size.height * scale);
        // The IME is placed level with the middle of the caret, in physical pixels. A caret at y
        // 100 with a height of 20, at a scale of 1.5, gives 150 + 30 / 2 = 165.
        set_ime_window_position(core_->hwnd, x, truncate_to_i32(double(y) + height / 2));
    }
    void play_alert_sound() override { MessageBeep(MB_OK); }
    void init_accessibility(AccessibilityHandlers handlers) override {
        // The handlers are shared between the adapter and this function, so ready can still be
        // called after the adapter has been given them.
        auto shared = std::make_shared<AccessibilityHandlers>(std::move(handlers));
        if (!gone())
            core_->accessibility = std::make_shared<UiaAdapter>(core_->hwnd, shared, *core_->executor,
                                                                GetForegroundWindow() == core_->hwnd);
        // Called last, when the adapter is in place, and also for a closed window, which gets no
        // adapter.
        if (shared->ready) shared->ready();
    }
    void update_accessibility_tree(AccessTreeUpdate update) override {
        // The flag is shared with WM_GETOBJECT and window activation. An update that arrives while
        // the adapter is in use is dropped.
        if (!core_->accessibility || core_->accessibility_borrowed) return;
        core_->accessibility_borrowed = true;
        core_->accessibility->apply(std::move(update));
        core_->accessibility_borrowed = false;
    }

  private:
    // The user closed the window (the system destroyed it) while the framework still holds
    // it: the handle names no window of ours any more, and may name another one, so the
    // operations leave it alone and answer as for no window.
    bool gone() const { return core_->destroyed; }

    std::shared_ptr<WindowCore> core_;
};

}  // namespace

std::unique_ptr<PlatformWindow> new_windows_window(std::shared_ptr<WindowCore> core) {
    return std::make_unique<WindowsWindow>(std::move(core));
}

}  // namespace vela
