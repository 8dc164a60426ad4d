// Window creation, the window object's operations and its close sequence.

#include "windows_window.h"

#include "fatal.h"
#include "platform_neighbours.h"
#include "platform_utilities.h"
#include "vela/async.h"
#include "vela/log.h"
#include "vela/oneshot.h"
#include "vela/windows/keyboard_layout.h"
#include "vela/windows/keyboard_mapper.h"
#include "vela/windows/system_appearance.h"
#include "vela/windows/wide_text.h"
#include "vela/windows/window_prompt.h"
#include "win_error.h"

#include <dwmapi.h>
#include <ole2.h>

namespace vela {

namespace {

// RegisterClassW and CreateWindowExW must be given the same name, so both take it from here.
constexpr wchar_t window_class_name[] = L"Orlan::Window";

// The window's user-data cell.
struct CoreCell {
    // Weak, so the cell does not keep the record alive. Once the record is gone, lock() gives null
    // and window_procedure falls back to DefWindowProcW.
    std::weak_ptr<WindowCore> core;
};

// Carries the creation arguments through CreateWindowExW to on_nccreate and brings the outcome
// back. It lives on the stack of create_native_window, which works because WM_NCCREATE is sent
// before CreateWindowExW returns; no pointer to it may be kept after that. An empty result means
// on_nccreate never ran.
struct WindowCreateContext {
    WindowId handle{};
    const WindowShared* shared = nullptr;
    std::optional<HWND> disabled_owner;
    std::optional<Result<std::shared_ptr<WindowCore>>> result;
    WindowsDisplay display;
    WindowAppearance appearance = WindowAppearance::light;
    std::optional<Size<float>> min_size;
    bool hide_title_bar = false, movable = true, resizable = true, minimizable = true;
};

// Finds the module by the address of a static inside it, so the answer is also right when this
// code is linked into a DLL rather than the executable. The reference count is left unchanged, so
// the caller has nothing to free.
HMODULE this_module() {
    static const int anchor = 0;
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&anchor), &module))
        stop_program(window_log_target, "Unable to get module handle");
    return module;
}

// The static initialiser runs the registration once per process, on the first window. The class
// therefore keeps the icon of that first call, and the icon passed by later calls has no effect.
void register_window_class(std::optional<HICON> icon) {
    static const bool registered = [&] {
        WNDCLASSW window_class{};
        window_class.style = CS_HREDRAW | CS_VREDRAW;
        window_class.lpfnWndProc = window_procedure;
        window_class.hInstance = this_module();
        window_class.hIcon = icon.value_or(nullptr);
        window_class.hbrBackground = CreateSolidBrush(0);
        window_class.lpszClassName = window_class_name;
        RegisterClassW(&window_class);
        return true;
    }();
    (void)registered;
}

std::chrono::nanoseconds double_click_time() {
    return std::chrono::milliseconds(GetDoubleClickTime());
}

