// Global shortcuts on a fake host: key names and modifiers to hotkeys, skipping only for
// exactly "1", refusals naming their trigger while the others register, ids never
// reused, presses reaching the callback in force, generations and clean-ups that spare a
// successor's hotkeys, late outcomes of a stopped registration, and removal of the tray.

#include "desktop/shortcuts.h"
#include "desktop/tray.h"
#include "host_fixture.h"
#include "switches_support.h"
#include "qv-base/log_capture.h"
#include "qv-config/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace qv::shell;
using namespace std::chrono_literals;
using qv::config::Action;
using qv::config::Trigger;
using qv::shell::testing::FakeHost;
using qv::shell::testing::switches_of;
namespace modifier = qv::config::modifier;

namespace {

// These tests drive apply_shortcuts against a FakeHost and look at both ends: the events that
// reach the callback and the hotkey calls that the fake recorded. Registration runs on the host,
// so a test calls sync before it reads either end, and plays a key press by sending a hotkey
// message that carries an id. A fresh host numbers its hotkeys from 1 in binding order, so the
// five default bindings get ids 1 to 5, and the next registration on that host gets 6 to 10.
// Taking events empties the channel, so outcomes are drained first where only presses should be
// compared.
std::vector<qv::config::ShortcutBinding> default_bindings() {
    return qv::config::resolve_shortcuts(qv::config::Shortcuts{}).bindings;
}

// Collects what a registration reports, on whatever thread.
struct Events {
    // The first half is the sending end that callbacks copy, the second the receiving end that
    // take() drains.
    std::pair<qv::base::Sender<ShortcutEvent>, qv::base::Receiver<ShortcutEvent>> channel =
        qv::base::unbounded_channel<ShortcutEvent>();
    ShortcutCallback callback() {
        // The lambda holds its own copy of the sender and no pointer to this object, so the host
        // may still call it after the Events is gone. A failed send is ignored on purpose.
        return [tx = channel.first](ShortcutEvent e) { (void)tx.send(std::move(e)); };
    }
    std::vector<ShortcutEvent> take() {
        std::vector<ShortcutEvent> out;
        // try_recv does not wait, so an event that the host has yet to send is missed; callers
        // sync with the host first.
        while (auto e = channel.second.try_recv())
            out.push_back(std::move(*e));
        return out;
    }
};

// Uses EXPECT because gtest's ASSERT macros need a function returning void. On a wrong count or
// another kind of event it returns an empty outcome, and the caller's checks on backend and
// reports then fail.
shortcut::Registered only_registered(std::vector<ShortcutEvent> events) {
    EXPECT_EQ(events.size(), 1u);
    if (events.size() != 1 || !std::holds_alternative<shortcut::Registered>(events[0])) return {};
    return std::get<shortcut::Registered>(events[0]);
}

TEST(Hotkeys, KeyNamesAndModifiers) {
    struct Case {
        Trigger trigger;
        std::optional<Hotkey> hotkey;
        std::string error;
    };
    // Every hotkey that succeeds is expected to carry norepeat, so that holding the key down does
    // not repeat the press.
    const std::uint32_t ctrl = mod::control | mod::norepeat;
    // Named keys match by exact case (space but not Space, Return but not return), while single
    // letters give the upper-case code either way. Function keys count up from F1 at 0x70, so F24
    // is 0x70 + 23 = 0x87, and F0 and F25 fall outside. All four modifiers give 1 + 2 + 4 + 8 =
    // 0xF, and with norepeat (0x4000) that is 0x400F.
    const Case cases[] = {
        {{"space", modifier::ctrl}, Hotkey{ctrl, 0x20}, ""},
        {{"Space", modifier::ctrl}, std::nullopt, "no Windows key code for Space"},
        {{"F24", modifier::ctrl}, Hotkey{ctrl, 0x87}, ""},
        {{"F1", modifier::ctrl}, Hotkey{ctrl, 0x70}, ""},
        {{"F25", modifier::ctrl}, std::nullopt, "no Windows key code for F25"},
        {{"F0", modifier::ctrl}, std::nullopt, "no Windows key code for F0"},
        {{"F9", 0}, std::nullopt, "a global shortcut needs at least one of Ctrl, Alt, Shift or Win"},
        {{"Escape", modifier::ctrl | modifier::alt | modifier::shift | modifier::super},
         Hotkey{0x400F, 0x1B},
         ""},
        {{"a", modifier::alt}, Hotkey{mod::alt | mod::norepeat, 0x41}, ""},
        {{"Z", modifier::shift}, Hotkey{mod::shift | mod::norepeat, 0x5A}, ""},
        {{"7", modifier::super}, Hotkey{mod::win | mod::norepeat, 0x37}, ""},
        {{"Return", modifier::super}, Hotkey{mod::win | mod::norepeat, 0x0D}, ""},
        {{"Page_Down", modifier::ctrl}, Hotkey{ctrl, 0x22}, ""},
        {{"bracketright", modifier::ctrl}, Hotkey{ctrl, 0xDD}, ""},
        {{"equal", modifier::ctrl}, Hotkey{ctrl, 0xBB}, ""},
        {{"plus", modifier::ctrl}, Hotkey{ctrl, 0xBB}, ""},
        {{"Print", modifier::ctrl}, Hotkey{ctrl, 0x2C}, ""},
        {{"return", modifier::ctrl}, std::nullopt, "no Windows key code for return"},
        {{"ab", modifier::ctrl}, std::nullopt, "no Windows key code for ab"},
    };
    for (const Case& c : cases) {
        auto hotkey = hotkey_from_trigger(c.trigger);
        if (c.hotkey) {
            // Must be an ASSERT, since the next line dereferences the result.
            ASSERT_TRUE(hotkey) << c.trigger.key << ": " << hotkey.error().message;
            EXPECT_EQ(*hotkey, *c.hotkey) << c.trigger.key;
        } else {
            ASSERT_FALSE(hotkey) << c.trigger.key;
            EXPECT_EQ(hotkey.error().message, c.error);
        }
    }
}

TEST(Shortcuts, SkippedOnlyWithExactlyOne) {
    Events events;
    {
        FakeHost host;
        apply_shortcuts(host.once, default_bindings(), events.callback(),
                        switches_of({{"QV_SKIP_SHORTCUTS", "1"}}).skip_shortcuts);
        // Reported at once, on this thread, with no host started.
        auto outcome = only_registered(events.take());
        EXPECT_EQ(outcome.backend, "skipped");
        // The reports must equal those the helper builds by itself, so both ways of reporting a
        // skip stay in step.
        EXPECT_EQ(outcome.reports, skipped_shortcut_statuses(default_bindings()));
        ASSERT_EQ(outcome.reports.size(), 5u);
        for (const auto& r : outcome.reports) {
            EXPECT_EQ(r.state, ShortcutState::off);
            EXPECT_EQ(r.detail, "skipped: QV_SKIP_SHORTCUTS=1");
        }
        EXPECT_EQ(outcome.reports[4].action, Action::agent_stop);
        EXPECT_EQ(outcome.reports[4].trigger, (Trigger{"Escape", modifier::ctrl | modifier::super}));
        // Still null: a skipped registration must not bring up the host at all.
        EXPECT_EQ(host.once.existing(), nullptr);
    }
    // "01" would pass as 1 if the value were parsed as a number, and "true" if it were read as a
    // flag; both must register as usual.
    for (const char* value : {"true", "01"}) {
        FakeHost host;
        apply_shortcuts(host.once, default_bindings(), events.callback(),
                        switches_of({{"QV_SKIP_SHORTCUTS", value}}).skip_shortcuts);
        ASSERT_NE(host.once.existing(), nullptr);
        ASSERT_TRUE(host.fake->sync());
        EXPECT_EQ(only_registered(events.take()).backend, "windows") << value;
    }
}

TEST(Shortcuts, RefusalsNameTheTriggerAndTheOthersRegister) {
    auto* capture = qv::base::capture_logs();
    ASSERT_NE(capture, nullptr);
    // Error 1409 is the Windows code for a hotkey that is already registered and gets its own
    // wording; another code, such as 5, is shown by number only.
    const std::pair<std::uint32_t, std::string> cases[] = {
        {1409, "Windows refused Ctrl+Space: another program already uses it (error 1409)"},
        {5, "Windows refused Ctrl+Space (error 5)"},
    };
    for (const auto& [code, detail] : cases) {
        FakeHost host;
        host.fake->refuse_hotkey(mod::control | mod::norepeat, 0x20, code);
        Events events;
        // The capture outlives each round, so it is emptied here to count only the records of this
        // case.
        capture->take();
        apply_shortcuts(host.once, default_bindings(), events.callback());
        ASSERT_TRUE(host.fake->sync());
        auto outcome = only_registered(events.take());
        EXPECT_EQ(outcome.backend, "windows");
        ASSERT_EQ(outcome.reports.size(), 5u);
        EXPECT_EQ(outcome.reports[0].state, ShortcutState::failed);
        EXPECT_EQ(outcome.reports[0].detail, detail);
        for (std::size_t i = 1; i < 5; ++i) {
            EXPECT_EQ(outcome.reports[i].state, ShortcutState::registered) << i;
            EXPECT_EQ(outcome.reports[i].detail, std::nullopt) << i;
        }
        // The refused Ctrl+Space had id 1, which is not handed on to the next binding.
        EXPECT_EQ(host.fake->live_hotkeys(), (std::vector<std::int32_t>{2, 3, 4, 5}));
        auto records = capture->take();
        // The refusal is logged exactly once, in the same words as the report's detail.
        EXPECT_TRUE(
            std::count(records.begin(), records.end(),
                       qv::base::CapturedRecord{qv::base::LogLevel::warn, "qv_shell::winhost", detail}) == 1);
        // Only the text before the generation number is compared, so the test does not depend on
        // its value.
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& r) {
            return r.target == "qv_shell::shortcuts" &&
                   r.message.starts_with("backend: windows (RegisterHotKey), generation ");
        }));
    }
}

