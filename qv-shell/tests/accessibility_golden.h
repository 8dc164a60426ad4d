#pragma once
// The accessibility tree of a window as a screen reader's client holds it, turned into the
// lines of a golden table: "role | name | state" for every node a user can reach (it takes
// the focus or an action), in reading order.

#include "vela/accessibility.h"
#include "vela/headless/headless_window.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace accessibility_golden {

// A control a user can reach: it takes the focus or an action, or is a control that is
// disabled now. Being scrolled into view is not an action of its own: every node inside a
// scroll area can be.
inline bool reachable(const vela::AccessNode& node) {
    vela::AccessActions acts;
    for (auto action : {vela::AccessAction::invoke, vela::AccessAction::toggle, vela::AccessAction::set_value,
                        vela::AccessAction::expand, vela::AccessAction::collapse, vela::AccessAction::focus})
        if (node.actions.has(action)) acts.add(action);
    switch (node.role) {
        case vela::AccessRole::button:
        case vela::AccessRole::check_box:
        case vela::AccessRole::switch_:
        case vela::AccessRole::edit:
        case vela::AccessRole::tab_item:
        case vela::AccessRole::menu_item:
        case vela::AccessRole::document:
            return true;
        default:
            return node.focusable || acts.bits != 0;
    }
}

inline std::string state_of(const vela::AccessNode& node) {
    std::string out;
    auto add = [&](std::string word) {
        if (!out.empty()) out += ' ';
        out += word;
    };
    if (!node.enabled) add("disabled");
    if (node.focusable) add("focusable");
    if (node.toggle) add(*node.toggle == vela::ToggleState::on ? "on" : "off");
    if (node.selected && *node.selected) add("selected");
    if (node.expanded) add(*node.expanded ? "expanded" : "collapsed");
    if (node.value) add("value=" + *node.value);
    return out;
}

inline std::vector<std::string> golden(const vela::AccessTree& tree) {
    std::vector<std::string> lines;
    for (const vela::AccessNode* node : tree.in_order())
        if (node->id != vela::access_root_id && reachable(*node))
            lines.push_back(std::string(vela::access_role_name(node->role)) + " | " + node->name + " | " +
                            state_of(*node));
    return lines;
}

// Nodes a user can reach that have no name: each is a control a screen reader cannot name.
inline std::vector<std::string> unnamed(const vela::AccessTree& tree) {
    std::vector<std::string> out;
    for (const vela::AccessNode* node : tree.in_order())
        if (reachable(*node) && node->name.empty())
            out.push_back(std::string(vela::access_role_name(node->role)) + " " +
                          std::to_string(node->id.value));
    return out;
}

inline std::vector<vela::AccessNodeId> focusable_in_order(const vela::AccessTree& tree) {
    std::vector<vela::AccessNodeId> out;
    for (const vela::AccessNode* node : tree.in_order())
        if (node->focusable && node->id != vela::access_root_id) out.push_back(node->id);
    return out;
}

// Presses Tab as often as there are focusable nodes, then once more; answers the node the
// client was told held the focus after each press.
inline std::vector<vela::AccessNodeId> tab_walk(vela::TestApp& t, vela::AnyWindowHandle window,
                                                std::size_t presses) {
    std::vector<vela::AccessNodeId> seen;
    t.update([&](vela::App& cx) { (void)window.update(cx, [](vela::Window& w, vela::App&) { w.blur(); }); });
    for (std::size_t i = 0; i < presses; ++i) {
        t.simulate_keystrokes(window, "tab");
        t.run_until_idle();
        seen.push_back(t.window(window)->accessibility_tree().focus());
    }
    return seen;
}

// The whole check of one window: its golden lines, no reachable node without a name, and
// Tab walking the focusable nodes in the tree's order (and round to the first again).
inline void check_window(vela::TestApp& t, vela::AnyWindowHandle window,
                         const std::vector<std::string>& expected, bool walk_tabs = true) {
    vela::HeadlessWindow* platform = t.window(window);
    ASSERT_NE(platform, nullptr);
    if (!platform->accessibility_client_connected()) {
        ASSERT_TRUE(platform->connect_accessibility_client());
    }
    t.run_until_idle();
    const vela::AccessTree& tree = platform->accessibility_tree();
    EXPECT_EQ(golden(tree), expected);
    EXPECT_EQ(unnamed(tree), std::vector<std::string>{});
    if (!walk_tabs) return;
    auto order = focusable_in_order(tree);
    if (order.empty()) return;
    auto walked = tab_walk(t, window, order.size() + 1);
    auto expected_walk = order;
    expected_walk.push_back(order.front());
    EXPECT_EQ(walked, expected_walk) << "Tab does not follow the tree's focus order";
}

}  // namespace accessibility_golden
