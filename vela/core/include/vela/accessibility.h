#pragma once
// The accessibility tree: what a screen reader or voice control learns of a window. Each
// node is an element that carries a role (Div::accessible), a focusable element, or a
// clickable one; its name, value or toggle state, flags, bounds and the actions it
// takes. The window builds the tree from the frame it lays out, but only while a client
// listens: the platform says so through the handlers it got with init_accessibility.
// Each frame then goes to the platform as an update of the nodes that changed, the focus
// and the root. Node ids are the keys the framework keeps for elements from frame to
// frame, so a node keeps its id while its element keeps its id.

#include "vela/geometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela {

class App;
class Window;

enum class AccessRole : std::uint8_t {
    window,
    pane,
    group,
    button,
    check_box,
    switch_,
    text,
    edit,
    list,
    list_item,
    menu,
    menu_item,
    tab,
    tab_item,
    scroll_bar,
    // A terminal's screen: its lines as text.
    document,
};

// "button", "check box", ... for dumps and tests.
std::string_view access_role_name(AccessRole role);

enum class ToggleState : std::uint8_t { off, on, mixed };

enum class AccessAction : std::uint8_t {
    invoke,
    toggle,
    set_value,
    expand,
    collapse,
    scroll_into_view,
    focus,
    // A scroll container moves its content (AccessActionRequest says how far).
    scroll
};

// A set of actions.
struct AccessActions {
    std::uint8_t bits = 0;

    bool has(AccessAction action) const { return bits & (1u << static_cast<unsigned>(action)); }
    AccessActions& add(AccessAction action) {
        bits = static_cast<std::uint8_t>(bits | (1u << static_cast<unsigned>(action)));
        return *this;
    }
    friend bool operator==(const AccessActions&, const AccessActions&) = default;
};

struct AccessNodeId {
    std::uint64_t value = 0;
    friend bool operator==(const AccessNodeId&, const AccessNodeId&) = default;
    friend auto operator<=>(const AccessNodeId&, const AccessNodeId&) = default;
};

// A scroll container's position as the last frame left it (logical pixels): how far its
// content is scrolled, how big the content is and how much of it shows, and the axes it
// scrolls along.
struct AccessScroll {
    Point<float> offset{};
    Size<float> content{};
    Size<float> viewport{};
    bool horizontal = false;
    bool vertical = false;

    // How far along the axis the content is scrolled, from 0 (its start) to 100 (its
    // end); none when it cannot scroll that way (not an axis of the container, or the
    // content fits).
    std::optional<float> percent(bool vertical_axis) const;
    // How much of the content shows along the axis, as a percentage of it.
    float view_size(bool vertical_axis) const;

    friend bool operator==(const AccessScroll&, const AccessScroll&) = default;
};

// The window itself: the root of every window's tree.
inline constexpr AccessNodeId access_root_id{1};

struct AccessNode {
    AccessNodeId id{};
    AccessRole role = AccessRole::group;
    std::string name{};
    // More about the node than its name says (a button's tooltip).
    std::string description{};
    // An edit's text, a list item's secondary text.
    std::optional<std::string> value{};
    // Check boxes and switches.
    std::optional<ToggleState> toggle{};
    // Menus, drop-down buttons: whether the menu is open.
    std::optional<bool> expanded{};
    // Tab items and list items: whether it is the chosen one.
    std::optional<bool> selected{};
    bool enabled = true;
    bool focusable = false;
    bool focused = false;
    bool read_only = false;
    // Speaks up when it appears or what it says changes (a question that waits for an
    // answer): a screen reader announces it wherever the user is.
    bool live = false;
    // Window pixels (physical), from the client area's top left.
    Bounds<float> bounds{};
    // The part of the bounds the window shows (window pixels): the clip of every box
    // around the node and of the window. Empty when the node lies wholly outside it.
    Bounds<float> shown{};
    // Nothing of the node shows: it is scrolled away or clipped out by a box around it,
    // or lies outside the window.
    bool offscreen = false;
    // A scroll container's position.
    std::optional<AccessScroll> scroll{};
    AccessActions actions{};
    // A document's lines as shown, top to bottom, and the line of its cursor.
    std::vector<std::string> lines{};
    std::optional<std::size_t> cursor_line{};
    // In paint order, which is the reading order.
    std::vector<AccessNodeId> children{};

    friend bool operator==(const AccessNode&, const AccessNode&) = default;
};

// What changed since the last update: new and changed nodes (a node that no longer hangs
// under the root is gone), the node with the keyboard focus and the root.
struct AccessTreeUpdate {
    std::vector<AccessNode> nodes{};
    AccessNodeId focus = access_root_id;
    AccessNodeId root = access_root_id;
};

