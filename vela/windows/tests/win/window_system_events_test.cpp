// Under Wine: the modal-loop tick, settings changes, new devices after device loss and
// the cursor a window opens with.

#include "win/windows_window.h"

#include "vela/log_capture.h"
#include "vela/scene.h"

#include "window_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vela;
using namespace vela::test_support;

namespace {

// Takes timer messages off the queue without dispatching them, so waiting for a tick never runs
// the window's tick handler. Only timer 1 counts; ticks of other timers for this window are
// removed and passed over.
bool timer_message_arrives(HWND hwnd, std::chrono::milliseconds within) {
    auto end = std::chrono::steady_clock::now() + within;
    MSG message;
    while (std::chrono::steady_clock::now() < end) {
        if (PeekMessageW(&message, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE) && message.wParam == 1) return true;
        Sleep(2);
    }
    return false;
}

// Keeps the order in which the records were logged, which callers rely on when they compare whole
// lists.
std::vector<std::string> messages_at(std::vector<CapturedLogRecord> records, LogLevel level) {
    std::vector<std::string> found;
    for (const auto& record : records)
        if (record.level == level) found.push_back(record.message);
    return found;
}

// Each frame the window asks for is drawn and whether it was forced is kept; the frames
// of the window's opening are left out.
void record_frames(PlatformWindow& window, std::vector<bool>& forced) {
    window.set_request_frame_callback([&window, &forced](RequestFrameOptions options) {
        forced.push_back(options.force_render);
        window.draw(Scene{});
    });
    (void)pump_until([] { return false; }, std::chrono::milliseconds(50));
    // The paints use up the forced frames that follow a show. Clearing the list only afterwards
    // leaves it empty, with the next frame an ordinary one.
    draw_past_the_show(hwnd_of(window));
    forced.clear();
}

}  // namespace

// While the system's size-move loop runs ours does not: the window's timer runs the
// main thread's tasks and requests frames.
TEST(WindowModalLoop, TheTickRunsMainThreadTasksAndDrawsWhileTheSystemLoops) {
    with_window([](WindowsPlatform& platform, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        std::vector<bool> frames;
        window.set_request_frame_callback(
            [&](RequestFrameOptions options) { frames.push_back(options.force_render); });
        (void)pump_until([] { return false; }, std::chrono::milliseconds(50));
        draw_past_the_show(hwnd);
        frames.clear();

        SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
        // Entering the size-move loop must have started the timer. The tick found here is dropped
        // undispatched, so the task spawned next cannot have been run by it.
        EXPECT_TRUE(timer_message_arrives(hwnd, std::chrono::milliseconds(500)));
        bool ran = false;
        platform.foreground_executor().spawn([&] { ran = true; }).detach();
        // The tick is sent straight to the window and nothing is pumped after the spawn, so only
        // the tick handler can have run the task.
        EXPECT_EQ(SendMessageW(hwnd, WM_TIMER, 1, 0), 0);
        EXPECT_TRUE(ran);  // inside the tick, without our loop
        // One tick asks for exactly one frame, and does not force it.
        EXPECT_EQ(frames, std::vector<bool>{false});

        SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
        MSG left;
        // Stopping a timer does not remove ticks already in the queue. They are drained first, so
        // that a tick seen in the next 60 ms could only come from a timer still running.
        while (PeekMessageW(&left, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE)) {
        }
        EXPECT_FALSE(timer_message_arrives(hwnd, std::chrono::milliseconds(60)));

        // Another timer's ticks are not ours.
        frames.clear();
        // The window's own timer has the id 1; a tick with another id must neither draw nor count
        // as a modal-loop tick.
        SendMessageW(hwnd, WM_TIMER, 7, 0);
        EXPECT_TRUE(frames.empty());
    });
}

