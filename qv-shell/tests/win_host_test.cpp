// The host window on a fake platform: started once with the first sender, clicks closer
// than 450 ms acting once, a click while recording, the tray menu and its commands,
// messages handled during the menu, the session's end, Explorer's restart, the drain
// when a handler re-enters, and a window or thread that cannot be made.

#include "desktop/tray.h"
#include "host_fixture.h"
#include "qv-base/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace qv::shell;
using namespace std::chrono_literals;
using qv::shell::testing::eventually;
using qv::shell::testing::FakeHost;

namespace {

// Drives the host window through a fake platform and checks which commands reach the application.
// A host starts once per fixture, either directly or through create_tray, and keeps the sender it
// was started with. Tray changes are queued for the host thread, so tests call sync() before they
// click or look at the platform's records. Clicks, menu choices and session messages come back as
// AppCommands, which sent() hands over and forgets, so a later check sees just what arrived since
// the previous one.
const AppCommand open_overlay = cmd::RunAction{qv::config::Action::overlay};

// Level, target and message must match in full, so a record that merely contains the expected
// words does not count.
bool logged(const std::vector<qv::base::CapturedRecord>& records, qv::base::LogLevel level,
            std::string_view target, std::string_view message) {
    return std::any_of(records.begin(), records.end(), [&](const auto& r) {
        return r.level == level && r.target == target && r.message == message;
    });
}

TEST(WinHost, StartsOnceAndKeepsTheFirstSender) {
    FakeHost host;
    auto [second, second_rx] = app_command_channel();
    const WinHost& first = host.once.start_host_thread(host.app);
    // The tray is given the second sender on purpose: the host is already running, so create_tray
    // joins it and this sender goes unused.
    auto tray = create_tray(host.once, second);
    ASSERT_TRUE(tray);
    EXPECT_EQ(&host.once.get_win_host(), &first);
    EXPECT_EQ(&host.once.start_host_thread(second), &first);
    EXPECT_EQ(tray->host().window(), first.window());
    auto trace = host.fake->trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "CreateWindowExW"), 1);

    host.click();
    EXPECT_EQ(host.sent(), std::vector<AppCommand>{open_overlay});
    // An empty second channel shows that neither create_tray nor the repeated start replaced the
    // first sender.
    EXPECT_FALSE(second_rx.try_recv());
}

TEST(WinHost, StartedByGetWinHostItsCommandsReachNobody) {
    FakeHost host;
    // Starting the host this way gives it no sender, and the create_tray call below finds it
    // running, so host.app is not connected afterwards either.
    host.once.get_win_host();
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    tray->set_tray_phase(TrayPhase::Recording);
    ASSERT_TRUE(host.fake->sync());
    host.click();
    host.fake->set_menu_choice(5);
    host.right_click();
    ASSERT_TRUE(host.fake->send(host_msg::end_session, 1));
    EXPECT_TRUE(host.sent().empty());
    // The menu did open, so the empty list above comes from the missing receiver and not from
    // input that was never handled.
    EXPECT_EQ(host.fake->menus().size(), 1u);
}

TEST(WinHost, ClicksCloserThan450MillisecondsActOnce) {
    struct Case {
        std::chrono::milliseconds gap;
        // The limit itself counts as far enough apart: 449 ms gives one action, 450 ms gives two.
        std::size_t actions;
    } cases[] = {{200ms, 1}, {449ms, 1}, {450ms, 2}, {500ms, 2}};
    for (const Case& c : cases) {
        // A new host for each gap, so that no accepted click from the case before can swallow the
        // first click of this one.
        FakeHost host;
        host.once.start_host_thread(host.app);
        host.click();
        host.fake->advance_clock(c.gap);
        host.click();
        EXPECT_EQ(host.sent(), std::vector<AppCommand>(c.actions, open_overlay)) << c.gap.count();
    }
}

TEST(WinHost, IgnoredClickDoesNotMoveTheAcceptedTime) {
    FakeHost host;
    host.once.start_host_thread(host.app);
    host.click();
    host.fake->advance_clock(300ms);
    host.click();  // ignored
    // Now 200 ms after the ignored click but 500 ms after the accepted one. Had the ignored click
    // restarted the interval, the next click would be dropped too, and steady fast clicking would
    // never act again.
    host.fake->advance_clock(200ms);
    host.click();  // 500 ms after the accepted one
    EXPECT_EQ(host.sent(), (std::vector<AppCommand>{open_overlay, open_overlay}));
}