// How a client asks a scroll container to move along one axis.
struct AccessScrollStep {
    enum class Kind : std::uint8_t {
        none,
        // A line, as one step of the wheel moves it.
        back_line,
        forward_line,
        // A view's height (or width).
        back_page,
        forward_page,
        // To `percent` of the way from the content's start to its end.
        to_percent,
    };
    Kind kind = Kind::none;
    float percent = 0;
};

struct AccessActionRequest {
    AccessNodeId target{};
    AccessAction action = AccessAction::invoke;
    // set_value only.
    std::string value{};
    // scroll only.
    AccessScrollStep horizontal{};
    AccessScrollStep vertical{};
};

// The tree as a client holds it, updated by AccessTreeUpdate after AccessTreeUpdate.
class AccessTree {
  public:
    // What an update changed, for the events a platform raises.
    struct Changes {
        // Nodes new or changed, in the update's order.
        std::vector<AccessNodeId> changed{};
        // Nodes that no longer hang under the root.
        std::vector<AccessNodeId> removed{};
        // Parents whose children changed.
        std::vector<AccessNodeId> restructured{};
        bool focus_moved = false;
    };

    // Takes the update's nodes in; nodes no longer reachable from the root are dropped.
    Changes apply(AccessTreeUpdate update);
    const AccessNode* find(AccessNodeId id) const;
    // None for the root and for unknown nodes.
    std::optional<AccessNodeId> parent(AccessNodeId id) const;
    AccessNodeId focus() const { return focus_; }
    AccessNodeId root() const { return root_; }
    bool empty() const { return nodes_.empty(); }
    std::size_t size() const { return nodes_.size(); }
    // Every node from the root, depth first, children in their order (reading order).
    std::vector<const AccessNode*> in_order() const;
    // The node a pointer at the point (window pixels) is over: the last in reading order,
    // which is the deepest and the one painted on top, whose shown part holds it. Nodes
    // clipped out are never hit. None when only the window is there.
    std::optional<AccessNodeId> node_at(Point<float> point) const;

    // Lists whose items are chosen one at a time: tab lists, and any node with a child
    // that says whether it is chosen (a row of option buttons).
    bool is_selection_container(AccessNodeId id) const;
    // The nearest node above that is a selection container.
    std::optional<AccessNodeId> selection_container_of(AccessNodeId id) const;
    // The chosen items of a selection container, in reading order (those inside a
    // selection container within it are that one's).
    std::vector<AccessNodeId> selected_in(AccessNodeId container) const;

  private:
    std::map<AccessNodeId, AccessNode> nodes_;
    std::map<AccessNodeId, AccessNodeId> parents_;
    AccessNodeId focus_ = access_root_id;
    AccessNodeId root_ = access_root_id;
};

// What the framework hands the platform with init_accessibility. The platform calls
// them on the main thread.
struct AccessibilityHandlers {
    // A client started to listen: answers the whole tree as it stands; updates follow
    // every frame until deactivation.
    std::move_only_function<AccessTreeUpdate()> activation;
    // A client asks for an action; it runs as the click or key that does the same would.
    // Answers whether it ran (not for an unknown or disabled node, or a node that does
    // not take the action).
    std::move_only_function<bool(AccessActionRequest)> action;
    // The last client went away: no tree is built any more.
    std::move_only_function<void()> deactivation;
    // Run by the platform once it holds the handlers.
    std::move_only_function<void()> ready;
};

// What an element tells about itself (Div::accessible). A name left empty is taken from
// the texts inside the element.
struct Accessible {
    AccessRole role = AccessRole::group;
    std::string name{};
    std::string description{};
    std::optional<std::string> value{};
    std::optional<ToggleState> toggle{};
    std::optional<bool> expanded{};
    std::optional<bool> selected{};
    bool read_only = false;
    // See AccessNode::live.
    bool live = false;
    std::vector<std::string> lines{};
    std::optional<std::size_t> cursor_line{};
    // The element and all inside it stay out of the tree (decoration, a backdrop).
    bool hidden = false;
    // Fills in what is costly to gather (a document's lines), called only while a client
    // listens.
    std::shared_ptr<std::function<void(Accessible&)>> describe{};
    // Sets the value (an edit's text); an edit without it is read-only.
    std::shared_ptr<std::move_only_function<void(std::string_view, Window&, App&)>> set_value{};

    Accessible() = default;
    Accessible(AccessRole r, std::string n = {}) : role(r), name(std::move(n)) {}
    static Accessible ignored() {
        Accessible a;
        a.hidden = true;
        return a;
    }
};

}  // namespace vela