// Builds the record while CreateWindowExW is still running. Returning FALSE makes CreateWindowExW
// give back a null handle, and the reason travels separately in context->result.
LRESULT on_nccreate(HWND hwnd, WPARAM wparam, LPARAM lparam) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* context = static_cast<WindowCreateContext*>(create->lpCreateParams);
    const WindowShared& shared = *context->shared;
    UINT dpi = GetDpiForWindow(hwnd);
    // The renderer comes first because its failure ends creation: at this point there is neither a
    // record nor a cell to take back.
    auto renderer = new_directx_renderer(hwnd, *shared.devices,
                                         {.disable_direct_composition = shared.direct_composition_disabled});
    if (!renderer) {
        context->result = fail(std::move(renderer.error()).context("Creating DirectX renderer"));
        return FALSE;
    }
    auto core = std::make_shared<WindowCore>();
    core->hwnd = hwnd;
    core->disabled_owner = context->disabled_owner;
    core->platform_window = shared.platform_window;
    core->validation = shared.validation;
    core->executor = shared.executor;
    core->framework_handle = context->handle;
    core->device_lost = shared.device_lost;
    core->drawing = shared.drawing;
    core->cursor_visible = shared.cursor_visible;
    core->run_main_thread_tasks = shared.run_main_thread_tasks;
    // A caller may supply its own wait through WindowShared; without one, sleep_for_recovery is
    // used.
    core->recovery_sleep = shared.recovery_sleep ? shared.recovery_sleep : RecoverySleep(sleep_for_recovery);
    core->renderer = std::move(*renderer);
    core->clicks.double_click_time = double_click_time();
    core->clicks.double_click_size = {GetSystemMetrics(SM_CXDOUBLECLK), GetSystemMetrics(SM_CYDOUBLECLK)};
    core->clicks.last_press = std::chrono::steady_clock::now();
    // 96 DPI is scale 1, so 144 DPI gives 1.5.
    core->scale_factor = float(dpi) / 96.0f;
    // Without gestures the window still opens: where the system cannot manipulate
    // viewports (Wine answers E_NOTIMPL) no window could open otherwise.
    if (auto gestures = DirectManipulationHandler::set_up(hwnd, core->scale_factor))
        core->direct_manipulation = std::move(*gestures);
    else
        log_error(window_log_target, gestures.error().context("initializing Direct Manipulation"));
    // CREATESTRUCTW holds device pixels while the record keeps logical units: at scale 1.5, an x
    // of 300 becomes 200.
    core->origin = {float(create->x) / core->scale_factor, float(create->y) / core->scale_factor};
    core->logical_size = {float(create->cx) / core->scale_factor, float(create->cy) / core->scale_factor};
    core->dialog_owner = std::make_shared<DialogOwner>(hwnd);
    refresh_wheel_settings(core->wheel);
    core->display = context->display;
    core->appearance = context->appearance;
    core->min_size = context->min_size;
    core->hide_title_bar = context->hide_title_bar;
    core->is_movable = context->movable;
    core->is_resizable = context->resizable;
    core->is_minimizable = context->minimizable;
    core->current_cursor = shared.current_cursor;
    core->keyboard = shared.keyboard ? shared.keyboard : system_keyboard();
    core->self = core;
    // From here on window_procedure routes this window's messages to the record. The cell is owned
    // by the window itself and is deleted on WM_NCDESTROY.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new CoreCell{core}));
    // Hands a strong reference to create_native_window, since the cell holds only a weak one. The
    // move must come after the cell is built from core.
    context->result = std::move(core);
    return DefWindowProcW(hwnd, WM_NCCREATE, wparam, lparam);
}

// Undoes what creation did when a later step fails: no ghost window, no owner left
// disabled.
Error undo_creation(HWND hwnd, std::optional<HWND> disabled_owner, Error error) {
    // The error arrives as an argument, so callers that pass last_error() have read it before
    // DestroyWindow can change the thread's error code. A null hwnd is accepted for failures where
    // no window exists.
    if (hwnd) DestroyWindow(hwnd);
    if (disabled_owner) EnableWindow(*disabled_owner, TRUE);
    return error;
}

class SystemKeyboard final : public KeyboardSystem {
  public:
    std::optional<KeyState> keyboard_state() override {
        KeyState state{};
        // A zero return counts as failure only when an error code is set as well; otherwise the
        // state is returned as it stands, starting from all zeros.
        if (!GetKeyboardState(state.data()) && GetLastError() != 0) return std::nullopt;
        return state;
    }
    int to_unicode(std::uint32_t virtual_key, std::uint32_t scan_code, const KeyState& state,
                   char16_t* buffer, int size, std::uint32_t flags) override {
        // The cast holds because wchar_t is 16 bits wide on Windows, the same as char16_t.
        return ToUnicode(virtual_key, scan_code, state.data(), reinterpret_cast<LPWSTR>(buffer), size, flags);
    }
    std::uint32_t virtual_key_to_char(std::uint32_t virtual_key) override {
        return MapVirtualKeyW(virtual_key, MAPVK_VK_TO_CHAR);
    }
    std::uint32_t virtual_key_to_scan_code(std::uint32_t virtual_key) override {
        return MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC);
    }
};

