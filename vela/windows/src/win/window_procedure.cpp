// The window procedure: painting, size and position, keys, characters, the mouse and the
// end of the window.

#include "uia_adapter.h"
#include "vela/input_handler.h"
#include "vela/log.h"
#include "win_error.h"
#include "windows_window.h"

#include <imm.h>
#include <windowsx.h>

#include <string>

namespace vela {

namespace {

// Turns the window's messages into updates of the shared record, calls to the framework's
// callbacks, or default processing. Input handlers build an event in logical coordinates, send it
// through the input callback and turn its propagate answer into the message result. Painting runs
// through a single function guarded by a drawing flag, whether the cause is a paint, a show, a
// forced redraw or the timer that stands in for the main loop during modal moves and menus. Work
// that must not run inside the current message is queued with a weak reference and checks that the
// record still lives.
bool key_down(int virtual_key) {
    return (GetKeyState(virtual_key) & 0x8000) != 0;
}

}  // namespace

// GetKeyState gives the keys as of the message being handled, not as they are physically at this
// instant, so the modifiers fit the event they are sent with. Either Windows key counts as the
// platform modifier.
Modifiers current_modifiers() {
    return {.control = key_down(VK_CONTROL),
            .alt = key_down(VK_MENU),
            .shift = key_down(VK_SHIFT),
            .platform = key_down(VK_LWIN) || key_down(VK_RWIN),
            .function = false};
}

Capslock current_capslock() {
    // The low bit is the toggle state, so this tells whether caps lock is on, not whether its key
    // is held.
    return {(GetKeyState(VK_CAPITAL) & 1) != 0};
}

namespace {

// The same id is used to start, recognise and stop the timer; a WM_TIMER with another id goes to
// default processing.
constexpr UINT_PTR modal_loop_timer = 1;
// A shown window's first frame comes in the turn of the show; the later ones come after the
// main thread has waited for messages again, which is when Wine hands its requests to the
// X server.
constexpr std::uint8_t frames_drawn_whole_after_show = 3;

LRESULT default_processing(WindowCore& core, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(core.hwnd, message, wparam, lparam);
}

// Sends an event; none when no input callback is installed, else whether it propagates.
std::optional<bool> send_input(WindowCore& core, PlatformInput input) {
    auto answer = core.callbacks.input.invoke(std::move(input));
    if (!answer) return std::nullopt;
    return answer->propagate;
}

// Physical client pixels become logical ones: at a scale of 1.5, x 300 becomes 200.
Point<float> logical_point(const WindowCore& core, POINT point) {
    return {float(point.x) / core.scale_factor, float(point.y) / core.scale_factor};
}

// These macros keep the sign. While the mouse is captured it can be left of or above the client
// area, and an x of -10 read as an unsigned word would come out as 65526.
POINT client_point(LPARAM lparam) {
    return {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
}

// For messages whose lparam holds screen coordinates, such as the wheel and the non-client mouse
// messages.
POINT screen_to_client(const WindowCore& core, LPARAM lparam) {
    POINT point = client_point(lparam);
    if (!ScreenToClient(core.hwnd, &point)) log_error(events_log_target, last_error());
    return point;
}

// The check is queued because WM_SHOWWINDOW comes before the visibility has changed, so asking at
// once would give the old answer. A value of 2 means hidden status is not being followed; setting
// the callback replaces it with 0 or 1.
void spawn_hidden_check(WindowCore& core) {
    if (core.hidden == 2) return;
    HWND hwnd = core.hwnd;
    core.executor
        ->spawn([hwnd, weak = core.self] {
            auto live = weak.lock();
            if (!live || live->hidden == 2 || live->destroyed) return;
            std::uint8_t hidden = (!IsWindowVisible(hwnd) || IsIconic(hwnd)) ? 1 : 0;
            // Several messages may each queue a check for one change; the first to run reports it
            // and the others find nothing new.
            if (hidden == live->hidden) return;
            live->hidden = hidden;
            live->callbacks.hidden_status.invoke(hidden == 1);
        })
        .detach();
}

LRESULT on_size(WindowCore& core, WPARAM wparam, LPARAM lparam) {
    spawn_hidden_check(core);
    // The frame callback is put aside while the window is minimized, so painting has nothing to
    // call. Returning here also keeps the minimized size out of the record and away from the
    // resize callback.
    if (wparam == SIZE_MINIMIZED) {
        if (core.callbacks.request_frame.is_set())
            core.stashed_request_frame = core.callbacks.request_frame.take();
        return 0;
    }
    bool put_back = false;
    if (core.stashed_request_frame) {
        // The stash is moved back and then cleared explicitly, because a moved-from function need
        // not be empty and the test above relies on that.
        core.callbacks.request_frame.set(std::move(core.stashed_request_frame));
        core.stashed_request_frame = nullptr;
        put_back = true;
    }
    // An empty client area is raised to 1 in each direction, so 0 by 600 becomes 1 by 600 and the
    // swap chain is not asked for a zero size.
    std::int32_t width = std::max<std::int32_t>(LOWORD(lparam), 1);
    std::int32_t height = std::max<std::int32_t>(HIWORD(lparam), 1);
    // On the way back from minimized the logical size and the resize callback are brought up to
    // date without resizing the swap chain.
    apply_window_size(core, width, height, core.scale_factor, !put_back);
    return 0;
}

void set_ime_enabled(WindowCore& core) {
    bool wanted = false;
    if (core.input_handler) wanted = core.input_handler->accepts_text_input();
    // This runs after each drawn frame, so the input context is touched only when the wish has
    // changed.
    if (wanted == core.ime_enabled) return;
    core.ime_enabled = wanted;
    if (wanted) {
        if (!ImmAssociateContextEx(core.hwnd, nullptr, IACE_DEFAULT))
            log_error(events_log_target, last_error());
        return;
    }
    if (GetFocus() == core.hwnd) {
        if (HIMC context = ImmGetContext(core.hwnd)) {
            // An unfinished composition is completed before the context is taken away, so the text
            // typed so far becomes a result instead of being left hanging. The context obtained
            // here has to be released again.
            ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
            ImmReleaseContext(core.hwnd, context);
        }
    }
    if (!ImmAssociateContextEx(core.hwnd, nullptr, 0)) log_error(events_log_target, last_error());
}

// Draws one frame; none when there is no request_frame callback (not handled). The first
// frames of a window just shown are drawn whole: a frame presented before the system has
// put the window on the screen may be lost (under Wine the X window is mapped after the
// show returns, and what was presented before is gone), and a view that has not changed
// since would not draw again.
std::optional<LRESULT> draw_window_frame(WindowCore& core, bool forced) {
    // A callback may pump messages and so bring a second paint into the middle of a frame. The
    // inner one does not draw.
    if (*core.drawing) {
        VELA_LOG_DEBUG(events_log_target, "deferring re-entrant draw of window " +
                                              std::to_string(reinterpret_cast<std::uintptr_t>(core.hwnd)));
        // A forced redraw must not get lost by being deferred; the flag carries it over to a later
        // frame.
        if (forced) core.pending_forced_frame = true;
        // Marked valid although nothing was drawn, because Windows goes on producing WM_PAINT for
        // as long as the window has an invalid region.
        if (!ValidateRect(core.hwnd, nullptr)) log_error(events_log_target, last_error());
        return 0;
    }
    if (!core.callbacks.request_frame.is_set()) return std::nullopt;
    *core.drawing = true;
    if (core.direct_manipulation) {
        // Pending gesture events go to the framework before the frame is requested, so the frame
        // can already show their effect.
        core.direct_manipulation->update();
        for (auto& event : core.direct_manipulation->take_events())
            core.callbacks.input.invoke(std::move(event));
    }
    bool force = forced || std::exchange(core.pending_forced_frame, false);
    // A forced frame has to reach the screen, so the renderer's skipping is switched off, unless
    // the renderer is in use further up the stack.
    if (force && core.renderer && !core.renderer_borrowed) core.renderer->skip_draws = false;
    // Frames drawn while the window is not visible do not use up the count, which is kept for
    // those that can be seen.
    bool after_show = core.frames_after_show > 0 && IsWindowVisible(core.hwnd);
    if (after_show) --core.frames_after_show;
    core.callbacks.request_frame.invoke(RequestFrameOptions{.force_render = force || after_show});
    // Done after the frame callback, which may have installed or removed the input handler that
    // decides whether the IME is wanted.
    set_ime_enabled(core);
    // There is no BeginPaint in this path, so the region has to be validated by hand or WM_PAINT
    // would come again at once.
    if (!ValidateRect(core.hwnd, nullptr)) log_error(events_log_target, last_error());
    *core.drawing = false;
    return 0;
}

// The key-down offer, WM_KEYUP and WM_SYSKEYUP: none when nothing was produced or no
// input callback is installed, else whether the event propagated.
std::optional<bool> on_key(WindowCore& core, UINT message, WPARAM wparam, LPARAM lparam) {
    auto virtual_key = std::uint32_t(LOWORD(wparam));
    Modifiers modifiers = current_modifiers();
    // The tracker decides first whether the key changes the modifiers, should become a keystroke
    // or yields nothing.
    auto classified = core.modifier_tracker.classify(virtual_key, modifiers, current_capslock());
    if (auto* changed = std::get_if<ModifiersChangedEvent>(&classified.result)) {
        std::optional<bool> answer = send_input(core, *changed);
        // The tracker is told of the change only when a callback received it; without one, the
        // change does not count as reported.
        if (answer) core.modifier_tracker.reported(virtual_key, *changed);
        return answer;
    }
    if (!std::holds_alternative<KeyClassification::BuildStroke>(classified.result)) return std::nullopt;
    auto stroke = build_key_stroke(*core.keyboard, virtual_key, lparam, modifiers);
    if (!stroke) return std::nullopt;
    // The key-down offer and the two key-up messages share the path up to here. Bit 30 of lparam
    // is set when the key was already down, which marks an automatic repeat.
    if (message == key_down_offer_message)
        return send_input(core, KeyDownEvent{std::move(stroke->keystroke), (lparam & (1 << 30)) != 0,
                                             stroke->text_from_modifiers});
    return send_input(core, KeyUpEvent{std::move(stroke->keystroke)});
}

LRESULT on_char(WindowCore& core, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_CHAR brings one UTF-16 unit at a time, and a character outside the basic plane takes two
    // messages. When feed returns no text, the message goes to default processing.
    auto text = core.characters.feed(char16_t(wparam));
    if (!text) return default_processing(core, message, wparam, lparam);
    // The handler is moved out for the call, so code that runs inside it finds the slot empty
    // instead of entering it again. It goes back only if the slot is still empty: a handler
    // installed during the call wins.
    if (auto handler = std::move(core.input_handler)) {
        handler->replace_text_in_range(std::nullopt, *text);
        if (!core.input_handler) core.input_handler = std::move(handler);
    }
    return 0;
}

// Places the IME at the start of a composition, level with the middle of the selection's bounds.
// The handler is taken out and put back as in on_char; if it gives no selection or no bounds, the
// position stays as it was.
LRESULT on_ime_start(WindowCore& core) {
    auto handler = std::move(core.input_handler);
    if (!handler) return 0;
    if (auto selection = handler->selected_text_range()) {
        if (auto bounds = handler->bounds_for_range(selection->range)) {
            float s = core.scale_factor;
            std::int32_t x = truncate_to_i32(double(bounds->origin.x) * s);
            std::int32_t y = truncate_to_i32(double(bounds->origin.y) * s) +
                             truncate_to_i32(double(bounds->size.height) * s) / 2;
            set_ime_window_position(core.hwnd, x, y);
        }
    }
    if (!core.input_handler) core.input_handler = std::move(handler);
    return 0;
}

void track_mouse_leave(WindowCore& core, DWORD flags) {
    // The first move after the mouse enters does the work. TrackMouseEvent sends one leave message
    // per request, and the leave handler clears hovered, so the next entry asks again.
    if (core.hovered) return;
    core.hovered = true;
    TRACKMOUSEEVENT track{sizeof track, flags, core.hwnd, HOVER_DEFAULT};
    if (!TrackMouseEvent(&track)) log_error(events_log_target, last_error());
    core.callbacks.hover_status.invoke(true);
}

void refresh_cursor(WindowCore& core) {
    // Moving the mouse brings a hidden cursor back. SetCursor is called only on the change from
    // hidden to visible, not for each move.
    bool was_visible = std::exchange(*core.cursor_visible, true);
    if (!was_visible) SetCursor(core.current_cursor);
}

std::optional<MouseButton> button_of(UINT message, WPARAM wparam) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            return MouseButton::left;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            return MouseButton::right;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            return MouseButton::middle;
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
            switch (GET_XBUTTON_WPARAM(wparam)) {
                case XBUTTON1:
                    return MouseButton::back;
                case XBUTTON2:
                    return MouseButton::forward;
                default:
                    return std::nullopt;
            }
        default:
            return std::nullopt;
    }
}

LRESULT or_default(WindowCore& core, std::optional<LRESULT> handled, UINT message, WPARAM wparam,
                   LPARAM lparam) {
    return handled ? *handled : default_processing(core, message, wparam, lparam);
}

// The result is 0 only when a callback received the event and stopped it. An event that
// propagated, or that had no callback or no stroke, gives 1.
LRESULT answer(std::optional<bool> propagated) {
    return propagated && !*propagated ? 0 : 1;
}

LRESULT on_button_down(WindowCore& core, MouseButton button, LPARAM lparam) {
    // With the mouse captured, the button-up arrives here even if the pointer has left the window
    // by then. The capture is taken before the test for a callback, so it always pairs with the
    // release in on_button_up.
    SetCapture(core.hwnd);
    if (!core.callbacks.input.is_set()) return 1;
    POINT point = client_point(lparam);
    // The click counter compares button, place and time with earlier presses. It works in physical
    // pixels, while the event carries the logical point.
    auto count = core.clicks.update(button, {point.x, point.y}, std::chrono::steady_clock::now());
    return answer(send_input(
        core, MouseDownEvent{button, logical_point(core, point), current_modifiers(), count, false}));
}

LRESULT on_button_up(WindowCore& core, MouseButton button, LPARAM lparam) {
    if (!ReleaseCapture()) log_error(events_log_target, last_error());
    if (!core.callbacks.input.is_set()) return 1;
    // The release carries the count of the last press, so both halves of a double click report the
    // same number.
    return answer(send_input(core, MouseUpEvent{button, logical_point(core, client_point(lparam)),
                                                current_modifiers(), core.clicks.count}));
}

LRESULT on_mouse_move(WindowCore& core, WPARAM wparam, LPARAM lparam) {
    track_mouse_leave(core, TME_LEAVE);
    refresh_cursor(core);
    if (!core.callbacks.input.is_set()) return 1;
    std::optional<MouseButton> pressed;
    // The event has room for one button; when several are held, the first match in this order
    // wins, so left with right is reported as left.
    if (wparam & MK_LBUTTON)
        pressed = MouseButton::left;
    else if (wparam & MK_RBUTTON)
        pressed = MouseButton::right;
    else if (wparam & MK_MBUTTON)
        pressed = MouseButton::middle;
    else if (wparam & MK_XBUTTON1)
        pressed = MouseButton::back;
    else if (wparam & MK_XBUTTON2)
        pressed = MouseButton::forward;
    return answer(send_input(
        core, MouseMoveEvent{logical_point(core, client_point(lparam)), pressed, current_modifiers()}));
}

LRESULT on_wheel(WindowCore& core, bool vertical, WPARAM wparam, LPARAM lparam) {
    Modifiers modifiers = current_modifiers();
    // The distance is signed: turning one notch back gives -120, which is 65416 as an unsigned
    // word until it is cast to 16 bits.
    auto wheel = std::int16_t(HIWORD(wparam));
    Point<float> delta = vertical ? vertical_wheel_delta(wheel, modifiers.shift, core.wheel)
                                  : horizontal_wheel_delta(wheel, core.wheel);
    if (!core.callbacks.input.is_set()) return 1;
    return answer(send_input(core, ScrollWheelEvent{logical_point(core, screen_to_client(core, lparam)),
                                                    {ScrollDelta::Unit::lines, delta},
                                                    modifiers,
                                                    TouchPhase::moved}));
}

// The framework is offered the event first; if it does not stop it, the caption buttons are tried,
// and what they do not take goes to default processing.
LRESULT on_nc_button(WindowCore& core, UINT message, WPARAM wparam, LPARAM lparam) {
    bool down = message == WM_NCLBUTTONDOWN || message == WM_NCLBUTTONDBLCLK || message == WM_NCRBUTTONDOWN ||
                message == WM_NCMBUTTONDOWN;
    MouseButton button = (message == WM_NCRBUTTONDOWN || message == WM_NCRBUTTONUP)   ? MouseButton::right
                         : (message == WM_NCMBUTTONDOWN || message == WM_NCMBUTTONUP) ? MouseButton::middle
                                                                                      : MouseButton::left;
    if (core.callbacks.input.is_set()) {
        POINT point = screen_to_client(core, lparam);
        std::optional<bool> propagated;
        if (down) {
            auto count = core.clicks.update(button, {point.x, point.y}, std::chrono::steady_clock::now());
            propagated = send_input(
                core, MouseDownEvent{button, logical_point(core, point), current_modifiers(), count, false});
        } else {
            propagated =
                send_input(core, MouseUpEvent{button, logical_point(core, point), current_modifiers(), 1});
        }
        // An event the framework stops ends here, so neither the caption buttons nor the system
        // see that press or release.
        if (propagated && !*propagated) return 0;
    }
    bool left = button == MouseButton::left;
    // For non-client messages wparam is the hit-test code, the value WM_NCHITTEST answered for
    // this point.
    auto code = std::int32_t(wparam);
    if (down) {
        // A press that the caption buttons take must not reach DefWindowProcW, which would act on
        // the same code itself. The action waits for the release.
        if (core.caption_buttons.press(left, code)) return 0;
        return default_processing(core, message, wparam, lparam);
    }
    auto action = core.caption_buttons.release(left, code, core.is_resizable, core.is_minimizable,
                                               IsZoomed(core.hwnd) != FALSE);
    // None means the release has nothing to do with these buttons and goes to the system, whereas
    // the action nothing below swallows it.
    if (!action) return default_processing(core, message, wparam, lparam);
    switch (*action) {
        case CaptionButtons::Action::close:
            // Posted, not carried out here, so closing goes through WM_CLOSE and its should_close
            // question like other ways of closing.
            if (!PostMessageW(core.hwnd, WM_CLOSE, 0, 0)) log_error(events_log_target, last_error());
            break;
        case CaptionButtons::Action::restore:
            ShowWindowAsync(core.hwnd, SW_SHOWNORMAL);
            break;
        case CaptionButtons::Action::maximize:
            ShowWindowAsync(core.hwnd, SW_MAXIMIZE);
            break;
        case CaptionButtons::Action::minimize:
            ShowWindowAsync(core.hwnd, SW_MINIMIZE);
            break;
        case CaptionButtons::Action::nothing:
            break;
    }
    return 0;
}

LRESULT on_hit_test(WindowCore& core, UINT message, WPARAM wparam, LPARAM lparam) {
    WindowHitTest test;
    // The outer optional tells whether a callback is installed, the inner one whether it named an
    // area; a missing callback leaves the area at its default.
    if (auto area = core.callbacks.hit_test.invoke()) test.area = *area;
    test.movable = core.is_movable;
    test.resizable = core.is_resizable;
    test.minimizable = core.is_minimizable;
    test.hide_title_bar = core.hide_title_bar;
    test.maximized = IsZoomed(core.hwnd) != FALSE;
    // The point and the frame measures are filled in only for windows that draw their own title
    // bar. They are physical pixels at the window's own DPI, not logical ones.
    if (core.hide_title_bar) {
        UINT dpi = GetDpiForWindow(core.hwnd);
        POINT point = screen_to_client(core, lparam);
        RECT rect{};
        if (!GetWindowRect(core.hwnd, &rect)) log_error(events_log_target, last_error());
        test.client_point = {point.x, point.y};
        test.frame_x = GetSystemMetricsForDpi(SM_CXFRAME, dpi);
        test.frame_y = GetSystemMetricsForDpi(SM_CYFRAME, dpi);
        test.padded_border = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
        test.window_width = rect.right - rect.left;
    }
    // Without a code the system's own hit test decides.
    if (auto code = window_hit_test(test)) return *code;
    return default_processing(core, message, wparam, lparam);
}

// The modifiers held now are reported at once; the activation itself later, outside this
// message, since the framework's answer to it may pump messages.
void on_activate(WindowCore& core, bool active) {
    // Skipped while a call into the adapter is running, since activation can arrive from inside
    // one.
    if (core.accessibility && !core.accessibility_borrowed) core.accessibility->set_window_focused(active);
    if (active) {
        // Keys may have been pressed or released while another window had the focus, so the
        // tracker forgets what it last reported and the present state is sent afresh.
        core.modifier_tracker.reset();
        if (core.callbacks.input.is_set())
            send_input(core, ModifiersChangedEvent{current_modifiers(), current_capslock()});
    } else {
        *core.cursor_visible = true;
    }
    core.executor
        ->spawn([weak = core.self, active] {
            if (auto live = weak.lock()) live->callbacks.active_status.invoke(active);
        })
        .detach();
}

}  // namespace