TEST(WinHost, ClickWhileRecordingStopsTheDictation) {
    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    // Recording alone changes what a click means; Working and Error open the overlay just as Ready
    // does.
    const std::pair<TrayPhase, AppCommand> cases[] = {{TrayPhase::Recording, cmd::StopDictation{}},
                                                      {TrayPhase::Ready, open_overlay},
                                                      {TrayPhase::Working, open_overlay},
                                                      {TrayPhase::Error, open_overlay}};
    for (const auto& [phase, expected] : cases) {
        tray->set_tray_phase(phase);
        // The phase travels through the host's queue, so without this wait the click could still
        // be judged by the previous phase.
        ASSERT_TRUE(host.fake->sync());
        host.click();
        // One second is past the 450 ms limit, so the click of the next case is not taken for a
        // double click.
        host.fake->advance_clock(1s);
        EXPECT_EQ(host.sent(), std::vector<AppCommand>{expected}) << static_cast<int>(phase);
    }
}

TEST(WinHost, MenuItemsSendTheirCommands) {
    struct Case {
        TrayPhase phase;
        std::uint32_t item;
        std::vector<AppCommand> sent;
    };
    // Item 1 is a toggle whose command depends on the phase, while item 2 sends the same command
    // in both phases tried. Choice 0 stands for a menu closed without a selection and must send
    // nothing.
    const Case cases[] = {
        {TrayPhase::Ready, 1, {cmd::StartDictation{}}},
        {TrayPhase::Recording, 1, {cmd::StopDictation{}}},
        {TrayPhase::Error, 1, {cmd::StartDictation{}}},
        {TrayPhase::Ready, 2, {open_overlay}},
        {TrayPhase::Recording, 2, {open_overlay}},
        {TrayPhase::Ready, 3, {cmd::OpenHistory{}}},
        {TrayPhase::Ready, 4, {cmd::OpenSettings{}}},
        {TrayPhase::Ready, 5, {cmd::Quit{}}},
        {TrayPhase::Ready, 0, {}},
    };
    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    for (const Case& c : cases) {
        tray->set_tray_phase(c.phase);
        ASSERT_TRUE(host.fake->sync());
        host.fake->set_menu_choice(c.item);
        host.right_click();
        EXPECT_EQ(host.sent(), c.sent) << "item " << c.item;
    }
}

TEST(WinHost, MenuFollowsTheTrayAndClosesProperly) {
    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    tray->set_tray_phase(TrayPhase::Working);
    ASSERT_TRUE(host.fake->sync());
    host.fake->set_cursor({1200, 1000});
    // Forgets the calls made while the tray was set up, so the trace below holds the menu's calls
    // alone.
    host.fake->clear_records();
    host.right_click();
    // The menu handler posts message 0x0 to its own window; waiting here lets that message be
    // dispatched, which is why the trace ends with DefWindowProcW 0x0 after DestroyMenu.
    ASSERT_TRUE(host.fake->sync());

    auto menus = host.fake->menus();
    ASSERT_EQ(menus.size(), 1u);
    using Item = FakeHostPlatform::MenuItem;
    EXPECT_EQ(menus[0].items, (std::vector<Item>{{mf_grayed, 1, u"Start dictation"},
                                                 {0, 2, u"Terminals"},
                                                 {0, 3, u"History"},
                                                 {0, 4, u"Settings"},
                                                 {mf_separator, 0, u""},
                                                 {0, 5, u"Quit"}}));
    EXPECT_EQ(menus[0].flags, 0x122u);
    EXPECT_EQ(menus[0].at, (HostPoint{1200, 1000}));
    EXPECT_EQ(menus[0].owner, host.fake->window());
    // Foreground first, WM_NULL after, so that a click elsewhere closes the menu.
    EXPECT_EQ(host.fake->trace(),
              (std::vector<std::string>{"CreatePopupMenu", "AppendMenuW", "AppendMenuW", "AppendMenuW",
                                        "AppendMenuW", "AppendMenuW", "AppendMenuW", "GetCursorPos",
                                        "SetForegroundWindow host", "TrackPopupMenu", "PostMessageW 0x0",
                                        "DestroyMenu", "DefWindowProcW 0x0"}));

    tray->set_tray_phase(TrayPhase::Recording);
    // Both values are seconds, elapsed and remaining: 59 becomes 0:59 and 61 becomes 1:01 in the
    // menu text.
    tray->set_tray_countdown(59, 61);
    ASSERT_TRUE(host.fake->sync());
    host.right_click();
    menus = host.fake->menus();
    ASSERT_EQ(menus.size(), 2u);
    // The flags are 0 here, where the Working menu had mf_grayed: the first item can be chosen
    // again once there is a dictation to stop.
    EXPECT_EQ(menus[1].items[0], (Item{0, 1, u"Stop dictation (0:59, stops in 1:01)"}));
}

