#pragma once
// A window of the app: the platform's window, the root view it shows and the state the
// platform reports about it. Code reaches a window through its handle, inside
// App::update_window, on the UI thread; the handle answers "window not found" once the
// window is gone.

#include "vela/backend/platform.h"
#include "vela/backend/window.h"
#include "vela/entity.h"
#include "vela/focus.h"
#include "vela/function_ref.h"
#include "vela/geometry.h"
#include "vela/keystroke.h"
#include "vela/subscription.h"
#include "vela/view.h"
#include "vela/window_options.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela {

class App;
class InputHandler;
class TextShaper;
class Window;
struct DispatchEventResult;
struct ElementDebugTree;
struct PaintQuad;
struct PlatformInput;
struct ShapedLine;

namespace detail {
class AppState;
struct AccessState;
struct WindowFrames;
}  // namespace detail

// The error of a window operation whose window is gone.
inline constexpr std::string_view window_not_found_text = "window not found";

// The roads a window's layout takes (Window::set_layout_roads): every one; every one but
// answering a box's size from its other sizes of the frame where they cannot differ; or
// the general road alone, without the short roads that boxes of some shapes take either.
enum class LayoutRoads : std::uint8_t { all, without_reuse, general };

struct AnyWindowHandle {
    WindowId id{};

    // Runs f(window, app) inside the window and answers its result, or "window not
    // found" when the window is gone or removed.
    template <class F>
    auto update(App& cx, F&& f) const;

    friend bool operator==(const AnyWindowHandle&, const AnyWindowHandle&) = default;
};

// A handle that knows the type of the window's root view.
template <class V>
struct WindowHandle : AnyWindowHandle {
    // The root view, or "window not found".
    Result<Entity<V>> root(App& cx) const;
    // Runs f(view, window, context) as an update of the root view inside the window.
    template <class F>
    auto update_root(App& cx, F&& f) const;
};

class Window {
  public:
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    WindowId id() const { return id_; }
    AnyWindowHandle handle() const { return AnyWindowHandle{id_}; }
    const AnyEntity& root_view() const { return root_.entity(); }

    // State the platform reports.
    bool is_active() const { return active_; }
    bool is_hidden() const { return hidden_; }
    bool is_hovered() const { return hovered_; }
    // The client area on screen, logical pixels.
    Bounds<float> bounds() const;
    Size<float> content_size() const { return content_size_; }
    float scale_factor() const { return scale_factor_; }
    // The system's light or dark appearance as this window follows it.
    WindowAppearance appearance() const { return appearance_; }
    // The display the window is on; none when the platform knows no display.
    std::shared_ptr<PlatformDisplay> display() const;
    // The Win32 window handle; none where the window has none.
    std::optional<Win32WindowHandle> native_handle() const;

    const std::string& title() const { return title_; }
    void set_title(std::string title);
    // What a screen reader calls the window, when that is not its title (a window without
    // a title bar that says what it shows); empty: the title. A view may set it as it
    // renders: the frame's tree takes it.
    const std::string& accessible_name() const { return accessible_name_; }
    void set_accessible_name(std::string name) { accessible_name_ = std::move(name); }
    WindowBackgroundAppearance background_appearance() const { return background_; }
    void set_background_appearance(WindowBackgroundAppearance appearance);

    // Brings the window forward and gives it the focus (after the current work).
    void activate();
    // Sets the client size; the window keeps its top-left corner.
    void resize(Size<float> size);

    // Calls back on every change of the window's appearance, for as long as the window
    // and the subscription live.
    Subscription observe_appearance(std::move_only_function<void(Window&, App&)> callback);

    // Closes the window once the current update has finished; from now on its handle
    // answers "window not found".
    void remove();
    bool is_removed() const { return removed_; }

    // Frames: the window wants one after a change of what it shows.
    void refresh() { needs_frame_ = true; }
    bool needs_frame() const { return needs_frame_; }
    void mark_drawn() { needs_frame_ = false; }
    // How often the window draws at most while it is not active.
    std::optional<std::chrono::nanoseconds> idle_frame_interval() const { return idle_frame_interval_; }

    PlatformWindow& platform_window() { return *platform_window_; }
    App& app() const { return app_; }

    // --- Elements ---

    // The window's base font size, which rem counts in (16 px unless set).
    float rem_size() const;
    void set_rem_size(float px);
    // The pointer and the modifier keys as the last input event left them.
    Point<float> mouse_position() const;
    Modifiers modifiers() const;

    // --- Focus ---