// A task of the tick may close the window whose timer it is: the tick ends there.
TEST(WindowModalLoop, AWindowClosedByATaskOfTheTickIsNotDrawn) {
    with_window([](WindowsPlatform& platform, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        int frames = 0;
        window.set_request_frame_callback([&](RequestFrameOptions) { ++frames; });
        (void)pump_until([] { return false; }, std::chrono::milliseconds(50));
        frames = 0;
        // The handle is captured by value, and the task stays queued until the tick sent below
        // runs it, so the window is destroyed in the middle of its own message.
        platform.foreground_executor().spawn([hwnd] { DestroyWindow(hwnd); }).detach();
        ScopedLogCapture log;
        EXPECT_EQ(SendMessageW(hwnd, WM_TIMER, 1, 0), 0);
        EXPECT_FALSE(IsWindow(hwnd));
        // The tick runs tasks before it asks for a frame, so it has to notice that the window is
        // gone; the zero count and the empty error list show that it stopped there.
        EXPECT_EQ(frames, 0);
        EXPECT_EQ(messages_at(log.take(), LogLevel::error), std::vector<std::string>{});
    });
}

TEST(WindowSettings, TheColorSchemeChangeReachesTheWindowOnlyWhenTheAppearanceChanged) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        auto core = window_core(hwnd);
        ASSERT_TRUE(core);
        WindowAppearance system = window.appearance();
        // Replaces the reading of the system's setting with a local variable captured by
        // reference, so assigning to it later changes what the window reads next. It starts at the
        // window's present appearance, which makes the first message a change of nothing.
        core->system_appearance = [&]() -> Result<WindowAppearance> { return system; };
        int changes = 0;
        window.set_appearance_changed_callback([&] { ++changes; });
        const wchar_t* name = L"ImmersiveColorSet";

        ScopedLogCapture log;
        EXPECT_EQ(SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(name)), 0);
        EXPECT_EQ(changes, 0);
        auto infos = messages_at(log.take(), LogLevel::info);
        // Searched for rather than compared as a whole list, so other info records may stand
        // beside it.
        EXPECT_NE(std::find(infos.begin(), infos.end(), "System settings changed: ImmersiveColorSet"),
                  infos.end());

        // Dark becomes light and anything else becomes dark, so the new value differs from the old
        // one whatever the test started with.
        system = system == WindowAppearance::dark ? WindowAppearance::light : WindowAppearance::dark;
        EXPECT_EQ(SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(name)), 0);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(window.appearance(), system);
        (void)log.take();

        // Other names are only logged; an empty one or none is nothing at all.
        const wchar_t* other = L"Policy";
        EXPECT_EQ(SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(other)), 0);
        EXPECT_EQ(SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"")), 0);
        EXPECT_EQ(SendMessageW(hwnd, WM_SETTINGCHANGE, 0, 0), 0);
        EXPECT_EQ(changes, 1);
        infos = messages_at(log.take(), LogLevel::info);
        // The whole list is compared here: three messages were sent, and the empty and the null
        // name must have added no record.
        EXPECT_EQ(infos, std::vector<std::string>{"System settings changed: Policy"});
    });
}

TEST(WindowSettings, AnUnreadableAppearanceOrNameIsLogged) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        int changes = 0;
        window.set_appearance_changed_callback([&] { ++changes; });
        ScopedLogCapture log;
        // Wine has no UI settings class: the system's own appearance cannot be read.
        const wchar_t* name = L"ImmersiveColorSet";
        SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(name));
        // A low surrogate with no high surrogate before it is invalid UTF-16, so the name cannot
        // be converted for the log.
        const wchar_t broken[] = {L'a', wchar_t(0xDC00), 0};
        EXPECT_EQ(SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(broken)), 0);
        EXPECT_EQ(changes, 0);
        auto errors = messages_at(log.take(), LogLevel::error);
        // One error for each message, in the order sent. The size is asserted because the lines
        // below index into the list.
        ASSERT_EQ(errors.size(), 2u);
        // rfind with position 0 matches only at the start, so this checks the prefix and leaves
        // the reason after it open.
        EXPECT_EQ(errors[0].rfind("unable to get system appearance when handling ImmersiveColorSet: ", 0), 0u)
            << errors[0];
        EXPECT_EQ(errors[1], "system settings name is not valid UTF-16");
    });
}