TEST(Shortcuts, BindingsWithoutAWindowsFormFailAloneAndUseNoId) {
    FakeHost host;
    Events events;
    // The first binding has no modifier and the second a key beyond F24, so only the third can
    // become a hotkey.
    std::vector<qv::config::ShortcutBinding> bindings = {
        {Action::dictate, {"F9", 0}},
        {Action::overlay, {"F30", modifier::ctrl}},
        {Action::dictate_to_terminal, {"space", modifier::ctrl}},
    };
    apply_shortcuts(host.once, bindings, events.callback());
    ASSERT_TRUE(host.fake->sync());
    auto outcome = only_registered(events.take());
    ASSERT_EQ(outcome.reports.size(), 3u);
    EXPECT_EQ(outcome.reports[0].detail, "a global shortcut needs at least one of Ctrl, Alt, Shift or Win");
    EXPECT_EQ(outcome.reports[1].detail, "no Windows key code for F30");
    EXPECT_EQ(outcome.reports[2].state, ShortcutState::registered);
    auto calls = host.fake->registered_hotkeys();
    ASSERT_EQ(calls.size(), 1u);
    // The two bindings that failed were turned down before an id was drawn, unlike one that
    // Windows refuses, so the third binding gets the first id.
    EXPECT_EQ(calls[0].id, 1);
}

