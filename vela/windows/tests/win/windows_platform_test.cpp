// Tests of the Windows platform: creation, the dispatcher, windowing modes and the
// messages of the hidden platform window.

#include "win/windows_platform.h"

#include "vela/backend/headless_text_system.h"
#include "vela/backend/window.h"
#include "vela/clipboard.h"
#include "vela/log_capture.h"
#include "vela/scene.h"
#include "vela/window_options.h"
#include "win/directx_renderer.h"
#include "win/windows_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace vela;
using namespace std::chrono_literals;

namespace {

// Replaces the recovery sleep with one that returns at once, so no test spends real time in it.
WindowsPlatformOptions test_options() {
    WindowsPlatformOptions options;
    options.recovery_sleep = [](std::chrono::milliseconds) {};
    return options;
}

// Gives null after a recorded failure instead of ending the test, since an EXPECT in a helper
// can't stop its caller. Each test therefore asserts the pointer before using it. The error text
// is built only when the check fails, so error() is not asked of a successful result.
std::unique_ptr<WindowsPlatform> make_platform(bool headless) {
    auto made = WindowsPlatform::create(headless, test_options());
    EXPECT_TRUE(made) << made.error().to_string();
    return made ? std::move(*made) : nullptr;
}

// Compares the whole message, not a part of it, so a change of wording in the platform's log lines
// has to be followed in the tests.
bool logged(const std::vector<CapturedLogRecord>& records, std::string_view message) {
    return std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.message == message; });
}

// Waits on a thread that is not the main one for a condition, as long as a machine under
// load may need (a pass stops waiting the moment the condition holds).
template <class F>
bool eventually(F&& condition, std::chrono::milliseconds limit = 60s) {
    auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the clock, so it is evaluated at least once whatever the limit
    // is.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace

TEST(WindowsPlatformCreation, HeadlessHasTheFixedTextSystemAndNoWindowPieces) {
    auto platform = make_platform(true);
    ASSERT_TRUE(platform);
    EXPECT_NE(std::dynamic_pointer_cast<HeadlessTextSystem>(platform->text_system()), nullptr);
    EXPECT_EQ(platform->direct_write_text_system(), nullptr);
    EXPECT_FALSE(platform->has_drag_image_helper());
    EXPECT_FALSE(platform->icon());
    EXPECT_FALSE(platform->has_package_identity());
    EXPECT_EQ(platform->devices(), nullptr);
    wchar_t name[64] = {};
    GetClassNameW(platform->platform_window(), name, 64);
    EXPECT_EQ(std::wstring(name), L"Orlan::PlatformWindow");
    EXPECT_FALSE(IsWindowVisible(platform->platform_window()));
}

TEST(WindowsPlatformCreation, WindowedHasDirectWriteAndTheDragImageHelper) {
    auto platform = make_platform(false);
    ASSERT_TRUE(platform);
    EXPECT_NE(platform->direct_write_text_system(), nullptr);
    // Both accessors must give the same object; the cast only brings the two pointers to one type
    // for the comparison.
    EXPECT_EQ(platform->text_system(),
              std::static_pointer_cast<TextSystem>(platform->direct_write_text_system()));
    EXPECT_TRUE(platform->has_drag_image_helper());
    EXPECT_EQ(platform->devices(), nullptr) << "devices come with run";
}

TEST(WindowsPlatformCreation, EachPlatformDrawsItsOwnValidationNumberAndDropsItsWindow) {
    auto first = make_platform(true);
    auto second = make_platform(true);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->validation_number(), second->validation_number());
    // The handle is copied out first, because the platform can't be asked for it once it is gone.
    // The second platform's window is checked too: dropping one platform must not take down
    // another's window.
    HWND hwnd = first->platform_window();
    first.reset();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(IsWindow(second->platform_window()));
}

