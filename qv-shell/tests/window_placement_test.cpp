// Window placement over fake WindowOps: pointer, monitor and window rectangles in logical
// pixels at each DPI, rounding and saturation, the swapped primary button, bringing a
// window to the front through the foreground thread's input, topmost and its flags, and
// the overlay's settle thread stepped attempt by attempt.

#include "desktop/fake_window_ops.h"
#include "desktop/window_ops.h"
#include "qv-base/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <thread>

using namespace qv::shell;
using namespace std::chrono_literals;

namespace {

// Checks the conversion between device and logical pixels, the calls that raise a window, and the
// thread that keeps trying to put the overlay in front. FakeWindowOps supplies the system's state
// and records each call as text with its arguments, so tests compare results as well as the order
// of calls. The scale is DPI / 96. The settle thread writes to the same record and to the log, so
// its tests join it before reading the final outcome, and filter calls by thread id where several
// threads may have made some.
constexpr NativeHandle overlay = 0x5000;
constexpr NativeHandle other_window = 0x7000;

// Matching by prefix lets a test count calls by name alone, or pin the arguments by giving more of
// the text.
std::size_t count(const std::vector<std::string>& calls, std::string_view prefix) {
    return static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
}

// Empties the capture and keeps records whose target is exactly qv_shell, so lines from targets
// such as qv_shell::winhost do not disturb the comparison.
std::vector<qv::base::CapturedRecord> settle_lines(qv::base::CapturingLogger& capture) {
    auto records = capture.take();
    std::erase_if(records, [](const auto& r) { return r.target != "qv_shell"; });
    return records;
}

TEST(Placement, PointerAndMonitorInLogicalPixels) {
    FakeWindowOps ops;
    ops.set_cursor(HostPoint{1500, 300});
    ops.set_monitor({0, 0, 2560, 1440}, 144);
    // 144 DPI is scale 1.5: the pointer 1500, 300 becomes 1000, 200, and the size 2560 x 1440
    // becomes 1706.67 rounded to 1707, and 960.
    EXPECT_EQ(cursor_monitor_info(ops).value(), (CursorMonitor{1000, 200, 1707, 960}));
    // A monitor right of the first one gives its origin at the same scale.
    ops.set_monitor({2560, -300, 5120, 1140}, 144);
    // The origin is divided by 1.5 as well: 2560 gives 1707 and -300 gives -200. The pointer is
    // not made relative to the monitor, so it stays 1000, 200.
    EXPECT_EQ(cursor_monitor_info(ops).value(), (CursorMonitor{1000, 200, 1707, 960, 1707, -200}));

    // DPI 0, or no DPI at all, is scale 1.
    ops.set_monitor({-1920, 0, 0, 1080}, 0);
    EXPECT_EQ(cursor_monitor_info(ops).value(), (CursorMonitor{1500, 300, 1920, 1080, -1920, 0}));
    ops.set_monitor({0, 0, 1280, 1024}, std::nullopt);
    EXPECT_EQ(cursor_monitor_info(ops).value(), (CursorMonitor{1500, 300, 1280, 1024}));

    // A monitor of nothing still counts as one pixel.
    ops.set_monitor({5, 5, 5, 5}, 96);
    EXPECT_EQ(cursor_monitor_info(ops).value(), (CursorMonitor{1500, 300, 1, 1, 5, 5}));

    ops.fail_monitor_info();
    EXPECT_EQ(cursor_monitor_info(ops).error().message, "GetMonitorInfoW failed");
    // The monitor query is still set to fail, yet the error names GetCursorPos: the pointer is
    // asked for first, and its failure ends the call.
    ops.set_cursor(std::nullopt);
    EXPECT_EQ(cursor_monitor_info(ops).error().message, "GetCursorPos failed");
}

TEST(Placement, MonitorNearAPoint) {
    FakeWindowOps ops;
    // The point goes to the system in the window's device pixels; the rectangle comes
    // back in the monitor's logical pixels.
    ops.set_window(overlay, {0, 0, 10, 10}, 120);
    ops.set_monitor({2400, 150, 4800, 1500}, 144);
    // Two scales are at work. The window's 120 DPI is 1.25, so 3000 becomes 3750 and -7 becomes
    // -8.75, rounded to -9. The monitor's 1.5 turns the left edge 2400 into 1600, the top 150 into
    // 100, and the size 2400 x 1350 into 1600 x 900.
    EXPECT_EQ(monitor_rect_near(ops, overlay, 3000, -7).value(), (LogicalRect{1600, 100, 1600, 900}));
    auto calls = ops.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const auto& c) { return c.what == "MonitorFromPoint 3750 -9"; }),
              1);

    // A window DPI of 0, or an unknown window, counts as scale 1; so does a monitor whose
    // DPI query fails; a monitor of nothing is one pixel.
    ops.set_monitor({5, 5, 5, 5}, std::nullopt);
    EXPECT_EQ(monitor_rect_near(ops, other_window, 5000, 5000).value(), (LogicalRect{5, 5, 1, 1}));
    calls = ops.calls();
    EXPECT_EQ(calls.back().what, "GetMonitorInfoW");
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                            [](const auto& c) { return c.what == "MonitorFromPoint 5000 5000"; }));

    ops.fail_monitor_info();
    EXPECT_EQ(monitor_rect_near(ops, overlay, 0, 0).error().message, "GetMonitorInfoW failed");
}

