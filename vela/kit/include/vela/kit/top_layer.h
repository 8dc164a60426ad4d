#pragma once
// The top layer of a window: the open menu and the shown tooltip. Both are drawn by the
// kit's root view inside the window's own element tree, after everything else, never as
// windows of their own (the Windows platform refuses popup windows). A window shows at
// most one menu and one tooltip at a time; opening another replaces it.

#include "vela/element.h"
#include "vela/focus.h"
#include "vela/fwd.h"
#include "vela/geometry.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vela::kit {

struct Theme;

struct MenuItem {
    std::string label{};
    // A disabled item is drawn dimmed and ignores clicks.
    bool enabled = true;
    // Runs once when the item is chosen, after the menu has closed.
    std::function<void(Window&, App&)> handler{};

    static MenuItem action(std::string label, std::function<void(Window&, App&)> handler) {
        return MenuItem{std::move(label), true, std::move(handler)};
    }
    static MenuItem disabled(std::string label) { return MenuItem{std::move(label), false, {}}; }
};

// Builds a menu's items; it runs again at every opening, so the items show what holds
// at that moment.
using MenuBuilder = std::function<std::vector<MenuItem>(Window&, App&)>;

// How long the pointer rests on a component before its tooltip shows.
inline constexpr std::chrono::milliseconds tooltip_delay{500};

// Opens a menu with its top left corner at the point (window coordinates); a menu that
// was open closes. Choosing an enabled item closes the menu and runs its handler once; a
// press outside the menu, or Escape, closes it.
void open_menu(Window& window, App& cx, Point<float> at, std::vector<MenuItem> items);
// Answers whether a menu was open.
bool close_menu(Window& window, App& cx);
bool is_menu_open(Window& window, App& cx);
// The labels of the open menu's items; empty when none is open.
std::vector<std::string> menu_labels(Window& window, App& cx);

// The pointer came onto (hovered) or left the component `owner`: the tooltip shows after
// tooltip_delay, next to the point, and goes on leave.
void hover_tooltip(Window& window, App& cx, std::string owner, std::string text, Point<float> at,
                   bool hovered);
// Hides the owner's tooltip, shown or pending (a press on the component).
void dismiss_tooltip(Window& window, App& cx, const std::string& owner);
// The text of the tooltip shown now.
std::optional<std::string> shown_tooltip(Window& window, App& cx);

// The layer's elements (the root view puts them last); an empty box when nothing is open.
AnyElement render_top_layer(Window& window, App& cx, const Theme& theme);
// The focus the root view tracks: keys reach the root through it when nothing else holds
// the focus.
FocusHandle top_layer_focus(Window& window, App& cx);
// Forgets the window's layer (its root view went).
void release_top_layer(App& cx, std::uint64_t window_id);

}  // namespace vela::kit