TEST(Shortcuts, IdsAreNeverReused) {
    FakeHost host;
    Events events;
    host.fake->refuse_hotkey(mod::win | mod::norepeat, 0x0D, 1409);  // a refusal uses up its id too
    for (int i = 0; i < 3; ++i) {
        auto registration = apply_shortcuts(host.once, default_bindings(), events.callback());
        stop_registration(registration);
    }
    apply_shortcuts(host.once, default_bindings(), events.callback());
    ASSERT_TRUE(host.fake->sync());
    auto calls = host.fake->registered_hotkeys();
    // Four rounds of five bindings; the refused calls are in this list too, or the count would
    // fall short of 20.
    ASSERT_EQ(calls.size(), 20u);
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].id, static_cast<std::int32_t>(i + 1));
    // Three stopped rounds used 1 to 15, so the fourth starts at 16 although the earlier hotkeys
    // are gone.
    EXPECT_EQ(calls[15].id, 16);
}

TEST(Shortcuts, KeyPressesReachTheCallbackInForce) {
    FakeHost host;
    Events first, second;
    auto one = apply_shortcuts(host.once, default_bindings(), first.callback());
    ASSERT_TRUE(host.fake->sync());
    // Drops the Registered outcome, so that the comparison below sees presses alone.
    first.take();
    // Id 2 belongs to the second default binding, the overlay.
    ASSERT_TRUE(host.fake->send(host_msg::hotkey, 2));
    ASSERT_TRUE(host.fake->send(host_msg::hotkey, 99));  // no such id
    EXPECT_EQ(first.take(), std::vector<ShortcutEvent>{shortcut::Pressed{Action::overlay}});

    stop_registration(one);
    auto two = apply_shortcuts(host.once, default_bindings(), second.callback());
    ASSERT_TRUE(host.fake->sync());
    second.take();
    ASSERT_TRUE(host.fake->send(host_msg::hotkey, 2));  // an id of the stopped generation
    // The value keeps 10 in its low 32 bits and has bit 40 set above them. Cut to 32 bits it is id
    // 10, the fifth binding of the second registration, which is agent_stop.
    ASSERT_TRUE(host.fake->send(host_msg::hotkey, 10 | (std::uintptr_t{1} << 40)));  // low 32 bits count
    EXPECT_TRUE(first.take().empty());
    // Exactly one event, so the stale id 2 did not reach the new callback either.
    EXPECT_EQ(second.take(), std::vector<ShortcutEvent>{shortcut::Pressed{Action::agent_stop}});
    stop_registration(two);
}

