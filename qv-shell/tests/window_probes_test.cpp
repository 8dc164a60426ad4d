// The debug probes on a window of the framework's headless test app.

#include "debug/window_probes.h"

#include "qv-base/json.h"
#include "qv-base/json_writer.h"
#include "vela/app_window.h"
#include "vela/div.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

namespace window_probes_test {
namespace {

// Opens an empty window in the headless test app and runs the debug probes on it through its
// handle. The probes read geometry and state as JSON and deliver input, first while the window is
// open and then after it has closed. Window changes go through the app's queue, so the tests let
// it run idle after opening and closing.
struct Blank {
    vela::AnyElement render(vela::Window&, vela::Context<Blank>&) { return vela::div().size_full(); }
};

struct Probed {
    vela::TestApp t;
    vela::AnyWindowHandle window;
    Probed() {
        vela::WindowOptions options;
        options.bounds = vela::WindowBounds{vela::WindowBounds::State::windowed,
                                            vela::Bounds<float>{{30, 40}, {760, 680}}};
        auto opened = t->open_window(std::move(options), [](vela::Window&, vela::App& cx) {
            return cx.new_entity<Blank>([](vela::Context<Blank>&) { return Blank{}; });
        });
        // A constructor cannot use ASSERT_TRUE, which returns from the function with a value-less
        // return, so EXPECT_TRUE is used here.
        EXPECT_TRUE(opened);
        window = *opened;
        t.run_until_idle();
    }
};

std::string text_of(qv::base::json::Object object) {
    return *qv::base::json::write(qv::base::json::Value(std::move(object)));
}

TEST(WindowProbes, GeometryAndStateOfAnOpenWindow) {
    Probed p;
    p.t.set_window_scale(p.window, 2);
    p.t.set_window_active(p.window, false);
    auto geometry = qv::shell::describe_window_geometry(p.window, p.t.app());
    ASSERT_TRUE(geometry) << geometry.error().message;
    EXPECT_FALSE(geometry->native.has_value());  // no Win32 window here
    // The size stays 760 x 680 at scale 2: it is in logical pixels and the scale is reported
    // beside it.
    EXPECT_EQ(text_of(geometry->size), "{\"w\":760.0,\"h\":680.0,\"scale\":2.0}");

    // The probe appends to the object it is given, so the caller's kind member stays and comes
    // first.
    qv::base::json::Object state{{"kind", "history"}};
    ASSERT_TRUE(qv::shell::read_window_state(p.window, p.t.app(), state));
    EXPECT_EQ(text_of(state),
              "{\"kind\":\"history\",\"active\":false,\"bounds\":{\"x\":30.0,\"y\":40.0,"
              "\"w\":760.0,\"h\":680.0},\"scale\":2.0}");
    p.t.set_window_active(p.window, true);
    // Without clearing, the second reading would follow the old members and front() would still be
    // kind.
    state.clear();
    ASSERT_TRUE(qv::shell::read_window_state(p.window, p.t.app(), state));
    EXPECT_EQ(state.front().key, "active");
    EXPECT_EQ(state.front().value, qv::base::json::Value(true));
}

TEST(WindowProbes, InputNobodyTakesAndAGoneWindow) {
    Probed p;
    auto moved =
        qv::shell::deliver_test_input(p.window, p.t.app(), vela::PlatformInput(vela::MouseMoveEvent{{5, 5}}));
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, (vela::DispatchEventResult{true, false}));
    auto typed =
        qv::shell::deliver_test_keystroke(p.window, p.t.app(), vela::Keystroke{{}, "f5", std::nullopt});
    ASSERT_TRUE(typed);
    // False means that nothing in the blank window handled the key; the probe itself succeeded.
    EXPECT_FALSE(*typed);

    ASSERT_TRUE(p.t.close_window(p.window));
    p.t.run_until_idle();
    qv::base::json::Object state;
    EXPECT_EQ(qv::shell::describe_window_geometry(p.window, p.t.app()).error().message, "window not found");
    EXPECT_EQ(qv::shell::read_window_state(p.window, p.t.app(), state).error().message, "window not found");
    // A failed reading leaves the caller's object as it was, with no half-written members.
    EXPECT_TRUE(state.empty());
    EXPECT_EQ(qv::shell::deliver_test_input(p.window, p.t.app(), vela::PlatformInput(vela::MouseMoveEvent{}))
                  .error()
                  .message,
              "window not found");
    EXPECT_EQ(qv::shell::deliver_test_keystroke(p.window, p.t.app(), vela::Keystroke{}).error().message,
              "window not found");
}

}  // namespace
}  // namespace window_probes_test