TEST(WindowsPlatformCreation, DirectCompositionIsOffOnlyForOneAndTrue) {
    struct Case {
        const wchar_t* value;
        bool disabled;
    };
    // The match is exact and case-sensitive: "1" and "true" disable, while "TRUE" and "yes" do
    // not.
    const Case cases[] = {{L"1", true},  {L"true", true}, {L"TRUE", false}, {L"yes", false},
                          {L"0", false}, {L"", false},    {nullptr, false}};
    for (const auto& c : cases) {
        // The setter takes no null pointer, so the unset case passes an empty string and then also
        // deletes the variable from the process environment. The platform has to be created after
        // this, as each creation reads the variable anew.
        _wputenv_s(L"VELA_DISABLE_DIRECT_COMPOSITION", c.value ? c.value : L"");
        if (!c.value) SetEnvironmentVariableW(L"VELA_DISABLE_DIRECT_COMPOSITION", nullptr);
        auto platform = make_platform(true);
        ASSERT_TRUE(platform);
        EXPECT_EQ(platform->direct_composition_disabled(), c.disabled) << (c.value ? "set" : "unset");
    }
    // The variable belongs to the whole process, so it is left at "1" and platforms created by
    // later tests have DirectComposition disabled.
    _wputenv_s(L"VELA_DISABLE_DIRECT_COMPOSITION", L"1");
}