TEST(Placement, PrimaryButtonFollowsTheSwap) {
    struct Case {
        bool swapped, left, right, down;
    };
    // With the buttons swapped, the right one is the primary: left alone then reads as up and
    // right alone as down. The button that is not primary never changes the result.
    const Case cases[] = {
        {false, false, false, false}, {false, true, false, true}, {false, false, true, false},
        {true, true, false, false},   {true, false, true, true},  {true, true, true, true},
    };
    for (const Case& c : cases) {
        FakeWindowOps ops;
        ops.set_buttons(c.swapped, c.left, c.right);
        EXPECT_EQ(primary_button_down(ops), c.down) << c.swapped << c.left << c.right;
    }
}

TEST(Placement, WindowRectangleAndMove) {
    FakeWindowOps ops;
    ops.set_window(overlay, {150, -75, 1650, 825}, 144);
    // At scale 1.5 the corner 150, -75 becomes 100, -50. The size comes from the differences of
    // the edges, 1500 x 900, and becomes 1000 x 600.
    EXPECT_EQ(native_window_rect(ops, overlay).value(), (LogicalRect{100, -50, 1000, 600}));
    ops.set_window(overlay, {3, 3, 10, 10}, 0);
    EXPECT_EQ(native_window_rect(ops, overlay).value(), (LogicalRect{3, 3, 7, 7}));
    EXPECT_EQ(native_window_rect(ops, other_window).error().message, "GetWindowRect failed");

    ops.set_window(overlay, {0, 0, 10, 10}, 120);
    ASSERT_TRUE(move_native_window(ops, overlay, 10, -3, 801, 2));
    // At scale 1.25 the values 12.5, -3.75, 1001.25 and 2.5 are rounded to 13, -4, 1001 and 3;
    // halves go away from zero here too.
    EXPECT_EQ(ops.calls().back().what, "SetWindowPos none 13 -4 1001 3 0x14");
    EXPECT_EQ(move_native_window(ops, other_window, 0, 0, 1, 1).error().message, "SetWindowPos failed");
}