TEST(Shortcuts, AnOldGenerationsCleanUpKeepsItsSuccessorsHotkeys) {
    FakeHost host;
    Events events;
    auto old_one = apply_shortcuts(host.once, default_bindings(), events.callback());
    // Applied without stopping the first registration: the new one replaces it, so 1 to 5 are
    // already gone at the check below.
    auto new_one = apply_shortcuts(host.once, default_bindings(), events.callback());
    ASSERT_TRUE(host.fake->sync());
    EXPECT_EQ(host.fake->live_hotkeys(), (std::vector<std::int32_t>{6, 7, 8, 9, 10}));

    // Late: the successor is already in force.
    stop_registration(old_one);
    // Stopping the same registration twice must be harmless.
    stop_registration(old_one);
    ASSERT_TRUE(host.fake->sync());
    EXPECT_EQ(host.fake->live_hotkeys(), (std::vector<std::int32_t>{6, 7, 8, 9, 10}));

    stop_registration(new_one);
    ASSERT_TRUE(host.fake->sync());
    EXPECT_TRUE(host.fake->live_hotkeys().empty());
}

TEST(Shortcuts, DroppingARegistrationUnregistersNothing) {
    FakeHost host;
    Events events;
    { apply_shortcuts(host.once, default_bindings(), events.callback()); }
    ASSERT_TRUE(host.fake->sync());
    EXPECT_EQ(host.fake->live_hotkeys().size(), 5u);
}

TEST(Shortcuts, LateOutcomeOfAStoppedRegistrationNeverReachesTheApp) {
    FakeHost host;
    host.once.start_host_thread(host.app);
    // Holding the host lets the stop come in before the registration has been carried out.
    host.fake->hold();
    auto registration = apply_shortcuts(host.once, default_bindings(), app_shortcut_callback(host.app));
    stop_registration(registration);
    host.fake->release();
    ASSERT_TRUE(host.fake->sync());
    // The held registration still runs and makes its five calls, and the stop then takes all of
    // them back.
    EXPECT_EQ(host.fake->registered_hotkeys().size(), 5u);
    EXPECT_TRUE(host.fake->live_hotkeys().empty());
    ASSERT_TRUE(host.fake->send(host_msg::hotkey, 1));
    // Covers both the Registered outcome and the press of id 1: neither may become an app command.
    EXPECT_TRUE(host.sent().empty());
}

TEST(Shortcuts, TheAppsCallbackPostsShortcutCommands) {
    FakeHost host;
    host.once.start_host_thread(host.app);
    auto registration = apply_shortcuts(host.once, default_bindings(), app_shortcut_callback(host.app));
    ASSERT_TRUE(host.fake->sync());
    ASSERT_TRUE(host.fake->send(host_msg::hotkey, 1));
    auto sent = host.sent();
    // The outcome comes first and the press second, in the order the host handled them.
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<cmd::Shortcut>(sent[0]));
    EXPECT_EQ(std::get<shortcut::Registered>(std::get<cmd::Shortcut>(sent[0]).event).backend, "windows");
    EXPECT_EQ(sent[1], AppCommand{cmd::Shortcut{shortcut::Pressed{Action::dictate}}});
    stop_registration(registration);
}

TEST(Shortcuts, RemovingTheTrayUnregistersEveryHotkey) {
    FakeHost host;
    Events events;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    apply_shortcuts(host.once, default_bindings(), events.callback());
    remove_tray(*tray);
    // There is no sync before this check, so remove_tray must have finished unregistering by the
    // time it returns.
    EXPECT_TRUE(host.fake->live_hotkeys().empty());
    EXPECT_EQ(host.fake->unregistered_hotkeys().size(), 5u);
    events.take();

    // The host forgot them: a late key message does nothing, and a second removal
    // unregisters nothing again.
    ASSERT_TRUE(host.fake->send(host_msg::hotkey, 1));
    EXPECT_TRUE(events.take().empty());
    remove_tray(*tray);
    EXPECT_EQ(host.fake->unregistered_hotkeys().size(), 5u);
}

}  // namespace