    std::optional<FocusId> focused() const;
    void focus(const FocusHandle& handle);
    // No element holds the focus any more.
    void blur();
    // Moves the focus to the next (previous) element that tracks a focus handle, in the
    // order the last frame painted them (the accessibility tree's order), wrapping
    // around; from no focus to the first (last). Answers whether one took it.
    bool focus_next();
    bool focus_previous();
    // Calls back after the handle gained (lost) this window's focus, once per change.
    Subscription on_focus_in(const FocusHandle& handle,
                             std::move_only_function<void(Window&, App&)> callback);
    Subscription on_focus_out(const FocusHandle& handle,
                              std::move_only_function<void(Window&, App&)> callback);

    // --- Input ---

    // Dispatches an input event to the elements of the last frame, as the platform does.
    DispatchEventResult dispatch_input(PlatformInput input);
    // Dispatches a key-down as if it were typed: when nothing takes it and it carries a
    // character, the character goes to the text-input handler as the platform's text
    // would. Answers whether a handler (or the text-input handler) took it.
    bool dispatch_keystroke(const Keystroke& keystroke);
    // Dispatches the action along the path from the root element to the focused one;
    // answers whether a handler took it.
    bool dispatch_action(std::string_view name);
    // For handlers: the event travels no further.
    void stop_propagation();
    // For handlers: the platform's (and the framework's) default reaction is skipped.
    void prevent_default();
    bool default_prevented() const;
    // For action handlers: the action goes on to the next handler.
    void propagate();
    // Whether something is being dragged over the window.
    bool has_active_drag() const;

    // --- Painting, inside a canvas's paint step ---

    void paint_quad(const PaintQuad& quad);
    // Paints a shaped line with its origin at the top left of a line `line_height`
    // high (the glyphs sit on a baseline centred in it). Glyphs the atlas cannot give are
    // skipped and logged.
    Result<void> paint_line(const ShapedLine& line, Point<float> origin, float line_height);
    // Clips what f paints to the bounds.
    void with_content_mask(Bounds<float> bounds, FunctionRef<void()> f);
    // While the handle holds the focus, the handler receives the platform's text input
    // and compositions (register it again every frame).
    void handle_input(const FocusHandle& handle, std::shared_ptr<InputHandler> handler);
    TextShaper& text_shaper();

    // --- Frames ---

    // Runs f once right after the next frame has been drawn.
    void on_next_frame(std::move_only_function<void(Window&, App&)> f);
    // Per-element state of the view being rendered, kept from frame to frame under the
    // id while the view lives. For render functions.
    template <class T, class F>
    std::shared_ptr<T> element_state(const ElementId& id, F&& init) {
        auto& slot = element_state_slot(id, detail::type_key<T>());
        if (!slot) slot = std::make_shared<T>(init());
        return std::static_pointer_cast<T>(slot);
    }
    // Records what each frame paints, element by element (see element_debug.h).
    void set_record_element_tree(bool record);
    // The last recorded tree; none before a recorded frame.
    const ElementDebugTree* element_tree() const;
    // The roads the layout takes (all of them; the others to check that every way lays
    // out alike).
    void set_layout_roads(LayoutRoads roads);
    // Frames drawn so far.
    std::uint64_t frame_count() const;

  private:
    friend class detail::AppState;
    friend struct detail::WindowFrames;
    friend struct detail::AccessState;
    std::shared_ptr<void>& element_state_slot(const ElementId& id, const void* type);
    // Whether the last frame rendered the view.
    bool shows_view(EntityId view) const;
    // The pointer left the window: nothing is under it any more.
    void pointer_left();
    // Focus-out and focus-in are reported after the current update.
    void set_focus(std::optional<FocusId> focus);
    struct AppearanceObserver;

    Window(App& app, detail::AppState& state, WindowId id, std::unique_ptr<PlatformWindow> platform_window);
    void appearance_changed();
    void remove_appearance_observer(std::uint64_t id);

    App& app_;
    detail::AppState& state_;
    WindowId id_;
    std::unique_ptr<PlatformWindow> platform_window_;
    AnyView root_;
    std::unique_ptr<detail::WindowFrames> frames_;
    std::string title_;
    std::string accessible_name_;
    WindowBackgroundAppearance background_ = WindowBackgroundAppearance::opaque;
    WindowAppearance appearance_ = WindowAppearance::light;
    Size<float> content_size_{};
    float scale_factor_ = 1;
    bool active_ = false;
    bool hidden_ = false;
    bool hovered_ = false;
    bool removed_ = false;
    bool needs_frame_ = true;
    std::optional<std::chrono::nanoseconds> idle_frame_interval_;
    std::vector<std::shared_ptr<AppearanceObserver>> appearance_observers_;
    std::uint64_t next_observer_ = 1;
};

}  // namespace vela