TEST(WinHost, NoMenuBeforeTheFirstTrayTexts) {
    FakeHost host;
    // The thread is started without a tray, so no UpdateTray command has given the window any
    // texts to build a menu from. The prepared choice 5 would send Quit if a menu were shown after
    // all.
    host.once.start_host_thread(host.app);
    host.fake->set_menu_choice(5);
    host.right_click();
    EXPECT_TRUE(host.fake->menus().empty());
    EXPECT_TRUE(host.sent().empty());
}

TEST(WinHost, MessagesDuringTheMenuAreHandled) {
    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    ASSERT_TRUE(host.fake->sync());
    // The menu's modal loop dispatches a click meanwhile.
    host.fake->on_track_popup_menu(
        [&] { host.fake->window_proc(host_msg::tray_notify, 0, host_msg::lbutton_up); });
    host.fake->set_menu_choice(3);
    host.right_click();
    // The overlay command comes first because the click is handled while TrackPopupMenu is still
    // running; the menu's own choice is sent after it returns. A handler that kept the state in
    // use across the menu would lose that click.
    EXPECT_EQ(host.sent(), (std::vector<AppCommand>{open_overlay, cmd::OpenHistory{}}));
}

TEST(WinHost, EndOfTheSession) {
    FakeHost host;
    host.once.start_host_thread(host.app);
    // The query is answered with 1, which lets the session end, but sends nothing, since another
    // program may still refuse. Quit goes out when end_session arrives with a nonzero wparam; 0
    // means the session goes on.
    EXPECT_EQ(host.fake->send(host_msg::query_end_session), 1);
    EXPECT_EQ(host.fake->send(host_msg::end_session, 0), 0);
    EXPECT_TRUE(host.sent().empty());
    EXPECT_EQ(host.fake->send(host_msg::end_session, 1), 0);
    EXPECT_EQ(host.sent(), std::vector<AppCommand>{cmd::Quit{}});
}

TEST(WinHost, OtherMessagesGoToTheDefaultProcedure) {
    FakeHost host;
    host.once.start_host_thread(host.app);
    host.fake->clear_records();
    ASSERT_TRUE(host.fake->send(0x0401));
    ASSERT_TRUE(host.fake->send(host_msg::tray_notify, 0, 0x0200));  // a mouse move over the icon
    // One entry for two messages: the tray notification is consumed by the window procedure even
    // when the mouse event in it calls for no action.
    EXPECT_EQ(host.fake->trace(), std::vector<std::string>{"DefWindowProcW 0x401"});
}

TEST(WinHost, ExplorerRestartAddsTheIconAgainWithTheLastTexts) {
    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    tray->set_tray_note("pasted");
    ASSERT_TRUE(host.fake->sync());
    host.fake->clear_records();
    // Explorer broadcasts this registered message when it creates the taskbar, and icons added
    // earlier are gone by then. Its number is assigned at run time, so it has to be looked up by
    // name.
    std::uint32_t taskbar = host.fake->registered_message(u"TaskbarCreated");
    ASSERT_NE(taskbar, 0u);
    EXPECT_EQ(host.fake->send(taskbar), 0);

    auto calls = host.fake->notify_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, NotifyIconOp::add);
    // The note set before the restart is still in the tip, so the window keeps the last texts and
    // needs no new command from the tray.
    EXPECT_EQ(calls[0].data.tip, u"Tolvane - Ready pasted");
    EXPECT_EQ(calls[0].data.flags, nif::message | nif::icon | nif::tip);
    auto icons = host.fake->created_icons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(calls[0].data.icon, icons[0].handle);
}

// A wake that comes back into the window procedure while a handler runs finds the state
// in use and leaves the queue alone; the drain further up takes the next command.
TEST(WinHost, ReenteringWakeLeavesTheQueueToTheNextDrain) {
    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    ASSERT_TRUE(host.fake->sync());

    std::vector<std::size_t> seen_inside;
    bool inside = false;
    host.fake->on_notify_icon([&] {
        // The nested calls below must not run this hook's body again, or the recorded counts would
        // mix two levels.
        if (inside) return;
        inside = true;
        host.fake->window_proc(host_msg::host_wake);
        host.fake->window_proc(host_msg::tray_notify, 0, host_msg::lbutton_up);  // busy: does nothing
        // The icon's first add is call 1, so the Recording update sees 2 and the Working update 3.
        // Had the nested wake drained the queue, the first handler would already have seen 3.
        seen_inside.push_back(host.fake->notify_calls().size());
        inside = false;
    });
    // Holding the host while both phases are set leaves two updates waiting together, so there is
    // something for the nested wake to take wrongly.
    host.fake->hold();
    tray->set_tray_phase(TrayPhase::Recording);
    tray->set_tray_phase(TrayPhase::Working);
    host.fake->release();
    ASSERT_TRUE(host.fake->sync());

    // Each handler saw only its own call: the nested wake ran nothing.
    EXPECT_EQ(seen_inside, (std::vector<std::size_t>{2, 3}));
    auto calls = host.fake->notify_calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].data.tip, u"Tolvane - Working \u2026");
    EXPECT_TRUE(host.sent().empty());
}

