// Notifications through a fake host: only logged without a host or a tray icon, balloons
// of each kind with their texts cut (never inside a surrogate pair), only the latest
// balloon clickable and only once, the speech fix balloon opening its settings page,
// and the wording of the recording-limit notices.

#include "desktop/notify.h"
#include "desktop/tray.h"
#include "host_fixture.h"
#include "qv-base/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

using namespace qv::shell;
using qv::base::CapturedRecord;
using qv::base::LogLevel;
using qv::shell::testing::FakeHost;

namespace {

// A click action that tells whether it ran and whether it still exists.
struct ClickAction {
    // Shared with each action made, so its use count tells how many copies of the action are still
    // alive.
    std::shared_ptr<int> runs = std::make_shared<int>(0);
    std::function<void()> make() {
        return [runs = runs] { ++*runs; };
    }
    // One owner left means this struct alone. The host may release an action on its own thread, so
    // tests with a running host call sync() before asking.
    bool destroyed() const { return runs.use_count() == 1; }
};

TEST(Notify, WithoutAHostItIsOnlyLogged) {
    auto* capture = qv::base::capture_logs();
    ASSERT_NE(capture, nullptr);
    FakeHost host;
    ClickAction click;
    // Throws away what was logged before, so the comparison below sees the records of this notify
    // call alone.
    capture->take();
    notify(host.once, "Title", "Body", NotificationKind::Warning, click.make());
    // The kind does not set the log level: a Warning is logged at info like the others.
    EXPECT_EQ(capture->take(),
              (std::vector<CapturedRecord>{
                  {LogLevel::info, "qv_shell::notify", "no notification shown (no tray): Title: Body"}}));
    // The action is dropped at once and not kept for a host that might start later.
    EXPECT_TRUE(click.destroyed());
    EXPECT_EQ(*click.runs, 0);
    // Not shown later either.
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    ASSERT_TRUE(host.fake->sync());
    // Adding the icon makes calls of its own, so the test checks that none carries a balloon
    // instead of expecting no calls.
    for (const auto& call : host.fake->notify_calls())
        EXPECT_EQ(call.data.flags & nif::info, 0u);
}

TEST(Notify, HostWithoutIconOnlyLogs) {
    auto* capture = qv::base::capture_logs();
    ASSERT_NE(capture, nullptr);
    FakeHost host;
    // Starts the host thread without a tray, so the request does reach the host, which finds no
    // icon. That is why the record's target is winhost here and notify in the test above.
    host.once.start_host_thread(host.app);
    ClickAction click;
    capture->take();
    notify(host.once, "Title", "Body", NotificationKind::Info, click.make());
    // The host logs from its own thread, so the log is read only after it has caught up.
    ASSERT_TRUE(host.fake->sync());
    EXPECT_EQ(capture->take(), (std::vector<CapturedRecord>{{LogLevel::info, "qv_shell::winhost",
                                                             "notification (no tray icon): Title: Body"}}));
    EXPECT_TRUE(host.fake->notify_calls().empty());
    EXPECT_TRUE(click.destroyed());
}

TEST(Notify, BalloonOfEachKindWithItsTextsCut) {
    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    // The numbers are the Windows balloon icon flags for information, warning and error.
    const std::pair<NotificationKind, std::uint32_t> kinds[] = {
        {NotificationKind::Info, 1}, {NotificationKind::Warning, 2}, {NotificationKind::Error, 3}};
    for (const auto& [kind, flag] : kinds) {
        // Both texts are longer than Windows has room for: the title field holds 64 UTF-16 units
        // and the body 256, each including the closing zero, which leaves 63 and 255.
        notify(host.once, std::string(100, 't'), std::string(300, 'b'), kind);
        ASSERT_TRUE(host.fake->sync());
        const auto call = host.fake->notify_calls().back();
        // The tray has already added the icon; a balloon is a change to that icon, with the info
        // flag alone so that its picture and tip stay as they are.
        EXPECT_EQ(call.op, NotifyIconOp::modify);
        EXPECT_EQ(call.data.flags, nif::info);
        EXPECT_EQ(call.data.window, host.fake->window());
        EXPECT_EQ(call.data.id, 1u);
        EXPECT_EQ(call.data.info_flags, flag);
        EXPECT_EQ(call.data.info_title, std::u16string(63, u't'));
        EXPECT_EQ(call.data.info, std::u16string(255, u'b'));
    }
    // A pair at the limit goes whole to the next balloon, never half.
    notify(host.once, std::string(62, 't') + "\xF0\x9F\x98\x80", "\xC3\xA9", NotificationKind::Info);
    ASSERT_TRUE(host.fake->sync());
    const auto call = host.fake->notify_calls().back();
    EXPECT_EQ(call.data.info_title, std::u16string(62, u't'));
    EXPECT_EQ(call.data.info, u"\u00e9");
}

TEST(Notify, OnlyTheLatestBalloonCanBeClickedAndOnlyOnce) {
    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    ClickAction first, second;
    notify(host.once, "One", "first", NotificationKind::Info, first.make());
    notify(host.once, "Two", "second", NotificationKind::Info, second.make());
    ASSERT_TRUE(host.fake->sync());
    // Replaced means released: the first action goes when the second balloon is shown, before any
    // click.
    EXPECT_TRUE(first.destroyed());
    host.balloon_click();
    // The second click finds no action, since the first one used it up; hence one run, and the
    // action destroyed.
    host.balloon_click();
    EXPECT_EQ(*first.runs, 0);
    EXPECT_EQ(*second.runs, 1);
    EXPECT_TRUE(second.destroyed());

    // A balloon without an action takes the place of one with an action.
    ClickAction third;
    notify(host.once, "Three", "third", NotificationKind::Info, third.make());
    // Having no action must also clear the old one, or a click on "Four" would run what belonged
    // to "Three".
    notify(host.once, "Four", "no action", NotificationKind::Info);
    ASSERT_TRUE(host.fake->sync());
    EXPECT_TRUE(third.destroyed());
    host.balloon_click();
    EXPECT_EQ(*third.runs, 0);
}

TEST(Notify, SpeechFixBalloonOpensItsSettingsPage) {
    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    Notice notice = speech_fix_notice("Speech runs on the CPU", "The GPU driver is too old.", "qv-stt probe");
    // The body is built in two steps: speech_fix_notice adds the command to the hint, then
    // notify_with_click appends the "Click here" sentence with the given label.
    notify_with_click(host.once, notice.title, notice.body, "How to fix", host.app);
    ASSERT_TRUE(host.fake->sync());
    const auto call = host.fake->notify_calls().back();
    EXPECT_EQ(call.data.info_title, u"Speech runs on the CPU");
    EXPECT_EQ(
        call.data.info,
        u"The GPU driver is too old. To fix it, run `qv-stt probe` and restart. Click here: How to fix.");
    EXPECT_EQ(call.data.info_flags, 1u);
    // Showing the balloon posts nothing; the command to open the page is sent by the click.
    EXPECT_TRUE(host.sent().empty());
    host.balloon_click();
    EXPECT_EQ(host.sent(), std::vector<AppCommand>{cmd::OpenSettingsPage{"speech"}});
}

TEST(Notices, LimitReached) {
    struct Case {
        std::optional<std::string> delivered;
        std::optional<std::string> error;
        std::string body;
    };
    // An error decides the text even when something was delivered, as with "copied" and "no
    // model.". Dots at the end of the error are dropped before the sentence gets its own, so
    // "stopped..." ends as "stopped.". Without an error the delivery picks the wording, and none
    // at all falls back to pointing at History.
    const Case cases[] = {
        {std::nullopt, "the speech helper stopped...",
         "It could not be finished: the speech helper stopped. The audio is in History."},
        {"copied", "no model.", "It could not be finished: no model. The audio is in History."},
        {"pasted", std::nullopt, "Everything recorded was transcribed; the text is pasted."},
        {"copied", std::nullopt,
         "Everything recorded was transcribed; the text is copied (it could not be pasted): paste it with "
         "Ctrl+V."},
        {"nothing", std::nullopt, "Nothing was heard in the recording."},
        {"terminal", std::nullopt, "Everything recorded was transcribed; the text went into the terminal."},
        {"answer", std::nullopt, "Everything recorded was transcribed (answer); it is in History."},
        {std::nullopt, std::nullopt, "Everything recorded was transcribed; it is in History."},
    };
    for (const Case& c : cases) {
        // These views point into the strings of the case, which lives in the table for the whole
        // loop, so they stay valid during the call.
        std::optional<std::string_view> delivered, error;
        if (c.delivered) delivered = *c.delivered;
        if (c.error) error = *c.error;
        Notice notice = limit_reached_notice(5, delivered, error);
        EXPECT_EQ(notice.title, "Dictation stopped at the 5-minute limit");
        EXPECT_EQ(notice.body, c.body);
    }
    // Whole hours are named as hours: 120 minutes become 2. The 90 minutes in the next test stay
    // minutes.
    EXPECT_EQ(limit_reached_notice(120, "pasted", std::nullopt).title,
              "Dictation stopped at the 2-hour limit");
}

TEST(Notices, LimitWarningAndSpeechFix) {
    // The first number is the limit in minutes, the second the seconds left: 61 is 1:01.
    Notice warning = limit_warning_notice(90, 61);
    EXPECT_EQ(warning.title, "Dictation stops in 1:01");
    EXPECT_EQ(warning.body,
              "This recording reaches its 90-minute limit. Stop it yourself to have it transcribed now; "
              "otherwise it "
              "stops there and is transcribed and delivered like any other.");
    // From an hour on, the hours get a place of their own and the minutes two digits: 3725 = 3600
    // + 2 * 60 + 5, so 1:02:05.
    EXPECT_EQ(limit_warning_notice(120, 3725).title, "Dictation stops in 1:02:05");

    // Without a command the body is the hint unchanged, with no sentence about fixing or
    // restarting.
    EXPECT_EQ(speech_fix_notice("Headline", "Only the hint.", std::nullopt),
              (Notice{"Headline", "Only the hint."}));
    EXPECT_EQ(speech_fix_notice("Headline", "Hint.", "run-me --now"),
              (Notice{"Headline", "Hint. To fix it, run `run-me --now` and restart."}));
}

}  // namespace
