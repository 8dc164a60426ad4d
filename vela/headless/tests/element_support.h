#pragma once
// A view whose render the test gives, in a window of a known size, and lookups in the
// element tree of its last frame.

#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/div.h"
#include "vela/element_debug.h"
#include "vela/testing/test_app.h"
#include "vela/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vela::testing {

struct Scratch {
    std::function<AnyElement(Window&, Context<Scratch>&)> body;
    int renders = 0;
    AnyElement render(Window& window, Context<Scratch>& cx) {
        ++renders;
        return body(window, cx);
    }
};

inline WindowOptions sized(Size<float> size) {
    WindowOptions options;
    options.bounds = WindowBounds{WindowBounds::State::windowed, Bounds<float>{{0, 0}, size}};
    return options;
}

inline WindowHandle<Scratch> open_scratch(TestApp& t,
                                          std::function<AnyElement(Window&, Context<Scratch>&)> body,
                                          Size<float> size = {800, 600}, WindowOptions options = {}) {
    if (!options.bounds) options = sized(size);
    auto opened = t->open_window(std::move(options), [&](Window&, App& cx) {
        return cx.new_entity<Scratch>([&](Context<Scratch>&) { return Scratch{std::move(body)}; });
    });
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().to_string());
    t.run_until_idle();
    return *opened;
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

}  // namespace vela::testing