// The count to reach is 100 from the launch callback plus 4 x 2500 from the threads, 10,100 in
// all. A lost runnable would leave it short, nobody would post the quit message, and run would not
// return.
TEST(WindowsDispatcherRun, TenThousandRunnablesFromFourThreadsAllRun) {
    auto platform = make_platform(true);
    ASSERT_TRUE(platform);
    auto dispatcher = platform->dispatcher();
    std::atomic<int> ran{0};
    std::vector<std::thread> senders;
    std::uint64_t posts_while_busy = 0;
    platform->run([&] {
        // The main thread is busy here: a burst of dispatches posts one wake-up.
        auto before = dispatcher->wake_posts();
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(dispatcher->dispatch_on_main_thread(Runnable([&] { ++ran; }), Priority::medium));
        // Read before the threads start, so that the wake-ups they cause are not counted in the
        // burst.
        posts_while_busy = dispatcher->wake_posts() - before;
        for (int t = 0; t < 4; ++t)
            senders.emplace_back([&] {
                for (int i = 0; i < 2500; ++i)
                    (void)dispatcher->dispatch_on_main_thread(Runnable([&] {
                                                                  // The increment gives each runnable a different
                                                                  // number, so exactly one sees 10,100.
                                                                  // PostQuitMessage acts on the calling thread's
                                                                  // queue, which is why it is called from a runnable
                                                                  // on the main thread and not from a sender.
                                                                  if (++ran == 10'100) PostQuitMessage(0);
                                                              }),
                                                              Priority::medium);
            });
    });
    // The loop can end as soon as the last runnable has run, while a sender is still returning
    // from its dispatch. The threads use locals of this test and must be joined before those go.
    for (auto& t : senders)
        t.join();
    EXPECT_EQ(posts_while_busy, 1u);
    EXPECT_EQ(ran.load(), 10'100);
}

TEST(WindowsDispatcherRun, PoolTimerAndRealTimeThreadsAreNotTheMainThread) {
    auto platform = make_platform(true);
    ASSERT_TRUE(platform);
    auto dispatcher = platform->dispatcher();
    EXPECT_TRUE(dispatcher->is_main_thread());
    std::atomic<int> on_main{0}, done{0};
    // The main-thread count is raised before the done count, so once done reads 3 the other number
    // is final.
    auto record = [&] {
        if (dispatcher->is_main_thread()) ++on_main;
        ++done;
    };
    dispatcher->dispatch(Runnable(record), Priority::low);
    dispatcher->dispatch_after(Delay(10ms), Runnable(record));
    dispatcher->spawn_realtime(record);
    // The main thread handles no messages while it waits here, so all three must finish without
    // its help.
    EXPECT_TRUE(eventually([&] { return done.load() == 3; }));
    EXPECT_EQ(on_main.load(), 0);
    auto finer = dispatcher->increase_timer_resolution();
    EXPECT_TRUE(static_cast<bool>(finer));
}

TEST(PlatformWindowMessages, AWrongValidationNumberRunsNothing) {
    auto platform = make_platform(true);
    ASSERT_TRUE(platform);
    int ran = 0;
    ASSERT_TRUE(platform->dispatcher()->dispatch_on_main_thread(Runnable([&] { ++ran; }), Priority::high));
    ScopedLogCapture log;
    HWND hwnd = platform->platform_window();
    // A message sent to a window of the same thread runs its procedure before the call returns, so
    // the result can be checked on the next line without a loop. The number in the expected log
    // text is that of the wake message.
    SendMessageW(hwnd, wake_message, static_cast<WPARAM>(platform->validation_number() + 1), 0);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(logged(log.take(), "Wrong validation number while processing message: 1027"));
    // The refused message left the runnable in the queue: the same one runs now that the number is
    // right.
    SendMessageW(hwnd, wake_message, static_cast<WPARAM>(platform->validation_number()), 0);
    EXPECT_EQ(ran, 1);
}

TEST(PlatformWindowMessages, DockActionsByIndex) {
    auto platform = make_platform(true);
    ASSERT_TRUE(platform);
    platform->set_dock_actions({"a", "b", "c"});
    std::vector<std::string> actions;
    platform->set_menu_action_callback([&](std::string action) { actions.push_back(action); });
    HWND hwnd = platform->platform_window();
    auto validation = static_cast<WPARAM>(platform->validation_number());
    ScopedLogCapture log;
    // The action's index travels in the last parameter. Three actions make 0 to 2 valid, so 3 is
    // just past the end: it answers 1, logs, and calls nothing. Index 1 answers 0 and gives "b".
    EXPECT_EQ(SendMessageW(hwnd, dock_action_message, validation, 3), 1);
    EXPECT_TRUE(logged(log.take(), "Dock menu for index 3 not found"));
    EXPECT_EQ(SendMessageW(hwnd, dock_action_message, validation, 1), 0);
    EXPECT_EQ(actions, (std::vector<std::string>{"b"}));
}

TEST(PlatformWindowMessages, ALongTaskEndsTheTurnAndItPostsItselfAgain) {
    auto platform = make_platform(true);
    ASSERT_TRUE(platform);
    auto dispatcher = platform->dispatcher();
    std::vector<int> ran;
    // The 15 ms sleep uses up the time one turn may take. The high priority makes this runnable go
    // first, so the low one is what remains when the turn ends.
    ASSERT_TRUE(dispatcher->dispatch_on_main_thread(Runnable([&] {
                                                        ran.push_back(1);
                                                        std::this_thread::sleep_for(15ms);
                                                    }),
                                                    Priority::high));
    ASSERT_TRUE(dispatcher->dispatch_on_main_thread(Runnable([&] { ran.push_back(2); }), Priority::low));
    // Read after both dispatches, so that the one further post counted below is the one the turn
    // made for itself.
    auto posts = dispatcher->wake_posts();
    ScopedLogCapture log;
    SendMessageW(platform->platform_window(), wake_message,
                 static_cast<WPARAM>(platform->validation_number()), 0);
    EXPECT_EQ(ran, (std::vector<int>{1}));
    EXPECT_TRUE(logged(log.take(), "foreground task timeout reached"));
    EXPECT_EQ(dispatcher->wake_posts(), posts + 1);
    // The flag stays set while a wake-up is under way and is clear again once a turn has emptied
    // the queue, as the last check shows.
    EXPECT_TRUE(dispatcher->wake_flag().load());
    MSG msg;
    // Takes whatever is in this thread's queue until it is empty, including the wake-up the first
    // turn posted, and so runs the second runnable.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(dispatcher->wake_flag().load());
}

// A window's pending paint gets its turn when the budget is used up, before the tasks
// left over run on the next turn.
TEST(PlatformWindowMessages, ALongTaskLetsAPendingPaintThroughBeforeTheNextTurn) {
    auto platform = make_platform(true);
    ASSERT_TRUE(platform);
    // Static because the window procedure below is a lambda turned into a plain function pointer,
    // which can capture nothing. It is set to zero at each run since a static outlives the test.
    static int paints = 0;
    paints = 0;
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
        if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wparam, lparam);
        PAINTSTRUCT paint;
        // BeginPaint marks the window's area as painted. Without it the system would go on
        // producing WM_PAINT and the loops below would not come to an end.
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        ++paints;
        return 0;
    };
    window_class.lpszClassName = L"VelaBudgetPaintTest";
    RegisterClassW(&window_class);
    HWND window = CreateWindowExW(0, L"VelaBudgetPaintTest", L"budget", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    MSG msg;
    // Uses up the messages and paints that come from showing the window, so that the count can
    // start again from zero.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    paints = 0;
    // Only marks the window as needing a paint; the WM_PAINT itself comes when someone next takes
    // messages from the queue.
    InvalidateRect(window, nullptr, FALSE);
    auto dispatcher = platform->dispatcher();
    std::vector<int> paints_seen;
    ASSERT_TRUE(dispatcher->dispatch_on_main_thread(Runnable([&] { std::this_thread::sleep_for(15ms); }),
                                                    Priority::high));
    // Notes how many paints there had been when it ran. A value of 1 shows that the paint came
    // before this leftover runnable.
    ASSERT_TRUE(
        dispatcher->dispatch_on_main_thread(Runnable([&] { paints_seen.push_back(paints); }), Priority::low));
    SendMessageW(platform->platform_window(), wake_message, static_cast<WPARAM>(platform->validation_number()),
                 0);
    // Checked before the loop below takes any message, so the paint must have happened inside the
    // sent wake-up.
    EXPECT_EQ(paints, 1);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(paints_seen, (std::vector<int>{1}));
    DestroyWindow(window);
}

TEST(PlatformWindowMessages, SessionEndRunsTheQuitCallbackThenTheLoopEnds) {
    auto platform = make_platform(true);
    ASSERT_TRUE(platform);
    int quits = 0;
    platform->set_quit_callback([&] {
        ++quits;
        return false;
    });
    HWND hwnd = platform->platform_window();
    EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0), TRUE);
    // FALSE says that the session is not ending after all, so the quit callback must not run; nor
    // does the question before it call the callback.
    SendMessageW(hwnd, WM_ENDSESSION, FALSE, 0);
    EXPECT_EQ(quits, 0);
    // Nothing here calls quit, so run returning at all shows that WM_ENDSESSION ended the loop.
    // That single message accounts for two calls of the callback by the time run is back, so the
    // callback has to bear being called again.
    platform->run([&] { SendMessageW(hwnd, WM_ENDSESSION, TRUE, 0); });
    EXPECT_EQ(quits, 2);
}

