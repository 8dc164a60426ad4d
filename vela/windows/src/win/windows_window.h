#pragma once
// A framework window on Windows (Windows only): one native window of the class
// "Orlan::Window" and its state record, which the window object, the window procedure,
// the tasks the window spawns and the dialogs it owns all share.

#include "direct_manipulation.h"
#include "directx_renderer.h"
#include "drop_target.h"
#include "vela/accessibility.h"
#include "vela/backend/window.h"
#include "vela/backend/window_callbacks.h"
#include "vela/executor.h"
#include "vela/input_handler.h"
#include "vela/windows/dialog_owner.h"
#include "vela/windows/key_input.h"
#include "vela/windows/mouse_rules.h"
#include "vela/windows/recovery_retry.h"
#include "vela/windows/window_rules.h"
#include "windows_display.h"
#include "windows_platform.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace vela {

inline constexpr std::string_view window_log_target = "vela_windows::window";
inline constexpr UINT cursor_message = WM_USER + 1;  // 1025

// What the platform shares with every window it opens.
struct WindowShared {
    HWND platform_window = nullptr;
    std::uint64_t validation = 0;
    std::optional<ForegroundExecutor> executor{};
    const DirectXDevices* devices = nullptr;
    std::shared_ptr<std::atomic<bool>> device_lost{};
    std::shared_ptr<bool> drawing = std::make_shared<bool>(false);
    std::shared_ptr<bool> cursor_visible = std::make_shared<bool>(true);
    HCURSOR current_cursor = nullptr;
    // The platform's cursor as it is when a window opens; none: `current_cursor` stays.
    std::function<HCURSOR()> platform_cursor{};
    // Runs every task waiting in the main-thread queue (the modal-loop tick).
    std::function<void()> run_main_thread_tasks{};
    // The pause between attempts at rebuilding a renderer after device loss.
    RecoverySleep recovery_sleep{};
    // The platform's drag-image helper; none: drops without drag images.
    IDropTargetHelper* drag_image = nullptr;
    std::optional<HICON> icon{};
    bool direct_composition_disabled = false;
    // Tests: the system's keyboard; none means the real one.
    std::shared_ptr<KeyboardSystem> keyboard{};
};

// What leaving fullscreen restores, and the rectangle `window_bounds` reports meanwhile.
struct FullscreenRestore {
    LONG_PTR style = 0;
    RECT rect{};
    Bounds<float> bounds{};
};

class UiaAdapter;

struct WindowCore {
    HWND hwnd = nullptr;
    // Set at WM_NCDESTROY: `hwnd` no longer names this window (the system may hand the
    // value to another one), so the close sequence leaves it alone.
    bool destroyed = false;
    // Set with it: what `window_bounds` answered then, as the handle can no longer be asked.
    WindowBounds closed_bounds{};
    // The record itself, for the tasks its messages spawn.
    std::weak_ptr<WindowCore> self;
    std::optional<HWND> disabled_owner;
    HWND platform_window = nullptr;
    std::uint64_t validation = 0;
    std::optional<ForegroundExecutor> executor;
    std::shared_ptr<DialogOwner> dialog_owner;
    WindowId framework_handle{};
    std::shared_ptr<void> window_token = std::make_shared<int>(0);
    std::shared_ptr<std::atomic<bool>> device_lost;
    std::shared_ptr<bool> drawing;
    std::shared_ptr<bool> cursor_visible;
    std::function<void()> run_main_thread_tasks;
    RecoverySleep recovery_sleep;
    // Tests: the system's appearance; none means the system's own.
    std::function<Result<WindowAppearance>()> system_appearance;

    WindowCallbacks callbacks;

    Point<float> origin{};
    Size<float> logical_size{};
    Point<std::int32_t> border_offset{};
    float scale_factor = 1;
    std::optional<Size<float>> min_size;
    WindowsDisplay display;
    std::optional<WINDOWPLACEMENT> pending_placement;
    // Present while fullscreen.
    std::optional<FullscreenRestore> fullscreen_restore;
    // 255 none, 2 show normally, 0 show maximized, 1 show fullscreen.
    std::uint8_t pending_state = 255;
    bool hide_title_bar = false;
    bool is_movable = true;
    bool is_resizable = true;
    bool is_minimizable = true;

    WindowAppearance appearance = WindowAppearance::light;
    WindowBackgroundAppearance background = WindowBackgroundAppearance::opaque;
    bool hovered = false;
    // 0 shown, 1 hidden, 2 not tracked.
    std::uint8_t hidden = 2;
    HCURSOR current_cursor = nullptr;