TEST(WinHost, CommandsBeforeTheWindowWaitForTheNextWake) {
    HostOptions options;
    // The start waits only this long for the window. With creation blocked, it returns a host
    // whose window is still 0.
    options.ready_wait = 30ms;
    FakeHost host(options);
    host.fake->block_window_creation();
    const WinHost& started = host.once.start_host_thread(host.app);
    EXPECT_EQ(started.window(), 0u);
    // The queue accepts commands before there is a window to wake, so this succeeds and the update
    // stays queued.
    EXPECT_TRUE(started.post(host_cmd::UpdateTray{tray_text(TrayState{})}));

    host.fake->release_window_creation();
    ASSERT_TRUE(eventually([&] { return started.window() != 0; }));
    ASSERT_TRUE(host.fake->sync());
    // Creating the window does not drain the queue by itself; the update is still waiting.
    EXPECT_TRUE(host.fake->notify_calls().empty());

    TrayState recording;
    recording.phase = TrayPhase::Recording;
    EXPECT_TRUE(started.post(host_cmd::UpdateTray{tray_text(recording)}));
    ASSERT_TRUE(host.fake->sync());
    auto calls = host.fake->notify_calls();
    // One wake drains both: the early update adds the icon, then the new one changes its tip.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, NotifyIconOp::add);
    EXPECT_EQ(calls[1].data.tip, u"Tolvane - Recording 0:00");
}

TEST(WinHost, WindowThatCannotBeCreated) {
    auto* capture = qv::base::capture_logs();
    ASSERT_NE(capture, nullptr);
    // The log capture is shared with other tests, so their records are thrown away first.
    capture->take();
    FakeHost host;
    host.fake->fail_window_creation();
    auto tray = create_tray(host.once, host.app);
    ASSERT_FALSE(tray);
    EXPECT_EQ(tray.error().message, "the Windows host window could not be created");
    EXPECT_TRUE(logged(capture->take(), qv::base::LogLevel::error, "qv_shell::winhost",
                       "cannot create the host window"));
    // The thread has gone with its queue.
    EXPECT_FALSE(host.once.existing()->post(host_cmd::UnregisterShortcuts{}));
}

TEST(WinHost, ThreadThatCannotStart) {
    auto* capture = qv::base::capture_logs();
    ASSERT_NE(capture, nullptr);
    capture->take();
    HostOptions options;
    // Stands in for thread creation and fails; the text of its error must turn up at the end of
    // the logged message.
    options.start_thread = [](std::string, std::function<void()>) -> qv::base::Result<std::thread> {
        return qv::base::fail("Resource temporarily unavailable (os error 11)");
    };
    FakeHost host(options);
    const WinHost& started = host.once.start_host_thread(host.app);
    // The start still returns a host when there is no thread. Callers learn of the failure from
    // the window of 0, from post() returning false and from the error of create_tray.
    EXPECT_EQ(started.window(), 0u);
    EXPECT_FALSE(started.post(host_cmd::UnregisterShortcuts{}));
    EXPECT_TRUE(
        logged(capture->take(), qv::base::LogLevel::error, "qv_shell::winhost",
               "cannot start the Windows host thread: Resource temporarily unavailable (os error 11)"));
    EXPECT_FALSE(create_tray(host.once, host.app));
}

TEST(WinHost, DestroyedWindowTearsDownAndStopsTheQueue) {
    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    ASSERT_TRUE(host.fake->sync());
    ASSERT_TRUE(host.fake->destroy_window());
    // Posting fails once the thread has torn down and let go of its queue.
    EXPECT_TRUE(eventually([&] { return !tray->host().post(host_cmd::UnregisterShortcuts{}); }));
    // Read only after posting has failed, when the teardown is over: the icon's removal is then
    // the last notify call.
    auto calls = host.fake->notify_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().op, NotifyIconOp::remove);
    EXPECT_EQ(host.fake->destroyed_icons().size(), 1u);
}

}  // namespace