TEST(PlatformWindowMessages, QuitEndsTheLoopThroughTheMainThreadQueue) {
    auto platform = make_platform(true);
    ASSERT_TRUE(platform);
    bool launched = false;
    platform->run([&] {
        launched = true;
        // The quit is asked for while the launch callback is still running, before the loop has
        // begun to take messages. It must not get lost: run would otherwise not return.
        platform->quit();
    });
    EXPECT_TRUE(launched);
}

TEST(WindowingModes, ASessionOtherThanTheProcesssStartsHeadless) {
    auto platform = make_platform(false);
    ASSERT_TRUE(platform);
    // Has to be set before run, which is where the mode is acted on. The platform was created
    // windowed and turns headless only because session 2 is not its own; the expected log text
    // also needs the tests to run in session 1.
    platform->set_launch_windowing_mode(WindowingMode::windowed_in_session(2));
    ScopedLogCapture log;
    platform->run([&] { platform->quit(); });
    EXPECT_TRUE(
        logged(log.take(),
               "starting headless: windows can only be shown in this process's session (1), not session 2"));
    EXPECT_EQ(platform->windowing_mode(), WindowingMode::headless());
    // A platform that turned headless at launch answers by comparing modes, unlike one created
    // headless, which refuses every switch with another message.
    auto again = platform->switch_windowing_mode(WindowingMode::headless());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().to_string(), "already headless");
    auto opened = platform->open_window(WindowId{1}, WindowOptions{});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().to_string(), "cannot open windows while headless");
    EXPECT_TRUE(platform->window_list_handles().empty());
}

TEST(WindowingModes, APlatformCreatedHeadlessNeverSwitches) {
    auto platform = make_platform(true);
    ASSERT_TRUE(platform);
    // Headless is tried as well, although it is the current mode: the answer must be the one about
    // how the platform was created, not "already headless".
    for (auto mode : {WindowingMode::windowed(), WindowingMode::headless()}) {
        auto switched = platform->switch_windowing_mode(mode);
        ASSERT_FALSE(switched);
        EXPECT_EQ(switched.error().to_string(), "a platform created headless can't switch windowing modes");
    }
    EXPECT_EQ(platform->windowing_mode(), WindowingMode::headless());
}