TEST(Placement, LogicalPixelsRoundHalvesAwayAndSaturate) {
    // 3 / 2 is 1.5 and gives 2; -3 / 2 gives -2, not -1. Values beyond the 32-bit range stop at
    // its ends and NaN becomes 0, because converting such doubles to an integer directly is
    // undefined in C++.
    EXPECT_EQ(to_logical(3, 2.0), 2);
    EXPECT_EQ(to_logical(-3, 2.0), -2);
    EXPECT_EQ(to_logical(1e12, 1.0), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(to_logical(-1e12, 1.0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(to_logical(std::numeric_limits<double>::quiet_NaN(), 1.0), 0);
    EXPECT_EQ(dpi_scale(0), 1.0);
    EXPECT_EQ(dpi_scale(144), 1.5);
}

TEST(Placement, BringToFrontThroughTheForegroundThreadsInput) {
    FakeWindowOps ops;
    ops.set_window(overlay, {}, 96);
    ops.set_current_thread_id(11);
    ops.set_foreground(other_window, 22);
    ASSERT_TRUE(bring_to_front(ops, overlay));
    std::vector<std::string> calls;
    for (const auto& c : ops.calls())
        calls.push_back(c.what);
    // Windows restricts which threads may set the foreground window, so the caller, 11, joins the
    // input of the foreground thread, 22, for the two raising calls. The detach must come last, or
    // the two threads would go on sharing input state.
    EXPECT_EQ(calls, (std::vector<std::string>{"GetForegroundWindow", "GetWindowThreadProcessId",
                                               "AttachThreadInput 11 22 TRUE", "BringWindowToTop",
                                               "SetForegroundWindow", "AttachThreadInput 11 22 FALSE"}));

    // This thread's own window, or none, in front: no attaching.
    FakeWindowOps own;
    own.set_current_thread_id(11);
    own.set_foreground(other_window, 11);
    // SetForegroundWindow never gives in here, so the same setup also covers the error returned
    // when the window stays behind.
    own.foreground_from_call(0);
    EXPECT_EQ(bring_to_front(own, overlay).error().message,
              "Windows would not bring the window to the front");
    FakeWindowOps none;
    ASSERT_TRUE(bring_to_front(none, overlay));
    for (const auto* o : {&own, &none}) {
        for (const auto& c : o->calls())
            EXPECT_FALSE(c.what.starts_with("AttachThreadInput"));
    }

    // Input that could not be attached is not detached.
    FakeWindowOps refused;
    refused.set_current_thread_id(11);
    refused.set_foreground(other_window, 22);
    refused.fail_attach_thread_input();
    // A refused attachment is no reason to stop: the window is still raised, and here that
    // succeeds.
    ASSERT_TRUE(bring_to_front(refused, overlay));
    std::vector<std::string> attaches;
    for (const auto& c : refused.calls()) {
        if (c.what.starts_with("AttachThreadInput")) attaches.push_back(c.what);
    }
    EXPECT_EQ(attaches, std::vector<std::string>{"AttachThreadInput 11 22 TRUE"});
}

TEST(Placement, TopmostAndFlags) {
    FakeWindowOps ops;
    // The app-window style is set but is not among the reported flags, so noactivate is the only
    // name returned at first.
    ops.set_window(overlay, {}, 96, ex_style::appwindow | ex_style::noactivate);
    EXPECT_EQ(native_window_flags(ops, overlay), (std::vector<std::string>{"noactivate"}));
    ASSERT_TRUE(make_window_topmost(ops, overlay, true));
    EXPECT_EQ(native_window_flags(ops, overlay),
              (std::vector<std::string>{"topmost", "toolwindow", "noactivate"}));
    // A tool window leaves the taskbar: the app-window style goes.
    EXPECT_EQ(count(ops.calls_of(std::this_thread::get_id()), "SetWindowLongPtrW 0x8000080"), 1u);

    ops.set_window(other_window, {}, 96, 0);
    EXPECT_TRUE(native_window_flags(ops, other_window).empty());
    // With false as the last argument the window becomes topmost without turning into a tool
    // window.
    ASSERT_TRUE(make_window_topmost(ops, other_window, false));
    EXPECT_EQ(native_window_flags(ops, other_window), std::vector<std::string>{"topmost"});

    ops.fail_set_window_pos(5);
    EXPECT_EQ(make_window_topmost(ops, overlay, false).error().message, "SetWindowPos failed (5)");
}

// The overlay behind another program's window; SetForegroundWindow gives in at call n
// (0: never).
std::shared_ptr<FakeWindowOps> overlay_behind(int n) {
    auto ops = std::make_shared<FakeWindowOps>();
    ops->set_window(overlay, {}, 96);
    ops->set_foreground(other_window, 22);
    ops->foreground_from_call(n);
    return ops;
}

TEST(Settle, SucceedsOnTheThirdAttempt) {
    auto* capture = qv::base::capture_logs();
    ASSERT_NE(capture, nullptr);
    capture->take();
    // The first two calls are refused and the third succeeds, so three attempts are expected in
    // the log line.
    auto ops = overlay_behind(3);
    auto thread = start_overlay_to_front(ops, overlay, false);
    ASSERT_TRUE(thread);
    thread->join();
    EXPECT_EQ(settle_lines(*capture),
              (std::vector<qv::base::CapturedRecord>{
                  {qv::base::LogLevel::info, "qv_shell", "overlay in front after 3 attempt(s)"}}));
    auto calls = ops->calls();
    std::vector<std::string> sleeps;
    for (const auto& c : calls) {
        if (c.what.starts_with("Sleep")) sleeps.push_back(c.what);
    }
    // A sleep comes before each attempt: a short one of 5 ms, then 60 ms before each retry, 125 ms
    // in all for three attempts.
    EXPECT_EQ(sleeps, (std::vector<std::string>{"Sleep 5", "Sleep 60", "Sleep 60"}));
    EXPECT_EQ(ops->foreground(), overlay);
}

TEST(Settle, ANewerRequestTakesOverAndTheLastGivesUpAfterEightAttempts) {
    auto* capture = qv::base::capture_logs();
    ASSERT_NE(capture, nullptr);
    capture->take();
    auto ops = overlay_behind(0);
    // Each sleep now lasts until the test steps it, which fixes the order of the two threads
    // without real waiting.
    ops->step_sleeps(true);

    auto first = start_overlay_to_front(ops, overlay, true);
    ASSERT_TRUE(first);
    // The first thread must be in its opening sleep before the second request is made, so that it
    // is overtaken there and not at some later point.
    ASSERT_TRUE(ops->wait_sleeping(1));
    auto second = start_overlay_to_front(ops, overlay, true);
    ASSERT_TRUE(second);
    ASSERT_TRUE(ops->wait_sleeping(2));

    // The first wakes up to a newer generation and ends without trying.
    const auto first_id = first->get_id();
    // Both ids are taken before joining, because a joined std::thread no longer reports the id its
    // calls were recorded under.
    const auto second_id = second->get_id();
    ops->step(first_id);
    first->join();
    EXPECT_EQ(ops->calls_of(first_id), std::vector<std::string>{"Sleep 5"});

    for (int i = 0; i < 8; ++i) {
        // Waits until the thread really sleeps before letting it go on. Eight rounds cover the one
        // 5 ms sleep and the seven of 60 ms.
        ASSERT_TRUE(ops->wait_sleeping(1)) << i;
        ops->step();
    }
    second->join();
    auto calls = ops->calls_of(second_id);
    EXPECT_EQ(count(calls, "Sleep 5"), 1u);
    EXPECT_EQ(count(calls, "Sleep 60"), 7u);
    EXPECT_EQ(count(calls, "SetWindowPos topmost 0 0 0 0 0x33"), 8u);
    EXPECT_EQ(count(calls, "SetForegroundWindow"), 8u);
    // Made topmost again first thing in every attempt.
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
        if (calls[i].starts_with("Sleep")) {
            EXPECT_TRUE(calls[i + 1].starts_with("SetWindowPos topmost")) << i;
        }
    }
    // One warning for two requests: the overtaken thread ends without logging, and the last one
    // reports the failure once.
    EXPECT_EQ(settle_lines(*capture),
              (std::vector<qv::base::CapturedRecord>{
                  {qv::base::LogLevel::warn, "qv_shell",
                   "Windows did not bring the overlay to the front (it may be behind another window)"}}));
}

// SetForegroundWindow may say yes and leave another window in front: that is no success.
TEST(Settle, OnlyTheOverlayInFrontCounts) {
    auto* capture = qv::base::capture_logs();
    ASSERT_NE(capture, nullptr);
    capture->take();
    auto ops = overlay_behind(1);
    ops->keep_foreground(true);
    auto thread = start_overlay_to_front(ops, overlay, false);
    ASSERT_TRUE(thread);
    const auto id = thread->get_id();
    thread->join();
    // The call reports success from the first time on, yet all eight attempts are used, because
    // the foreground window is checked separately.
    EXPECT_EQ(count(ops->calls_of(id), "SetForegroundWindow"), 8u);
    EXPECT_EQ(settle_lines(*capture),
              (std::vector<qv::base::CapturedRecord>{
                  {qv::base::LogLevel::warn, "qv_shell",
                   "Windows did not bring the overlay to the front (it may be behind another window)"}}));
}

TEST(Settle, WithoutTheTopmostFlagTheWindowStaysWhereItIs) {
    auto ops = std::make_shared<FakeWindowOps>();
    ops->set_window(overlay, {}, 96);
    auto thread = start_overlay_to_front(ops, overlay, false);
    ASSERT_TRUE(thread);
    const auto id = thread->get_id();
    thread->join();
    // Raising the window may not touch its position or topmost state unless the caller asked for
    // it, so no SetWindowPos call is allowed.
    EXPECT_EQ(count(ops->calls_of(id), "SetWindowPos"), 0u);
    EXPECT_EQ(count(ops->calls_of(id), "SetForegroundWindow"), 1u);
}

}  // namespace