    std::unique_ptr<InputHandler> input_handler;
    ModifierTracker modifier_tracker;
    CharacterAssembler characters;
    bool ime_enabled = true;
    bool pending_forced_frame = false;
    // Frames still to be drawn whole since the window was last shown (counted while it is
    // visible).
    std::uint8_t frames_after_show = 0;
    std::move_only_function<void(RequestFrameOptions)> stashed_request_frame;
    CaptionButtons caption_buttons;
    ClickState clicks;
    WheelSettings wheel;
    std::shared_ptr<KeyboardSystem> keyboard;

    std::unique_ptr<DirectXRenderer> renderer;
    bool renderer_borrowed = false;
    // The UI Automation adapter, from init_accessibility on; borrowed while it works, so
    // that a message its work sends does not reach it again.
    std::shared_ptr<UiaAdapter> accessibility;
    bool accessibility_borrowed = false;
    // Touchpad gestures; none when they could not be set up.
    std::shared_ptr<DirectManipulationHandler> direct_manipulation;
};

// Creates the native window and its record; the platform wraps it into a window object.
Result<std::shared_ptr<WindowCore>> create_native_window(WindowId handle, const WindowOptions& options,
                                                         const WindowShared& shared);

// The window object handed to the framework. Dropping it closes the window.
std::unique_ptr<PlatformWindow> new_windows_window(std::shared_ptr<WindowCore> core);

// Opens windows for a platform.
std::unique_ptr<WindowOpener> new_window_opener(WindowsPlatform& platform, WindowShared extra = {});

// The modifier keys held now (GetKeyState), and Caps Lock.
Modifiers current_modifiers();
Capslock current_capslock();

// The system's keyboard.
std::shared_ptr<KeyboardSystem> system_keyboard();

// The record of one of this layer's windows; none for any other handle or a closed window.
std::shared_ptr<WindowCore> window_core(HWND window);

// Asks each window for a new frame (the vertical-sync tick). The list of handles lags
// behind the windows: a window destroyed since is left out quietly.
void invalidate_windows(std::span<const HWND> windows);

// The windows' hover flags and the system's keyboard layout and mapper, as the platform
// starts with them.
std::shared_ptr<WindowHover> native_window_hover();
std::shared_ptr<KeyboardSource> native_keyboard_source();

// The restore rectangle: the normal position less the frame, in logical pixels.
Bounds<float> restore_rectangle(const WindowCore& core);
// What `window_bounds` answers for a live window: while fullscreen the rectangle from before,
// else the restore rectangle, maximized when the system shows the window maximized.
WindowBounds placement_bounds(const WindowCore& core);

// Enters fullscreen on the window's display, or leaves it for the saved style and rectangle.
void toggle_fullscreen_task(WindowCore& core);

// Places the input method's composition and candidate windows at a client point.
void set_ime_window_position(HWND hwnd, std::int32_t x, std::int32_t y);

// WM_IME_COMPOSITION: the input method's result and composition reach the input handler.
LRESULT handle_ime_composition(WindowCore& core, WPARAM wparam, LPARAM lparam);

// Size, position and DPI; none means default processing.
void apply_window_size(WindowCore& core, std::int32_t width, std::int32_t height, float scale,
                       bool resize_renderer);
std::optional<LRESULT> on_window_moved(WindowCore& core, LPARAM lparam);
std::optional<LRESULT> on_display_change(WindowCore& core);
LRESULT on_dpi_changed(WindowCore& core, WPARAM wparam, LPARAM lparam);
// Measures the frame again: window rectangle size less client rectangle size.
void measure_border_offset(WindowCore& core);
// WM_NCCALCSIZE: without a title bar the caption and the top frame are client area.
std::optional<LRESULT> on_nc_calc_size(WindowCore& core, WPARAM wparam, LPARAM lparam);
// WM_CREATE of a window without a title bar: the system computes the frame again, now
// through WM_NCCALCSIZE with a proposed rectangle.
void recompute_frame(WindowCore& core);

// System settings changes and renderers rebuilt on new devices; none means default
// processing.
std::optional<LRESULT> on_setting_change(WindowCore& core, WPARAM wparam, LPARAM lparam);
LRESULT on_new_devices(WindowCore& core, const DirectXDevices& devices);

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// The window procedure's handling of one message for a live record.
LRESULT handle_window_message(WindowCore& core, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace vela