// Keeps a reference to the platform, so it must not be used after the platform is gone.
class PlatformWindowOpener final : public WindowOpener {
  public:
    PlatformWindowOpener(WindowsPlatform& platform, WindowShared shared)
        : platform_(platform), shared_(std::move(shared)) {}

    Result<Opened> open(WindowId handle, WindowOptions options) override {
        // Works on a copy and refills the fields that come from the platform at each call, because
        // devices, icon or the composition setting may have changed since the opener was made. The
        // copy outlives create_native_window, which passes its address on in the creation context.
        WindowShared shared = shared_;
        shared.platform_window = platform_.platform_window();
        shared.validation = platform_.validation_number();
        shared.executor = platform_.foreground_executor();
        shared.devices = platform_.devices();
        shared.device_lost = platform_.device_lost_flag();
        shared.direct_composition_disabled = platform_.direct_composition_disabled();
        shared.icon = platform_.icon();
        if (shared.platform_cursor) shared.current_cursor = shared.platform_cursor();
        // devices() is null when the platform is not windowed, and on_nccreate dereferences the
        // pointer, so the call has to stop here.
        if (!shared.devices) return fail("cannot open windows while headless");
        auto core = create_native_window(handle, options, shared);
        if (!core) return fail(std::move(core.error()));
        // Composition was allowed but the renderer ended up without it. Telling the platform makes
        // later calls start with direct_composition_disabled set, so they do not try it again.
        if (!shared.direct_composition_disabled && !(*core)->renderer->uses_direct_composition())
            platform_.direct_composition_unavailable();
        Opened opened;
        // These fields are read before the last step, which moves the record's pointer into the
        // window object and leaves this one null.
        opened.hwnd = (*core)->hwnd;
        opened.token = (*core)->window_token;
        opened.dialog_owner = (*core)->dialog_owner;
        opened.window = new_windows_window(std::move(*core));
        return opened;
    }

  private:
    WindowsPlatform& platform_;
    WindowShared shared_;
};

// Reads the flag the window procedure keeps; a handle that is not one of our windows
// (closed, or handed to another window since) is not hovered.
class NativeWindowHover final : public WindowHover {
  public:
    bool hovered(HWND window) override {
        auto core = window_core(window);
        return core && core->hovered;
    }
};

class NativeKeyboardSource final : public KeyboardSource {
  public:
    Result<std::unique_ptr<KeyboardLayout>> active_layout() override {
        auto layout = keyboard_layout_name();
        if (!layout) return fail(std::move(layout.error()));
        return std::make_unique<WindowsKeyboardLayout>(std::move(*layout));
    }
    std::unique_ptr<KeyboardLayout> unknown_layout() override {
        return std::make_unique<WindowsKeyboardLayout>("unknown", "unknown");
    }
    std::shared_ptr<KeyboardMapper> mapper() override {
        // The mapper gets a reference into the process-wide keyboard. The temporary shared pointer
        // may go, since the static in system_keyboard keeps the object alive.
        return std::make_shared<WindowsKeyboardMapper>(*system_keyboard());
    }
};

}  // namespace

// Gives null for a null or closed handle, for a window with another procedure, and for one whose
// record is gone.
std::shared_ptr<WindowCore> window_core(HWND window) {
    if (!IsWindow(window)) return nullptr;
    // This test must precede the user-data read: another window's user data can hold anything, and
    // treating it as a CoreCell pointer would read arbitrary memory.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) != window_procedure)
        return nullptr;
    auto* cell = reinterpret_cast<CoreCell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return cell ? cell->core.lock() : nullptr;
}