// Each double-click setting is read again on its own change; every numbered change
// measures the frame again, a named one does not.
TEST(WindowSettings, DoubleClickSettingsAndTheFrameAreReadAgain) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        auto core = window_core(hwnd);
        ASSERT_TRUE(core);
        RECT outer{}, client{};
        ASSERT_TRUE(GetWindowRect(hwnd, &outer) && GetClientRect(hwnd, &client));
        // A client rectangle starts at (0, 0), so its right and bottom are its width and height.
        // The difference is what the frame takes in total: an outer width of 200 around a client
        // width of 192 would give 8.
        const Point<std::int32_t> frame{(outer.right - outer.left) - client.right,
                                        (outer.bottom - outer.top) - client.bottom};
        const auto time = std::chrono::nanoseconds(std::chrono::milliseconds(GetDoubleClickTime()));
        const std::int32_t width = GetSystemMetrics(SM_CXDOUBLECLK),
                           height = GetSystemMetrics(SM_CYDOUBLECLK);
        struct Case {
            const char* name;
            WPARAM setting;
            Size<std::int32_t> size;
            std::chrono::nanoseconds time;
            Point<std::int32_t> frame;
        };
        // Each row names the values that must be read again; all others must keep the zeros
        // written before the message. The work area setting stands for numbers that have nothing
        // to do with double-clicks, where only the frame is measured.
        const Case cases[] = {
            {"width", SPI_SETDOUBLECLKWIDTH, {width, 0}, {}, frame},
            {"height", SPI_SETDOUBLECLKHEIGHT, {0, height}, {}, frame},
            {"time", SPI_SETDOUBLECLICKTIME, {0, 0}, time, frame},
            {"another numbered setting", SPI_SETWORKAREA, {0, 0}, {}, frame},
            {"a named setting", 0, {0, 0}, {}, {0, 0}},
        };
        const wchar_t* name = L"Policy";
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Zeroed for every case, so a value that is not zero afterwards was read during this
            // message and not left by the case before.
            core->clicks.double_click_size = {0, 0};
            core->clicks.double_click_time = {};
            core->border_offset = {0, 0};
            // A change is announced either by a number in wParam or by a name in lParam; the last
            // case uses the name with the number 0.
            LPARAM text = c.setting == 0 ? reinterpret_cast<LPARAM>(name) : 0;
            EXPECT_EQ(SendMessageW(hwnd, WM_SETTINGCHANGE, c.setting, text), 0);
            EXPECT_EQ(core->clicks.double_click_size, c.size);
            EXPECT_EQ(core->clicks.double_click_time, c.time);
            EXPECT_EQ(core->border_offset, c.frame);
        }
    });
}

// The wheel's lines per notch are read again when the system says they changed.
TEST(WindowSettings, WheelLinesAreReadAgainOnTheirChange) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        std::vector<Point<float>> deltas;
        window.set_input_callback([&](PlatformInput input) {
            if (auto* wheel = std::get_if<ScrollWheelEvent>(&input)) deltas.push_back(wheel->delta.amount);
            return DispatchEventResult{};
        });
        UINT lines = 0;
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
        // The last argument of 0 keeps the system from broadcasting the change, so the window goes
        // on using the old line count until it is told below.
        ASSERT_TRUE(SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, 5, nullptr, 0));
        // One notch, 120 in the high word, scrolls by the lines per notch: with a setting of 3 the
        // first delta is 3, and the same notch gives 5 after the settings message.
        SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(100, 100));
        EXPECT_EQ(SendMessageW(hwnd, WM_SETTINGCHANGE, SPI_SETWHEELSCROLLLINES, 0), 0);
        SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(100, 100));
        // The setting belongs to the whole session, so it is put back before the assertion that
        // could leave the test early.
        SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, lines, nullptr, 0);
        ASSERT_EQ(deltas.size(), 2u);
        EXPECT_EQ(deltas[0].y, float(lines));
        EXPECT_EQ(deltas[1].y, 5.0f);
    });
}