TEST(PlatformWindowMessages, CallbacksAndBookkeepingByMessage) {
    auto platform = make_platform(true);
    ASSERT_TRUE(platform);
    std::vector<std::string> calls;
    platform->set_suspend_callback([&] { calls.push_back("suspend"); });
    platform->set_resume_callback([&] { calls.push_back("resume"); });
    platform->set_keyboard_layout_callback([&] { calls.push_back("layout"); });
    platform->set_displays_changed_callback([&] { calls.push_back("displays"); });
    HWND hwnd = platform->platform_window();
    auto validation = static_cast<WPARAM>(platform->validation_number());
    // The power messages come from the system and carry their event where the framework's own
    // messages carry the validation number, so they are accepted without one.
    EXPECT_EQ(SendMessageW(hwnd, WM_POWERBROADCAST, PBT_APMSUSPEND, 0), TRUE);
    EXPECT_EQ(SendMessageW(hwnd, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0), TRUE);
    // A power event with no callback of its own is still answered with TRUE and adds nothing to
    // the calls.
    EXPECT_EQ(SendMessageW(hwnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 0), TRUE);
    EXPECT_EQ(SendMessageW(hwnd, layout_changed_message, validation, 0), 0);
    EXPECT_EQ(SendMessageW(hwnd, displays_changed_message, validation, 0), 0);
    // A display change reaches the callback through a posted 1034.
    EXPECT_EQ(SendMessageW(hwnd, WM_DISPLAYCHANGE, 32, 0), 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    // "displays" stands twice: once for the message sent directly, once for the one
    // WM_DISPLAYCHANGE posted and the loop above delivered.
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "resume", "layout", "displays", "displays"}));

    // 1031 while headless adopts nothing; 1026 removes the closing window's entry only.
    DirectXDevices none;
    // The devices are a local passed by address, so the message is sent and not posted: the
    // pointer must hold until the handler is done.
    SendMessageW(hwnd, new_devices_message, validation, reinterpret_cast<LPARAM>(&none));
    EXPECT_EQ(platform->devices(), nullptr);
    // These handles belong to no real window; the list only has to tell them apart. Closing the
    // first leaves the second, and 0x9999, which was not added, removes nothing.
    auto a = reinterpret_cast<HWND>(0x1234), b = reinterpret_cast<HWND>(0x5678);
    platform->add_to_window_list(std::make_shared<int>(1), a);
    platform->add_to_window_list(std::make_shared<int>(2), b);
    SendMessageW(hwnd, window_closed_message, validation, reinterpret_cast<LPARAM>(a));
    SendMessageW(hwnd, window_closed_message, validation, 0x9999);
    EXPECT_EQ(platform->window_list_handles(), (std::vector<HWND>{b}));
}

namespace {
// A window that consumes the key-down of 'A' offered to it and notes the characters it
// gets.
struct KeyWindow {
    // Static because the window procedure is a static function with no object to write to; the
    // test empties it before use.
    static inline std::vector<WPARAM> chars;
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        // Answers the offer as a framework window does: 0 for a consumed key, 1 for one that
        // should go on to be translated.
        if (message == key_down_offer_message) return wparam == 'A' ? 0 : 1;
        if (message == WM_CHAR) chars.push_back(wparam);
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
};
}  // namespace

TEST(PlatformWindowMessages, AConsumedKeyDownIsNeverTranslated) {
    auto platform = make_platform(true);
    ASSERT_TRUE(platform);
    WNDCLASSW wc{};
    wc.lpfnWndProc = KeyWindow::procedure;
    wc.lpszClassName = L"VelaKeyOfferTest";
    RegisterClassW(&wc);
    // The platform did not open this window and does not list it, yet its loop offers it the
    // key-downs addressed to it.
    HWND hwnd =
        CreateWindowExW(0, L"VelaKeyOfferTest", nullptr, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    KeyWindow::chars.clear();
    platform->run([&] {
        // 'A' (0x41) is consumed; 'B' goes on to TranslateMessage and gives a WM_CHAR.
        PostMessageW(hwnd, WM_KEYDOWN, 'A', 0x001E0001);
        // The numbers hold a repeat count of 1 and the key's scan code, 0x30 for B. Both keys are
        // posted before the quit, so they are ahead of it.
        PostMessageW(hwnd, WM_KEYDOWN, 'B', 0x00300001);
        platform->quit();
    });
    // Lower case because no Shift is held. Had the consumed key been translated as well, an 'a'
    // would stand first.
    EXPECT_EQ(KeyWindow::chars, (std::vector<WPARAM>{'b'}));
    DestroyWindow(hwnd);
}
