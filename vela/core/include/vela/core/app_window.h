#pragma once
// A window of the app: the platform's window, the root view it shows and the state the
// platform reports about it. Code reaches a window through its handle, inside
// App::update_window, on the UI thread; the handle answers "window not found" once the
// window is gone.

#include "vela/core/entity.h"
#include "vela/core/geometry.h"
#include "vela/core/platform.h"
#include "vela/core/subscription.h"
#include "vela/core/window.h"
#include "vela/core/window_options.h"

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
class Window;

namespace detail {
class AppState;
}

// The error of a window operation whose window is gone.
inline constexpr std::string_view window_not_found_text = "window not found";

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
    const AnyEntity& root_view() const { return root_; }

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

  private:
    friend class detail::AppState;
    struct AppearanceObserver;

    Window(App& app, detail::AppState& state, WindowId id, std::unique_ptr<PlatformWindow> platform_window);
    void appearance_changed();
    void remove_appearance_observer(std::uint64_t id);

    App& app_;
    detail::AppState& state_;
    WindowId id_;
    std::unique_ptr<PlatformWindow> platform_window_;
    AnyEntity root_;
    std::string title_;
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