// New devices after device loss: the renderer is rebuilt on them and the next frame is
// drawn in full. Another program may send the same message number: without the platform's
// validation number its lParam is no devices of ours, and it is refused.
TEST(WindowDeviceLoss, NewDevicesRebuildTheRendererAndForceTheNextFrame) {
    struct Case {
        const char* name;
        std::uint64_t validation_offset;
        std::vector<bool> frames;
        std::vector<std::string> errors;
    };
    // Two paints follow the message. With our number the first is forced and the second is not, as
    // the force holds for one frame; with the number off by one both are ordinary and the refusal
    // is logged once.
    const Case cases[] = {
        {"ours", 0, {true, false}, {}},
        {"another program's", 1, {false, false}, {"Wrong validation number while processing message: 1031"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        with_window([&](WindowsPlatform& platform, PlatformWindow& window) {
            HWND hwnd = hwnd_of(window);
            std::vector<bool> frames;
            record_frames(window, frames);
            ASSERT_NE(platform.devices(), nullptr);
            ScopedLogCapture log;
            // The result is 0 for both cases, so a refusal shows only in the log and in the
            // frames.
            EXPECT_EQ(
                SendMessageW(hwnd, new_devices_message, platform.validation_number() + c.validation_offset,
                             reinterpret_cast<LPARAM>(platform.devices())),
                0);
            InvalidateRect(hwnd, nullptr, FALSE);
            SendMessageW(hwnd, WM_PAINT, 0, 0);
            SendMessageW(hwnd, WM_PAINT, 0, 0);
            EXPECT_EQ(frames, c.frames);
            EXPECT_EQ(messages_at(log.take(), LogLevel::error), c.errors);
        });
    }
}

// A window opened after the cursor style changed starts with the new cursor.
TEST(WindowCursor, AWindowOpensWithThePlatformsCurrentCursor) {
    // Set up by hand instead of through with_window, because the cursor style has to change before
    // the window is opened.
    auto platform = window_test_platform();
    ASSERT_TRUE(platform);
    platform->run([&] {
        QuitAtEnd quit_at_end{*platform};
        platform->set_cursor_style(CursorStyle::ibeam);
        auto opened = platform->open_window(WindowId{1}, shown());
        ASSERT_TRUE(opened) << opened.error().to_string();
        HWND hwnd = hwnd_of(**opened);
        // With the cursor cleared, the one found below can only have been set by the window's
        // handling of WM_SETCURSOR.
        SetCursor(nullptr);
        EXPECT_EQ(SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd),
                               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
                  0);
        // LoadCursorW with a null instance returns the system's shared cursor, so the same cursor
        // gives the same handle and the two can be compared.
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, MAKEINTRESOURCEW(32513)));
    });
}

TEST(WindowMessages, ShowingDrawsAFrameAndAClickActivates) {
    WindowOptions hidden = shown();
    // Opened hidden so that the show messages sent by hand below are the first the window handles
    // with the callback set.
    hidden.show = false;
    with_window(
        [](WindowsPlatform&, PlatformWindow& window) {
            HWND hwnd = hwnd_of(window);
            int frames = 0;
            window.set_request_frame_callback([&](RequestFrameOptions) { ++frames; });
            // A wParam of FALSE means that the window is being hidden, which must not draw; TRUE
            // draws one frame before the message returns, without waiting for a paint.
            SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
            EXPECT_EQ(frames, 0);
            SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
            EXPECT_EQ(frames, 1);
            // MA_ACTIVATE activates the window and still lets the click through to it, where
            // MA_ACTIVATEANDEAT would swallow it.
            EXPECT_EQ(SendMessageW(hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(hwnd),
                                   MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
                      MA_ACTIVATE);
        },
        hidden);
}
