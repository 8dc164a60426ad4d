// The window views' table, and the framework's options and appearance of the app's windows.

#include "windows/window_views.h"

#include "qv-base/format.h"
#include "vela/backend/display.h"
#include "vela/kit/theme.h"

#ifdef _WIN32
#include "vela/windows/windowing_session.h"
#endif

#include <algorithm>
#include <functional>
#include <memory>

namespace qv::shell {

// Checks that the table of views is whole and turns a window request into the framework's options,
// its theme following and its windowed mode. The check walks the factories by kind index, then the
// four callbacks, and stops at the first empty one. The options split early: the orb gets its own
// fixed set and returns, while the other kinds share one centred layout.
std::optional<std::string> WindowViews::first_gap() const {
    for (std::size_t i = 0; i < window_kind_count; ++i) {
        if (!factories[i])
            return base::format("the {} window's factory", window_kind_name(static_cast<WindowKind>(i)));
    }
    if (!bind_terminal_keys) return "the terminal key bindings";
    if (!bind_overlay_keys) return "the overlay key bindings";
    if (!agents_changed) return "the agent notices";
    if (!agent_questions) return "the agent questions";
    return std::nullopt;
}

vela::WindowOptions window_options(const WindowRequest& request, const std::vector<DisplayBounds>& displays) {
    if (request.kind == WindowKind::orb) {
        std::vector<DisplayBounds> known = displays;
        // Without a display list the request's own display stands in; if that is missing too,
        // orb_window_origin gets an empty list.
        if (known.empty() && request.display) known.push_back(*request.display);
        auto [x, y] = orb_window_origin(known, request.orb);
        vela::WindowOptions options;
        options.bounds =
            vela::WindowBounds{vela::WindowBounds::State::windowed, vela::Bounds<float>{{x, y}, {72, 72}}};
        options.kind = vela::WindowKind::tool_window;
        options.focus = false;
        options.is_movable = false;
        options.is_resizable = false;
        options.is_minimizable = false;
        // The system's smallest window would be wider than the orb (under Wine 110 px):
        // the orb's own size is its smallest, so it stays where its corner puts it.
        options.min_size = vela::Size<float>{72, 72};
        options.background = vela::WindowBackgroundAppearance::transparent;
        options.app_id = "app.norvique.Tolvane";
        options.decorations = vela::WindowDecorations::client;
        // 33,333,000 ns is about 33.3 ms, or some 30 frames a second.
        options.idle_frame_interval = std::chrono::nanoseconds(33'333'000);
        return options;
    }
    DisplayBounds area = request.display.value_or(DisplayBounds{0, 0, 1600, 900});
    // On a 1920 by 1080 display at the origin, a window of 1152 by 600 gets x = 768 / 2 = 384 and
    // y = 480 / 3 = 160, which leaves 320 below.
    double x = area.left + (area.width - request.width) / 2;
    double y = area.top + (area.height - request.height) / 3;
    vela::WindowOptions options;
    // An empty title leaves the titlebar option at the framework's default.
    if (!request.title.empty()) options.titlebar = vela::TitlebarOptions{request.title, false};
    options.bounds = vela::WindowBounds{
        vela::WindowBounds::State::windowed,
        vela::Bounds<float>{{static_cast<float>(x), static_cast<float>(y)},
                            {static_cast<float>(request.width), static_cast<float>(request.height)}}};
    options.app_id = "app.norvique.Tolvane";
    options.decorations = vela::WindowDecorations::client;
    options.idle_frame_interval = std::chrono::nanoseconds(33'333'000);
    // The overlay's minimum equals the floor build_overlay_window puts under its size, so the two
    // should change together.
    options.min_size =
        request.kind == WindowKind::overlay ? vela::Size<float>{480, 300} : vela::Size<float>{420, 300};
    return options;
}

void follow_system_appearance(vela::Window& window, vela::App& cx, std::shared_ptr<const bool> theme_follows_system,
                              std::function<void(vela::App&)> then) {
    // The closure owns the shared flag and the callback, so both last as long as the observer that
    // holds it.
    auto follow = [follows = std::move(theme_follows_system), then = std::move(then)](vela::Window& w,
                                                                                     vela::App& app) {
        if (!*follows) return;
        vela::kit::sync_system_appearance(w, app);
        if (then) then(app);
    };
    // This call has to come first: the next line moves the closure away.
    follow(window, cx);
    window.observe_appearance(std::move(follow)).detach();
}

vela::WindowingMode program_windowed_mode() {
#ifdef _WIN32
    return vela::current_windowed_mode(vela::system_session_facts());
#else
    return vela::WindowingMode::windowed();
#endif
}

}  // namespace qv::shell
