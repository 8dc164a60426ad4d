// The hidden platform window: its creation handler builds the platform's state and the
// dispatcher; its procedure runs main-thread tasks and answers the layer's private
// messages, the end of the session and power and display changes.

#include "platform_internal.h"
#include "platform_utilities.h"
#include "vela/log.h"
#include "vela/windows/main_thread_wake.h"
#include "win_error.h"

#include <string>

namespace vela {

namespace {

// The hidden window's user-data cell.
struct StateCell {
    // Weak, so the window doesn't keep the state alive; once it is gone, messages get default
    // handling.
    std::weak_ptr<PlatformState> state;
};

HCURSOR arrow_cursor() {
    return load_system_cursor(32512).value_or(nullptr);
}

// Handles WM_NCCREATE. It moves the sender, devices and receiver out of the creation context and
// leaves there the dispatcher and, in result, the state or an error. FALSE makes the window's
// creation fail, and no cell has been attached by then.
LRESULT on_create(HWND hwnd, WPARAM wparam, LPARAM lparam) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* context = static_cast<PlatformCreateContext*>(create->lpCreateParams);
    if (!context->sender) {
        context->result = fail("missing main sender");
        return FALSE;
    }
    auto sender = std::move(*context->sender);
    // An optional still holds a value after a move, so reset is what marks the sender as taken.
    context->sender.reset();
    context->dispatcher = std::make_shared<WindowsDispatcher>(std::move(sender), GetCurrentThreadId(), hwnd,
                                                              context->validation);
    auto devices = std::exchange(context->devices, std::nullopt);
    if (!context->receiver) {
        context->result = fail("missing main receiver");
        return FALSE;
    }
    auto state = std::shared_ptr<PlatformState>(new PlatformState{
        .validation = context->validation,
        .callbacks = {},
        .dock_actions = {},
        .current_cursor = arrow_cursor(),
        .devices = std::move(devices),
        .window_list = context->window_list,
        .dispatcher = context->dispatcher,
        .receiver = std::move(*context->receiver),
    });
    context->receiver.reset();
    // The cell takes its weak reference before state is moved into result, which carries the
    // owning one. The window procedure deletes the cell at WM_NCDESTROY.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new StateCell{state}));
    context->result = std::move(state);
    return DefWindowProcW(hwnd, WM_NCCREATE, wparam, lparam);
}

// These messages must carry the validation number in wparam. A new private message has to be added
// both here and to the second switch in handle, or it falls through to DefWindowProcW.
bool is_validated_message(UINT message) {
    switch (message) {
        case window_closed_message:
        case wake_message:
        case dock_action_message:
        case layout_changed_message:
        case new_devices_message:
        case displays_changed_message:
            return true;
        default:
            return false;
    }
}

// At most one paint message is taken, as WM_PAINT keeps coming while a window stays invalid and a
// loop might not end. Input is drained until none is left.
void pump_paint_and_input() {
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT)) handle_loop_message(message);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT))
        handle_loop_message(message);
}

// The turn supplies a clock, the pump and a way to post another wake. The pump dispatches
// messages, so window procedures can run inside this call.
LRESULT run_tasks(PlatformState& state) {
    auto& dispatcher = *state.dispatcher;
    MainTaskTurn turn{[] { return std::chrono::steady_clock::now(); }, pump_paint_and_input,
                      [&dispatcher] { return dispatcher.post_wake(); }};
    run_main_thread_tasks(state.receiver, dispatcher.wake_flag(), turn);
    return 0;
}

LRESULT on_window_closed(PlatformState& state, LPARAM lparam) {
    auto list = state.window_list.lock();
    if (!list) {
        VELA_LOG_ERROR(platform_log_target, "Failed to upgrade raw window handles");
        return 0;
    }
    // Declared outside the locked block so that the entry is destroyed after the lock is released.
    // A handle that isn't listed removes nothing.
    std::optional<WindowListEntry> removed;
    {
        std::unique_lock lock(list->lock);
        auto& entries = list->entries;
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->hwnd == reinterpret_cast<HWND>(lparam)) {
                removed = std::move(*it);
                entries.erase(it);
                break;
            }
    }
    return 0;
}