// Handlers that return an optional answer none for a message they did not deal with, and it then
// goes to DefWindowProcW. Some cases do their own work and still pass the message on, because the
// system's part, such as sending WM_SIZE and WM_MOVE after WM_WINDOWPOSCHANGED, is needed too.
LRESULT handle_window_message(WindowCore& core, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT:
        case forced_redraw_message:
            if (auto drawn = draw_window_frame(core, message == forced_redraw_message)) return *drawn;
            return default_processing(core, message, wparam, lparam);
        case WM_SIZE:
            return on_size(core, wparam, lparam);
        case WM_SHOWWINDOW:
            spawn_hidden_check(core);
            if (wparam) {
                // Set before the draw below, so that this first frame already falls under the rule
                // for a window just shown.
                core.frames_after_show = frames_drawn_whole_after_show;
                draw_window_frame(core, false);
            }
            return default_processing(core, message, wparam, lparam);
        case WM_WINDOWPOSCHANGED:
            // Shown by SetWindowPos, which sends no WM_SHOWWINDOW.
            if (reinterpret_cast<const WINDOWPOS*>(lparam)->flags & SWP_SHOWWINDOW)
                core.frames_after_show = frames_drawn_whole_after_show;
            return default_processing(core, message, wparam, lparam);
        case WM_MOVE:
            return or_default(core, on_window_moved(core, lparam), message, wparam, lparam);
        case WM_DISPLAYCHANGE:
            return or_default(core, on_display_change(core), message, wparam, lparam);
        case WM_DPICHANGED:
            return on_dpi_changed(core, wparam, lparam);
        case WM_NCCALCSIZE:
            return or_default(core, on_nc_calc_size(core, wparam, lparam), message, wparam, lparam);
        case WM_CREATE:
            if (!core.hide_title_bar) return default_processing(core, message, wparam, lparam);
            // The new frame calculation leads to WM_NCCALCSIZE and so to on_nc_calc_size, which
            // takes the title bar out of the new window.
            recompute_frame(core);
            return 0;
        case WM_MOUSEACTIVATE:
            // Activates the window and keeps the click, so the press that activates it also
            // reaches the framework.
            return MA_ACTIVATE;
        case WM_SETTINGCHANGE:
            return or_default(core, on_setting_change(core, wparam, lparam), message, wparam, lparam);
        case new_devices_message:
            // Any program may send this number; only ours carries the devices' address.
            if (static_cast<std::uint64_t>(wparam) != core.validation) {
                VELA_LOG_ERROR(events_log_target, "Wrong validation number while processing message: " +
                                                      std::to_string(message));
                return default_processing(core, message, wparam, lparam);
            }
            return on_new_devices(core, *reinterpret_cast<const DirectXDevices*>(lparam));
        case WM_ENTERMENULOOP:
        case WM_ENTERSIZEMOVE:
            // While the user drags the window or has a menu open, the system runs its own message
            // loop; a tick about every 10 milliseconds keeps tasks and frames going until the
            // matching exit message stops it.
            if (!SetTimer(core.hwnd, modal_loop_timer, 10, nullptr))
                VELA_LOG_ERROR(events_log_target, "unable to create timer: " + last_error().to_string());
            return default_processing(core, message, wparam, lparam);
        case WM_EXITMENULOOP:
        case WM_EXITSIZEMOVE:
            if (!KillTimer(core.hwnd, modal_loop_timer))
                log_error(events_log_target, last_error().context("unable to stop timer"));
            return default_processing(core, message, wparam, lparam);
        case WM_TIMER:
            if (wparam != modal_loop_timer) return default_processing(core, message, wparam, lparam);
            // The system's modal loop runs instead of ours: the main thread's tasks and the
            // frames go on from here.
            if (core.run_main_thread_tasks) core.run_main_thread_tasks();
            // One of those tasks may have closed this window.
            if (core.destroyed) return 0;
            if (auto drawn = draw_window_frame(core, false)) return *drawn;
            return default_processing(core, message, wparam, lparam);
        case WM_GETMINMAXINFO: {
            if (!core.min_size) return default_processing(core, message, wparam, lparam);
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            // The minimum is a logical content size, but the system wants an outer size in pixels,
            // so both the scale and the border offset go into it.
            auto size = min_track_size(*core.min_size, core.scale_factor, core.border_offset);
            info->ptMinTrackSize = {size.x, size.y};
            return 0;
        }
        case WM_NCHITTEST:
            return on_hit_test(core, message, wparam, lparam);
        case WM_GETOBJECT: {
            if (!core.accessibility || core.accessibility_borrowed)
                return default_processing(core, message, wparam, lparam);
            // Held for the call: the framework may drop the window inside it.
            auto adapter = core.accessibility;
            // A nested WM_GETOBJECT, a tree update or an activation that arrives during the call
            // sees the flag and keeps out of the adapter.
            core.accessibility_borrowed = true;
            auto answer = adapter->get_object(wparam, lparam);
            core.accessibility_borrowed = false;
            if (answer) return *answer;
            return default_processing(core, message, wparam, lparam);
        }
        case WM_ACTIVATE:
            on_activate(core, LOWORD(wparam) != WA_INACTIVE);
            return default_processing(core, message, wparam, lparam);
        case WM_INPUTLANGCHANGE:
            // The layout belongs to the whole program, so the news is posted to the platform's
            // window, with the validation number that marks it as ours.
            if (!PostMessageW(core.platform_window, layout_changed_message,
                              static_cast<WPARAM>(core.validation), 0))
                log_error(events_log_target, last_error());
            return 0;
        case key_down_offer_message:
            // Zero tells the sender of the offer that the framework stopped the key; 1 covers both
            // a key that propagated and one that produced nothing.
            return answer(on_key(core, message, wparam, lparam));
        case WM_KEYUP:
            return answer(on_key(core, message, wparam, lparam));
        case WM_SYSKEYUP:
            // Only whether an event was delivered matters here, not whether it propagated. Without
            // one, the system gets the message.
            if (!on_key(core, message, wparam, lparam))
                return default_processing(core, message, wparam, lparam);
            return 0;
        case WM_CHAR:
            return on_char(core, message, wparam, lparam);
        case WM_IME_STARTCOMPOSITION:
            return on_ime_start(core);
        case WM_IME_COMPOSITION:
            return handle_ime_composition(core, wparam, lparam);
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_XBUTTONDOWN:
            if (auto button = button_of(message, wparam)) return on_button_down(core, *button, lparam);
            return 1;  // an X button other than the two known ones
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
        case WM_XBUTTONUP:
            if (auto button = button_of(message, wparam)) return on_button_up(core, *button, lparam);
            return 1;
        case WM_MOUSEMOVE:
            return on_mouse_move(core, wparam, lparam);
        case WM_MOUSEWHEEL:
            return on_wheel(core, true, wparam, lparam);
        case WM_MOUSEHWHEEL:
            return on_wheel(core, false, wparam, lparam);
        case WM_MOUSELEAVE:
        case WM_NCMOUSELEAVE:
            // Clearing this lets the next move, inside the client area or over the frame, ask for
            // a new leave message and report the hover again.
            core.hovered = false;
            *core.cursor_visible = true;
            core.callbacks.hover_status.invoke(false);
            return 0;
        case WM_NCMOUSEMOVE: {
            // The non-client flag is needed because a plain request does not cover the frame; the
            // leave then arrives as WM_NCMOUSELEAVE.
            track_mouse_leave(core, TME_LEAVE | TME_NONCLIENT);
            refresh_cursor(core);
            if (core.callbacks.input.is_set()) {
                auto propagated =
                    send_input(core, MouseMoveEvent{logical_point(core, screen_to_client(core, lparam)),
                                                    std::nullopt, current_modifiers()});
                // A move the framework does not stop goes on to the system, which has its own work
                // to do over the frame.
                if (propagated && !*propagated) return 0;
            }
            return default_processing(core, message, wparam, lparam);
        }
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
        case WM_NCRBUTTONDOWN:
        case WM_NCMBUTTONDOWN:
        case WM_NCLBUTTONUP:
        case WM_NCRBUTTONUP:
        case WM_NCMBUTTONUP:
            return on_nc_button(core, message, wparam, lparam);
        case cursor_message: {
            auto cursor = reinterpret_cast<HCURSOR>(lparam);
            bool had = core.current_cursor != nullptr;
            core.current_cursor = cursor;
            // Applied at once only when switching between a cursor and none. One cursor replacing
            // another shows up with the next WM_SETCURSOR.
            if (had != (cursor != nullptr)) SetCursor(cursor);
            return 0;
        }
        case WM_SETCURSOR: {
            auto hit = LOWORD(lparam);
            // The codes from HTLEFT to HTBOTTOMRIGHT are the resize borders, where the system
            // shows its own arrows. A disabled window is left to the system as well.
            if ((hit >= HTLEFT && hit <= HTBOTTOMRIGHT) || !IsWindowEnabled(core.hwnd))
                return default_processing(core, message, wparam, lparam);
            // A null cursor hides the pointer, which is how the shared visibility flag takes
            // effect.
            SetCursor(*core.cursor_visible ? core.current_cursor : nullptr);
            return 0;
        }
        case WM_CLOSE: {
            auto should_close = core.callbacks.should_close.invoke();
            // Only a callback that answers false keeps the window open. With no callback, or with
            // true, default processing destroys the window.
            if (should_close && !*should_close) return 0;
            return default_processing(core, message, wparam, lparam);
        }
        case pointer_hit_test_message:
            if (core.direct_manipulation) core.direct_manipulation->pointer_hit_test(wparam);
            return default_processing(core, message, wparam, lparam);
        case WM_DESTROY:
            // A window the user closed is never revoked by the close task; its registration
            // would keep the record alive.
            if (HRESULT hr = RevokeDragDrop(core.hwnd); FAILED(hr) && hr != DRAGDROP_E_NOTREGISTERED)
                log_error(window_log_target, hresult_error(hr));
            // The owner is enabled again before this window is gone; otherwise Windows would find
            // it disabled and could activate another program's window instead.
            if (core.disabled_owner) {
                EnableWindow(*core.disabled_owner, TRUE);
                SetForegroundWindow(*core.disabled_owner);
            }
            core.callbacks.close.invoke();
            // No client may call into the tree of a window that is gone.
            if (core.accessibility) core.accessibility->disconnect();
            // Posted, so the platform deals with the closed window after this message has
            // returned; the handle serves to identify the window.
            if (!PostMessageW(core.platform_window, window_closed_message,
                              static_cast<WPARAM>(core.validation), reinterpret_cast<LPARAM>(core.hwnd)))
                log_error(window_log_target, last_error());
            return default_processing(core, message, wparam, lparam);
        case WM_NCDESTROY:
            if (core.dialog_owner) core.dialog_owner->closed->store(true);
            // The bounds have to be read while the handle still names this window. Once destroyed
            // is set, the window object answers from this copy.
            core.closed_bounds = placement_bounds(core);
            // From here on, queued tasks and the window object's operations leave the handle
            // alone, since the system may give the same value to another window.
            core.destroyed = true;
            return default_processing(core, message, wparam, lparam);
        default:
            return default_processing(core, message, wparam, lparam);
    }
}

}  // namespace vela