std::shared_ptr<WindowHover> native_window_hover() {
    return std::make_shared<NativeWindowHover>();
}

std::shared_ptr<KeyboardSource> native_keyboard_source() {
    return std::make_shared<NativeKeyboardSource>();
}

// One instance serves every caller and lives until the process ends.
std::shared_ptr<KeyboardSystem> system_keyboard() {
    static const auto keyboard = std::make_shared<SystemKeyboard>();
    return keyboard;
}

// The platform-derived fields of extra are overwritten at each open; the others, such as the drag
// image helper and the cursor source, are used as given.
std::unique_ptr<WindowOpener> new_window_opener(WindowsPlatform& platform, WindowShared extra) {
    return std::make_unique<PlatformWindowOpener>(platform, std::move(extra));
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) return on_nccreate(hwnd, wparam, lparam);
    auto* cell = reinterpret_cast<CoreCell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE has stored a cell, so
    // they take the default path.
    if (!cell) return DefWindowProcW(hwnd, message, wparam, lparam);
    LRESULT result;
    // The locked pointer keeps the record alive until the handler returns, even if handling the
    // message closes the window and drops the other references.
    if (auto core = cell->core.lock())
        result = handle_window_message(*core, message, wparam, lparam);
    else
        result = DefWindowProcW(hwnd, message, wparam, lparam);
    // WM_NCDESTROY is the last message a window gets, so the cell goes only after it has been
    // handled. The slot is cleared before the delete so that window_core cannot find a dangling
    // pointer. When a handler destroys its own window, the nested call does this, and the outer
    // call does not touch the cell again.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete cell;
    }
    return result;
}