LRESULT on_dock_action(PlatformState& state, LPARAM lparam) {
    // A negative value becomes a huge index, so one test covers both ends: with 3 actions, 0 to 2
    // pass and -1 fails.
    auto index = static_cast<std::size_t>(lparam);
    if (index >= state.dock_actions.size()) {
        VELA_LOG_ERROR(platform_log_target, "Dock menu for index " + std::to_string(index) + " not found");
        return 1;
    }
    // Copied first, as the callback may replace dock_actions through set_dock_menu.
    std::string action = state.dock_actions[index].action;
    state.callbacks.menu_action.invoke(std::move(action));
    return 0;
}

// lparam is the address of the sender's devices, which must stay alive until this returns; the
// contents are copied. A state without devices ignores the message.
LRESULT on_new_devices(PlatformState& state, LPARAM lparam) {
    if (!state.devices) return 0;
    const auto& fresh = *reinterpret_cast<const DirectXDevices*>(lparam);
    state.devices = fresh;
    return 0;
}

// The log is flushed before ExitProcess can end the process. A callback answer of true exits at
// once; false or no answer lets the message loop end.
LRESULT on_end_session(PlatformState& state) {
    auto quit_now = state.callbacks.quit.invoke();
    log_flush();
    if (quit_now && *quit_now) ExitProcess(0);
    PostQuitMessage(0);
    return 0;
}

LRESULT handle(HWND hwnd, PlatformState& state, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        // This only agrees to the end of the session. The work waits for WM_ENDSESSION, whose
        // wparam is zero if the session goes on after all.
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wparam) return on_end_session(state);
            return DefWindowProcW(hwnd, message, wparam, lparam);
        case WM_DISPLAYCHANGE:
            // Posted so that the callback runs from the queue, not inside the system's broadcast.
            if (!PostMessageW(hwnd, displays_changed_message, static_cast<WPARAM>(state.validation), 0))
                log_error(platform_log_target, last_error());
            return 0;
        case WM_POWERBROADCAST:
            if (wparam == PBT_APMRESUMEAUTOMATIC)
                state.callbacks.resume.invoke();
            else if (wparam == PBT_APMSUSPEND)
                state.callbacks.suspend.invoke();
            return TRUE;
        default:
            break;
    }
    if (!is_validated_message(message)) return DefWindowProcW(hwnd, message, wparam, lparam);
    // Tested before lparam is used, because it can be a pointer, a window handle or an index.
    if (static_cast<std::uint64_t>(wparam) != state.validation) {
        VELA_LOG_ERROR(platform_log_target,
                       "Wrong validation number while processing message: " + std::to_string(message));
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    switch (message) {
        case window_closed_message:
            return on_window_closed(state, lparam);
        case wake_message:
            return run_tasks(state);
        case dock_action_message:
            return on_dock_action(state, lparam);
        case layout_changed_message:
            state.callbacks.keyboard_layout_changed.invoke();
            return 0;
        case new_devices_message:
            return on_new_devices(state, lparam);
        case displays_changed_message:
            state.callbacks.displays_changed.invoke();
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

}  // namespace

void handle_loop_message(const MSG& message) {
    // The target window is offered the key first. An answer of 0 ends the matter, so no character
    // message is made from it and it isn't dispatched.
    if (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) {
        if (SendMessageW(message.hwnd, key_down_offer_message, message.wParam, message.lParam) == 0) return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

LRESULT CALLBACK platform_window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) return on_create(hwnd, wparam, lparam);
    auto* cell = reinterpret_cast<StateCell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    LRESULT result;
    // Some messages arrive before WM_NCCREATE has attached the cell.
    if (!cell) return DefWindowProcW(hwnd, message, wparam, lparam);
    // The locked pointer keeps the state alive through the handler, even if a callback drops the
    // last other owner.
    if (auto state = cell->state.lock())
        result = handle(hwnd, *state, message, wparam, lparam);
    else
        result = DefWindowProcW(hwnd, message, wparam, lparam);
    // This is the window's last message, so the cell is freed only after its handling.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete cell;
    }
    return result;
}

// Returns a snapshot, so callers can work through it without holding the lock; a window in it may
// have closed since.
std::vector<HWND> WindowList::handles() const {
    std::shared_lock read(lock);
    std::vector<HWND> out;
    out.reserve(entries.size());
    for (const auto& entry : entries)
        out.push_back(entry.hwnd);
    return out;
}

}  // namespace vela
