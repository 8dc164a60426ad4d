#pragma once
// The window interface a platform implements for every window the framework opens,
// grouped by concern, and the callbacks through which the window reports to the
// framework. All operations and callbacks run on the main thread. Operations that move,
// size or activate a window may take effect after the caller's current work.

#include "vela/geometry.h"
#include "vela/keystroke.h"
#include "vela/window_options.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vela {

class InputHandler;
struct AccessTreeUpdate;
struct AccessibilityHandlers;
class PlatformAtlas;
class PlatformDisplay;
struct DispatchEventResult;
struct PlatformInput;
struct Scene;
template <class T>
class OneshotReceiver;

enum class WindowAppearance : std::uint8_t { light = 0, dark = 2 };

// The window controls a point can lie on, as the framework's hit test answers.
enum class WindowControlArea : std::uint8_t { drag, close, maximize, minimize };

enum class PromptLevel : std::uint8_t { info, warning, critical };

struct PromptButton {
    enum class Kind : std::uint8_t { confirm, cancel, other };
    Kind kind = Kind::other;
    std::string label{};
};

// Which GPU draws the window.
struct GpuSpecs {
    bool is_software_emulated = false;
    std::string device_name{};
    std::string driver_name{};
    std::string driver_info{};
    friend bool operator==(const GpuSpecs&, const GpuSpecs&) = default;
};

struct RequestFrameOptions {
    // Render even if nothing seems to have changed (after a device loss, a deferred
    // redraw).
    bool force_render = false;
};

struct Win32WindowHandle {
    void* hwnd = nullptr;
    void* hinstance = nullptr;
};

struct WindowsDisplayHandle {};

class PlatformWindow {
  public:
    virtual ~PlatformWindow() = default;

    // --- Native handles ---

    // The two raw-handle queries; none where the window has no native handle.
    virtual std::optional<Win32WindowHandle> window_handle() const = 0;
    virtual std::optional<WindowsDisplayHandle> display_handle() const = 0;
    // The native handle, null where there is none.
    virtual void* raw_window_handle() const = 0;

    // --- Size, position and state ---

    // The client area on screen, logical pixels.
    virtual Bounds<float> bounds() const = 0;
    // The state (windowed, maximized or fullscreen) and the rectangle to restore.
    virtual WindowBounds window_bounds() const = 0;
    // The client area's size, logical pixels.
    virtual Size<float> content_size() const = 0;
    // Origin (0, 0) and the content size.
    virtual Bounds<float> content_bounds() const = 0;
    // Sets the client size; the window keeps its top-left corner.
    virtual void resize(Size<float> size) = 0;
    // Physical pixels per logical pixel.
    virtual float scale_factor() const = 0;
    // The display the window is on.
    virtual std::shared_ptr<PlatformDisplay> display() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_fullscreen() const = 0;
    // Not visible, or minimized.
    virtual bool is_hidden() const = 0;
    virtual bool is_active() const = 0;
    // Whether the mouse is over the window.
    virtual bool is_hovered() const = 0;
    // Shows the window if it waits to be shown, and brings it to the front.
    virtual void activate() = 0;
    // Flashes the window when it is not active.
    virtual void request_attention() = 0;
    virtual void minimize() = 0;
    // Maximizes (at the first show when the window is not shown yet).
    virtual void zoom() = 0;
    // Enters fullscreen, or leaves it (at the first show when not shown yet).
    virtual void toggle_fullscreen() = 0;

    // --- Appearance ---

    // The system appearance the window follows.
    virtual WindowAppearance appearance() const = 0;
    // Whether the window is opaque, see-through, blurred, or shows a system backdrop.
    virtual WindowBackgroundAppearance background_appearance() const = 0;
    virtual void set_background_appearance(WindowBackgroundAppearance appearance) = 0;
    // The title the system shows for the window.
    virtual void set_title(std::string_view title) = 0;

    // --- Input ---

    // In the window's logical coordinates.
    virtual Point<float> mouse_position() const = 0;
    // The modifier keys held now.
    virtual Modifiers modifiers() const = 0;
    // Whether caps lock is on.
    virtual Capslock capslock() const = 0;
    // Installs the text-input handler, dropping the one before.
    virtual void set_input_handler(std::unique_ptr<InputHandler> handler) = 0;
    // Removes the text-input handler and hands it back; none when there is none.
    virtual std::unique_ptr<InputHandler> take_input_handler() = 0;
    // Places the input method's windows next to the caret, logical pixels.
    virtual void update_ime_position(Bounds<float> caret) = 0;

    // --- Callbacks ---

    // The callback setters; each drops the callback it replaces.
    virtual void set_request_frame_callback(std::move_only_function<void(RequestFrameOptions)> callback) = 0;
    virtual void set_input_callback(std::move_only_function<DispatchEventResult(PlatformInput)> callback) = 0;
    virtual void set_active_status_callback(std::move_only_function<void(bool)> callback) = 0;
    virtual void set_hidden_status_callback(std::move_only_function<void(bool)> callback) = 0;
    virtual void set_hover_status_callback(std::move_only_function<void(bool)> callback) = 0;
    virtual void set_resize_callback(std::move_only_function<void(Size<float>, float)> callback) = 0;
    virtual void set_moved_callback(std::move_only_function<void()> callback) = 0;
    virtual void set_display_changed_callback(std::move_only_function<void()> callback) = 0;
    virtual void set_should_close_callback(std::move_only_function<bool()> callback) = 0;
    virtual void set_hit_test_callback(
        std::move_only_function<std::optional<WindowControlArea>()> callback) = 0;
    virtual void set_close_callback(std::move_only_function<void()> callback) = 0;
    virtual void set_appearance_changed_callback(std::move_only_function<void()> callback) = 0;

    // --- Drawing ---

    // Draws one frame; failures are logged, not answered. The scene is handed over: a
    // window that keeps it takes its lists rather than copying them.
    virtual void draw(Scene&& scene) = 0;
    // The atlas the window's sprites sample.
    virtual std::shared_ptr<PlatformAtlas> sprite_atlas() = 0;
    // None where the GPU cannot be described.
    virtual std::optional<GpuSpecs> gpu_specs() = 0;

    // --- Dialogs and sounds ---

    // Asks the user; the receiver yields the index of the chosen answer, or is canceled
    // when there is none.
    virtual OneshotReceiver<std::size_t> prompt(PromptLevel level, std::string_view message,
                                                std::optional<std::string_view> detail,
                                                std::span<const PromptButton> answers) = 0;
    // The system's alert sound.
    virtual void play_alert_sound() = 0;

    // --- Accessibility ---

    // Takes the framework's accessibility handlers, makes whatever lets clients reach
    // the window's tree, then runs the handlers' ready callback.
    virtual void init_accessibility(AccessibilityHandlers handlers) = 0;
    // Hands a client the changes of the tree; dropped before init_accessibility or
    // while no client listens.
    virtual void update_accessibility_tree(AccessTreeUpdate update) = 0;
};

}  // namespace vela
