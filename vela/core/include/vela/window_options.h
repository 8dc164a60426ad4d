#pragma once
// What the framework asks of a new window.

#include "vela/backend/display.h"
#include "vela/geometry.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vela {

enum class WindowKind : std::uint8_t {
    normal = 0,
    // Modal to the window that was active when it opened.
    dialog = 1,
    // Always on top, without a task bar button.
    tool_window = 2,
    // The two popup kinds; platforms that cannot make popups refuse both.
    popup = 3,
    popup_menu = 4,
};

inline bool is_popup_kind(WindowKind kind) {
    return kind == WindowKind::popup || kind == WindowKind::popup_menu;
}

// How a window lies on its display, with its rectangle in logical pixels: the window's
// own one, or the one to restore when it leaves the maximized or fullscreen state.
struct WindowBounds {
    enum class State : std::uint8_t { windowed, maximized, fullscreen };
    State state = State::windowed;
    Bounds<float> bounds{};
    friend bool operator==(const WindowBounds&, const WindowBounds&) = default;
};

enum class WindowBackgroundAppearance : std::uint8_t {
    opaque = 0,
    transparent = 1,
    blurred = 2,
    // The system's backdrop of a main window, and of a tabbed one.
    system_backdrop = 3,
    tabbed_backdrop = 4,
};

// Who draws the window's frame.
enum class WindowDecorations : std::uint8_t { server, client };

struct TitlebarOptions {
    std::optional<std::string> title{};
    // The window's content reaches under the title bar, which the framework draws.
    bool appears_transparent = false;
};

struct WindowOptions {
    std::optional<WindowBounds> bounds{};
    // None: no title bar at all.
    std::optional<TitlebarOptions> titlebar{};
    // Whether the window is activated when it is first shown.
    bool focus = true;
    bool show = true;
    WindowKind kind = WindowKind::normal;
    bool is_movable = true;
    bool is_resizable = true;
    bool is_minimizable = true;
    // None: the platform picks the display.
    std::optional<DisplayId> display_id{};
    WindowBackgroundAppearance background = WindowBackgroundAppearance::opaque;
    std::optional<std::string> app_id{};
    std::optional<Size<float>> min_size{};
    std::optional<WindowDecorations> decorations{};
    // A window that is not active draws at most once per interval.
    std::optional<std::chrono::nanoseconds> idle_frame_interval{};
};

}  // namespace vela
