#pragma once
// A view whose render the test gives, opened through the kit's window opening (so it sits
// in the kit's root view), and lookups in the element tree of the window's last frame.

#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/div.h"
#include "vela/element_debug.h"
#include "vela/kit/root.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vela::kit::testing {

struct Page {
    std::function<AnyElement(Window&, Context<Page>&)> body;
    int renders = 0;
    AnyElement render(Window& window, Context<Page>& cx) {
        ++renders;
        return body(window, cx);
    }
};

inline WindowOptions sized(Size<float> size) {
    WindowOptions options;
    options.bounds = WindowBounds{WindowBounds::State::windowed, Bounds<float>{{0, 0}, size}};
    return options;
}

inline OpenedWindow<Page> open_page(TestApp& t, std::function<AnyElement(Window&, Context<Page>&)> body,
                                    Size<float> size = {800, 600}) {
    auto opened = open_view_window(t.app(), sized(size), [&](Window&, App& cx) {
        return cx.new_entity<Page>([&](Context<Page>&) { return Page{std::move(body)}; });
    });
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().to_string());
    t.run_until_idle();
    return std::move(*opened);
}

// The element with the id in the window's last frame; fails the test when there is none.
inline ElementDebugNode node(TestApp& t, AnyWindowHandle window, const ElementId& id) {
    const ElementDebugTree* tree = t.element_tree(window);
    if (!tree) {
        ADD_FAILURE() << "no element tree";
        return {};
    }
    const ElementDebugNode* found = tree->find(id);
    if (!found) {
        ADD_FAILURE() << "no element " << id.debug_text();
        return {};
    }
    return *found;
}

inline bool has_node(TestApp& t, AnyWindowHandle window, const ElementId& id) {
    const ElementDebugTree* tree = t.element_tree(window);
    return tree && tree->find(id);
}

inline Point<float> centre(const ElementDebugNode& n) {
    return {n.bounds.origin.x + n.bounds.size.width / 2, n.bounds.origin.y + n.bounds.size.height / 2};
}

// Runs f(window, app) inside the window, then what it made ready.
template <class F>
void in_window(TestApp& t, AnyWindowHandle window, F f) {
    bool found = false;
    t.update([&](App& cx) {
        found = static_cast<bool>(window.update(cx, [&](Window& w, App& app) { f(w, app); }));
    });
    EXPECT_TRUE(found) << "window not found";
}

}  // namespace vela::kit::testing