Result<std::shared_ptr<WindowCore>> create_native_window(WindowId handle, const WindowOptions& options,
                                                         const WindowShared& shared) {
    // Checked before anything is changed, so this return needs no undo.
    if (is_popup_kind(options.kind)) return fail("popups are not supported on this platform");
    register_window_class(shared.icon);
    std::optional<HWND> disabled_owner;
    if (options.kind == WindowKind::dialog) {
        // A dialog blocks the calling thread's active window, which also becomes its owner in
        // CreateWindowExW. Every failing return below must go through undo_creation, or that
        // window would stay disabled. With no active window the dialog opens without an owner.
        if (HWND active = GetActiveWindow()) {
            EnableWindow(active, FALSE);
            disabled_owner = active;
        }
    }
    std::u16string title;
    if (options.titlebar && options.titlebar->title) title = utf8_to_utf16(*options.titlebar->title);
    // Having no titlebar options at all hides the title bar just as a transparent one does.
    bool hide_title_bar = !options.titlebar || options.titlebar->appears_transparent;
    auto styles = window_styles(options.kind, options.is_resizable, options.is_minimizable,
                                shared.direct_composition_disabled);
    HMODULE module = this_module();

    std::optional<WindowsDisplay> display;
    // A display id is the monitor handle stored as a number. If it yields no display, the primary
    // monitor is used instead.
    if (options.display_id)
        display = display_from_handle(
            reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(options.display_id->value)));
    if (!display) display = primary_monitor();
    if (!display) return fail(undo_creation(nullptr, disabled_owner, Error("failed to find any monitor")));
    auto appearance = system_appearance();

    WindowCreateContext context;
    context.handle = handle;
    context.shared = &shared;
    context.disabled_owner = disabled_owner;
    context.display = *display;
    context.appearance = appearance ? *appearance : WindowAppearance::light;
    context.min_size = options.min_size;
    context.hide_title_bar = hide_title_bar;
    context.movable = options.is_movable;
    context.resizable = options.is_resizable;
    context.minimizable = options.is_minimizable;
    // The default position and size are only provisional: the real bounds need the border size,
    // which can be measured once the window exists, and are set through the placement below.
    HWND hwnd = CreateWindowExW(styles.extended, window_class_name, reinterpret_cast<LPCWSTR>(title.c_str()),
                                styles.style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                disabled_owner.value_or(nullptr), nullptr, module, &context);
    // Read at once, before another call can overwrite the thread's error code. It is used only if
    // on_nccreate left no error of its own, which says more.
    Error create_error = last_error();
    if (context.result && !*context.result)
        return fail(undo_creation(hwnd, disabled_owner, std::move(context.result->error())));
    // Reached when on_nccreate never ran, or when it succeeded but a later stage of
    // CreateWindowExW failed and the handle is null.
    if (!context.result || !hwnd) return fail(undo_creation(hwnd, disabled_owner, std::move(create_error)));
    auto core = std::move(**context.result);

    IDropTarget* drop_target = new_drop_target(core, shared.drag_image);
    HRESULT registered = RegisterDragDrop(hwnd, drop_target);
    // RegisterDragDrop takes its own reference, so ours is released whether it succeeded or not;
    // on failure this is what frees the target.
    drop_target->Release();
    if (FAILED(registered))
        return fail(undo_creation(hwnd, disabled_owner,
                                  hresult_error(registered).context("unable to register drag-drop event")));
    // Tells the shell not to treat the window as full-screen. The window works without it, so
    // failure is only logged.
    if (!SetPropW(hwnd, L"NonRudeHWND", reinterpret_cast<HANDLE>(1)))
        log_error(window_log_target, last_error());
    set_dark_mode_frame(hwnd, core->appearance);

    RECT window_rect, client_rect;
    if (!GetWindowRect(hwnd, &window_rect) || !GetClientRect(hwnd, &client_rect))
        return fail(undo_creation(hwnd, disabled_owner, last_error()));
    // The frame's share of the outer size: an 816 by 639 window with an 800 by 600 client area
    // gives 16 and 39.
    core->border_offset = {(window_rect.right - window_rect.left) - (client_rect.right - client_rect.left),
                           (window_rect.bottom - window_rect.top) - (client_rect.bottom - client_rect.top)};

    WINDOWPLACEMENT placement{};
    // GetWindowPlacement requires the length to be set beforehand.
    placement.length = sizeof placement;
    if (!GetWindowPlacement(hwnd, &placement)) return fail(undo_creation(hwnd, disabled_owner, last_error()));
    Bounds<float> requested = options.bounds ? options.bounds->bounds : core->display.default_window_bounds();
    {
        float scale = core->display.scale_factor;
        // The centre decides which monitor the bounds belong to. With x 100, width 800 and scale
        // 1.5 it lies at (100 + 400) * 1.5 = 750 device pixels.
        POINT centre{truncate_to_i32((double(requested.origin.x) + requested.size.width / 2) * scale),
                     truncate_to_i32((double(requested.origin.y) + requested.size.height / 2) * scale)};
        HMONITOR monitor = MonitorFromPoint(centre, MONITOR_DEFAULTTONULL);
        std::optional<WindowsDisplay> there = monitor ? display_from_handle(monitor) : std::nullopt;
        // A centre on no monitor, or on one other than the chosen display, discards the requested
        // bounds for that display's defaults, so stale saved bounds cannot open the window off
        // screen.
        if (!there || there->identifier != core->display.identifier)
            requested = core->display.default_window_bounds();
        auto rect = placement_rect(requested, scale, core->border_offset);
        placement.rcNormalPosition = {rect.left, rect.top, rect.right, rect.bottom};
    }
    if (options.show) {
        // Shows the window without taking activation; otherwise the show command read by
        // GetWindowPlacement is kept.
        if (!options.focus) placement.showCmd = SW_SHOWNOACTIVATE;
        if (!SetWindowPlacement(hwnd, &placement))
            return fail(undo_creation(hwnd, disabled_owner, last_error()));
    } else {
        // A window opened with show off does not get its placement here; it is left in the record
        // to be applied later.
        core->pending_placement = placement;
        core->pending_state = 2;
    }
    return core;
}

}  // namespace vela
