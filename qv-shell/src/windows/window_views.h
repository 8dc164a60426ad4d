#pragma once
// The window views: the table of factories that make the root view of each kind of window,
// indexed by the kind and filled where the program is put together, with the one-time
// preparations and the agent notices that belong to the views. And the framework's options
// and appearance of the app's windows.

#include "windows/window_close_notice.h"
#include "windows/window_side.h"

#include "vela/app.h"
#include "vela/view.h"
#include "vela/window_options.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv::shell {

// Makes the root view of a new window of its kind inside that window; the view keeps the
// close notice.
using WindowFactory = std::function<vela::AnyView(const WindowRequest& request, WindowCloseNotice notice,
                                                  vela::Window& window, vela::App& cx)>;

// The root views of the windows and the one-time preparations that belong to them. Every
// place is filled: the host that takes the table refuses one with a gap.
struct WindowViews {
    // One factory for each kind, at the kind's index (window_factory).
    std::array<WindowFactory, window_kind_count> factories;
    // The key bindings of the terminals in the overlay's panes and of the overlay itself.
    std::function<void(vela::App&)> bind_terminal_keys;
    std::function<void(vela::App&)> bind_overlay_keys;
    // The agent gate changed: the open views that show it render again.
    std::function<void(vela::App&)> agents_changed;
    // What the agent gate says about its questions now.
    std::function<AgentQuestions()> agent_questions;

    WindowFactory& factory(WindowKind kind) { return factories[static_cast<std::size_t>(kind)]; }
    const WindowFactory& factory(WindowKind kind) const { return factories[static_cast<std::size_t>(kind)]; }
    // The first kind without a factory, or the first other place left empty, by name; none
    // when the table is whole.
    std::optional<std::string> first_gap() const;
};

// The framework's options of a window: plain windows and the overlay centred across with a
// third of the spare height above; the orb a fixed, unfocused, transparent tool window at
// its place on the displays (primary first); all with the program's app id and idle frame
// interval.
vela::WindowOptions window_options(const WindowRequest& request,
                                   const std::vector<DisplayBounds>& displays = {});

// A window's theme following: when the theme follows the system (`theme_follows_system`,
// read at each change), the kit takes the window's appearance now and on every change for
// as long as the window lives, and `then` runs after it.
void follow_system_appearance(vela::Window& window, vela::App& cx, std::shared_ptr<const bool> theme_follows_system,
                              std::function<void(vela::App&)> then = {});

// The windowed mode a connection asks for: on Windows in the process's own session (without
// one when it cannot be read); elsewhere without a session.
vela::WindowingMode program_windowed_mode();

}  // namespace qv::shell
