// The tray: its texts in every phase, the setters, the icon shown once and then only
// retitled, tooltips cut without splitting a pair, an icon added again after a failure,
// removal and its bounded wait, the launch rule, and the icon's pictures at every size
// (written as PNG files for a reviewer in builds that ask for it).

#include "desktop/tray.h"
#include "host_fixture.h"
#include "switches_support.h"
#include "qv-base/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#ifdef QV_TRAY_PNG_DIR
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#endif

using namespace qv::shell;
using namespace std::chrono_literals;
using qv::shell::testing::eventually;
using qv::shell::testing::FakeHost;
using qv::shell::testing::switches_of;

namespace {

// Checks the tray at three levels: functions that turn a state into texts, a tray created against
// a fake host that records native calls, and the drawing and packing of the icon. A setter changes
// the tray's state before it returns, but the icon is updated by a message posted to the host, so
// the tests call sync before they read what a setter caused there. Fake settings that affect the
// first icon, such as its size or a failing add, go in before create_tray, which already leads to
// that icon. Where only the picture matters, draw_tray_icon is called directly and single pixels
// are compared.
TrayState state(TrayPhase phase) {
    TrayState s;
    s.phase = phase;
    return s;
}

// Minutes are padded to two digits only when hours stand before them: 754 is 12 × 60 + 34 and
// gives 12:34, while 3725 is 3600 + 2 × 60 + 5 and gives 1:02:05. The pair 3599 and 3600 holds the
// switch between the two forms.
TEST(TrayText, TimeText) {
    const std::pair<std::uint64_t, std::string> cases[] = {
        {0, "0:00"},       {7, "0:07"},       {754, "12:34"},     {3599, "59:59"},
        {3600, "1:00:00"}, {3725, "1:02:05"}, {36000, "10:00:00"}};
    for (const auto& [secs, text] : cases)
        EXPECT_EQ(tray_time_text(secs), text) << secs;
}

TEST(TrayText, EveryPhase) {
    struct Case {
        TrayState state;
        std::string tooltip;
        std::string menu_line;
        bool enabled;
    };
    // The note follows the phase's word in the tooltip and leaves the menu line as it was.
    TrayState noted = state(TrayPhase::Ready);
    noted.note = "pasted";
    TrayState recording = state(TrayPhase::Recording);
    recording.elapsed_secs = 59;
    TrayState counting = recording;
    // A countdown takes the place of the elapsed time in the tooltip, but the menu line keeps
    // both: 59 gives 0:59 and 61 gives 1:01.
    counting.countdown_secs = 61;
    TrayState long_one = state(TrayPhase::Recording);
    long_one.elapsed_secs = 3725;
    TrayState working = state(TrayPhase::Working);
    TrayState percent = working;
    percent.progress = 40;
    TrayState error = state(TrayPhase::Error);
    // A note set on an error reaches neither text; the tooltip for this phase is fixed.
    error.note = "ignored";
    const Case cases[] = {
        {state(TrayPhase::Ready), "Tolvane - Ready", "Start dictation", true},
        {noted, "Tolvane - Ready pasted", "Start dictation", true},
        {recording, "Tolvane - Recording 0:59", "Stop dictation (0:59)", true},
        {counting, "Tolvane - Recording stops in 1:01", "Stop dictation (0:59, stops in 1:01)", true},
        {long_one, "Tolvane - Recording 1:02:05", "Stop dictation (1:02:05)", true},
        {working, "Tolvane - Working \u2026", "Start dictation", false},
        {percent, "Tolvane - Working \u2026 40%", "Start dictation", false},
        {error, "Tolvane - Something went wrong; open Settings", "Start dictation", true},
    };
    for (const Case& c : cases) {
        TrayTexts texts = tray_text(c.state);
        EXPECT_EQ(texts.tooltip, c.tooltip);
        // The tooltip labels the failures from here on, because the cases have no names and each
        // tooltip in the table is different.
        EXPECT_EQ(texts.menu_line, c.menu_line) << c.tooltip;
        EXPECT_EQ(texts.menu_enabled, c.enabled) << c.tooltip;
        EXPECT_EQ(texts.phase, c.state.phase) << c.tooltip;
    }
}

TEST(Tray, SettersChangeTheStateAsTheyShould) {
    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    // A new tray equals a default state, so the default phase is Ready. The comparison after the
    // return to Ready below relies on that.
    EXPECT_EQ(tray->state(), TrayState{});
    tray->set_tray_phase(TrayPhase::Recording);
    tray->set_tray_countdown(59, 61);
    TrayState expected = state(TrayPhase::Recording);
    expected.elapsed_secs = 59;
    expected.countdown_secs = 61;
    EXPECT_EQ(tray->state(), expected);

    // The progress and the note set here must both be gone after the next phase change, since the
    // state is then compared whole with a default one. A setter for such a detail therefore has to
    // come after the phase it belongs to.
    tray->set_tray_phase(TrayPhase::Working);
    tray->set_tray_progress(40);
    tray->set_tray_note("pasted");
    tray->set_tray_phase(TrayPhase::Ready);
    EXPECT_EQ(tray->state(), TrayState{});  // the note went with the phase
    tray->set_tray_note("pasted");
    // The state could be read at once above, but the notify calls are recorded when the host
    // handles the posted update, so they are read only after the sync.
    ASSERT_TRUE(host.fake->sync());
    EXPECT_EQ(host.fake->notify_calls().back().data.tip, u"Tolvane - Ready pasted");
}

TEST(Tray, ShownOnceThenOnlyRetitledUntilThePhaseChanges) {
    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    ASSERT_TRUE(host.fake->sync());
    auto calls = host.fake->notify_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, NotifyIconOp::add);
    EXPECT_EQ(calls[0].data.window, host.fake->window());
    EXPECT_EQ(calls[0].data.id, 1u);
    EXPECT_EQ(calls[0].data.callback_message, 0x8002u);
    // 7 is NIF_MESSAGE (1) + NIF_ICON (2) + NIF_TIP (4): the add hands over the callback message,
    // the picture and the tooltip together. A retitle later in this test carries the tip bit
    // alone.
    EXPECT_EQ(calls[0].data.flags, 7u);
    EXPECT_EQ(calls[0].data.tip, u"Tolvane - Ready");
    ASSERT_EQ(host.fake->created_icons().size(), 1u);
    const NativeHandle first_icon = host.fake->created_icons()[0].handle;
    EXPECT_EQ(calls[0].data.icon, first_icon);

    tray->set_tray_phase(TrayPhase::Recording);
    ASSERT_TRUE(host.fake->sync());
    // The phase change to Recording has been handled by now, so its new icon and full update are
    // dropped from the records and the counts below cover just the two calls that follow.
    host.fake->clear_records();
    tray->set_tray_countdown(59, 61);
    // Setting the same phase again still resets its numbers: the second tip goes back to 0:00 and
    // the countdown is gone. It posts an update, but no icon is drawn for it.
    tray->set_tray_phase(TrayPhase::Recording);  // the phase already shown
    ASSERT_TRUE(host.fake->sync());
    calls = host.fake->notify_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, NotifyIconOp::modify);
    EXPECT_EQ(calls[0].data.flags, nif::tip);
    EXPECT_EQ(calls[0].data.tip, u"Tolvane - Recording stops in 1:01");
    EXPECT_EQ(calls[1].data.tip, u"Tolvane - Recording 0:00");
    EXPECT_TRUE(host.fake->created_icons().empty());

    host.fake->clear_records();
    tray->set_tray_phase(TrayPhase::Working);
    ASSERT_TRUE(host.fake->sync());
    // The order matters: the new icon exists before the modify hands it over, and the old one is
    // destroyed only after that, so the notification area is never left with a destroyed handle. A
    // single posted message covers the whole change.
    EXPECT_EQ(host.fake->trace(), (std::vector<std::string>{"PostMessageW 0x8001", "CreateIcon",
                                                            "Shell_NotifyIconW modify", "DestroyIcon"}));
    calls = host.fake->notify_calls();
    EXPECT_EQ(calls.back().data.flags, 7u);
    EXPECT_EQ(calls.back().data.icon, host.fake->created_icons().back().handle);
    // This is the Recording icon; the Ready one was destroyed before the first clear_records and
    // is no longer counted.
    EXPECT_EQ(host.fake->destroyed_icons().size(), 1u);
}

// The tooltip field of NOTIFYICONDATAW holds 128 UTF-16 units with the closing zero, which leaves
// 127 for text. The limit counts units, not characters, so an emoji outside the basic plane takes
// two of them.
TEST(Tray, TooltipKeepsAtMost127UnitsAndNeverHalfAPair) {
    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    const std::string prefix = "Tolvane - Ready ";  // 16 units
    tray->set_tray_note(std::string(200, 'x'));
    ASSERT_TRUE(host.fake->sync());
    std::u16string tip = host.fake->notify_calls().back().data.tip;
    EXPECT_EQ(tip.size(), 127u);
    EXPECT_EQ(tip.substr(0, 16), u"Tolvane - Ready ");

    // The 127th unit would be the first half of U+1F600.
    tray->set_tray_note(std::string(126 - prefix.size(), 'x') + "\xF0\x9F\x98\x80" + "tail");
    ASSERT_TRUE(host.fake->sync());
    tip = host.fake->notify_calls().back().data.tip;
    // 16 units of prefix and 110 of x make 126. The pair would need units 127 and 128, so it is
    // dropped whole and the tip ends one unit short of the limit.
    EXPECT_EQ(tip.size(), 126u);
    EXPECT_EQ(tip.back(), u'x');

    // A pair that fits whole stays.
    tray->set_tray_note(std::string(125 - prefix.size(), 'x') + "\xF0\x9F\x98\x80" + "tail");
    ASSERT_TRUE(host.fake->sync());
    tip = host.fake->notify_calls().back().data.tip;
    // Here prefix and x make 16 + 109 = 125 units, so the pair takes units 126 and 127 exactly and
    // just the tail is cut off.
    EXPECT_EQ(tip.size(), 127u);
    EXPECT_EQ(tip.substr(125), u"\U0001F600");
}

TEST(Tray, IconThatCouldNotBeAddedIsAddedAgainOnTheNextChange) {
    auto* capture = qv::base::capture_logs();
    ASSERT_NE(capture, nullptr);
    FakeHost host;
    // Set before the tray is created, because the first add already has to fail.
    host.fake->set_notify_result(false);
    // Throws away what was logged so far, so that the warning found below comes from this tray.
    capture->take();
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    ASSERT_TRUE(host.fake->sync());
    bool warned = false;
    for (const auto& r : capture->take())
        warned |= r.level == qv::base::LogLevel::warn && r.target == "qv_shell::winhost" &&
                  r.message == "the notification icon could not be added";
    EXPECT_TRUE(warned);

    host.fake->set_notify_result(true);
    tray->set_tray_note("again");
    ASSERT_TRUE(host.fake->sync());
    auto calls = host.fake->notify_calls();
    // Two calls in all: the add that failed and the one caused by the note. The tray does not try
    // again by itself between changes, and the second call is a full add although only the text
    // changed.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].op, NotifyIconOp::add);
    EXPECT_EQ(calls[1].data.flags, 7u);

    // Added now: a failed update says so and keeps it added.
    host.fake->set_notify_result(false);
    tray->set_tray_phase(TrayPhase::Working);
    ASSERT_TRUE(host.fake->sync());
    // Reset because the flag is still true from the failed add; without this the check for the
    // update's warning could not fail.
    warned = false;
    for (const auto& r : capture->take())
        warned |= r.message == "the notification icon could not be updated";
    EXPECT_TRUE(warned);
    EXPECT_EQ(host.fake->notify_calls().back().op, NotifyIconOp::modify);

    // A failed update leaves the icon in the notification area: no second NIM_ADD.
    host.fake->set_notify_result(true);
    tray->set_tray_phase(TrayPhase::Recording);
    ASSERT_TRUE(host.fake->sync());
    EXPECT_EQ(host.fake->notify_calls().back().op, NotifyIconOp::modify);
    // The phase changed as well, so this modify carries the picture and not just the tip.
    EXPECT_EQ(host.fake->notify_calls().back().data.flags, 7u);
}

TEST(Tray, IconWithoutAPictureIsDrawnAgainOnTheNextChange) {
    FakeHost host;
    host.fake->fail_icon_creation(true);
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    ASSERT_TRUE(host.fake->sync());
    auto calls = host.fake->notify_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, NotifyIconOp::add);
    // The icon is added even without a picture, with a null handle, so the tray still has its
    // tooltip.
    EXPECT_EQ(calls[0].data.icon, 0u);

    // Same phase, but no picture is shown yet: drawn again rather than only retitled.
    host.fake->fail_icon_creation(false);
    tray->set_tray_note("pasted");
    ASSERT_TRUE(host.fake->sync());
    auto icons = host.fake->created_icons();
    // The fake also records the creation that failed, so the drawn icon is the second entry.
    ASSERT_EQ(icons.size(), 2u);
    calls = host.fake->notify_calls();
    EXPECT_EQ(calls.back().op, NotifyIconOp::modify);
    EXPECT_EQ(calls.back().data.flags, 7u);
    EXPECT_EQ(calls.back().data.icon, icons[1].handle);
    // The handle replaced here was null, so there is nothing to destroy; a destroy call for it
    // would show up in this list.
    EXPECT_TRUE(host.fake->destroyed_icons().empty());
}

TEST(Tray, RemoveTakesTheIconAndTheHotkeysAway) {
    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    ASSERT_TRUE(host.fake->sync());
    auto begun = std::chrono::steady_clock::now();
    remove_tray(*tray);
    // Less than the time after which remove_tray gives up, about 800 ms in the next test, so the
    // removal ended because the host answered. That is also why the calls can be read without a
    // sync.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 700ms);
    auto calls = host.fake->notify_calls();
    EXPECT_EQ(calls.back().op, NotifyIconOp::remove);
    EXPECT_EQ(host.fake->destroyed_icons(),
              (std::vector<NativeHandle>{host.fake->created_icons()[0].handle}));

    // The icon is gone: nothing is deleted or destroyed twice.
    remove_tray(*tray);
    // Destroying the window is a second path on which the icon could be cleaned up, so it too must
    // add no notify call and no destroyed icon.
    ASSERT_TRUE(host.fake->destroy_window());
    EXPECT_EQ(host.fake->notify_calls().size(), calls.size());
    EXPECT_EQ(host.fake->destroyed_icons().size(), 1u);
}

TEST(Tray, RemoveGivesUpWhenTheHostDoesNotAnswer) {
    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    ASSERT_TRUE(host.fake->sync());
    host.fake->hold();
    auto begun = std::chrono::steady_clock::now();
    remove_tray(*tray);
    auto took = std::chrono::steady_clock::now() - begun;
    // The lower bound shows that the wait was really spent, the upper one that it ends although
    // the host is still held.
    EXPECT_GE(took, 790ms);
    EXPECT_LT(took, 3s);
    // Lets the host go on before the tray and then the host are destroyed at the end of the scope.
    host.fake->release();
}

TEST(Tray, RemoveAfterTheHostEndedReturnsAtOnce) {
    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    ASSERT_TRUE(host.fake->destroy_window());
    // A post that is refused is the sign that the host has ended. That may come a little after the
    // window is gone, so it is polled; otherwise remove_tray could still meet a live host and the
    // time below would prove nothing.
    ASSERT_TRUE(eventually([&] { return !tray->host().post(host_cmd::UnregisterShortcuts{}); }));
    auto begun = std::chrono::steady_clock::now();
    remove_tray(*tray);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 200ms);
}

TEST(Tray, LaunchRule) {
    auto* capture = qv::base::capture_logs();
    ASSERT_NE(capture, nullptr);
    auto [app, rx] = app_command_channel();
    int created = 0;
    // Counts its calls and always fails, so one factory serves both checks: with the tray switched
    // off it must not be called at all, and with the tray on its error text must end up in the
    // warning.
    auto failing = [&](AppSender) -> qv::base::Result<Tray> {
        ++created;
        return qv::base::fail("no window here");
    };
    {
        capture->take();
        TrayLaunch launch = launch_tray(app, switches_of({{"QV_NO_TRAY", "1"}}).no_tray, failing);
        EXPECT_FALSE(launch.tray);
        EXPECT_EQ(launch.status, "off");
        EXPECT_EQ(created, 0);
        auto records = capture->take();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0], (qv::base::CapturedRecord{qv::base::LogLevel::info, "qv_shell::tray",
                                                        "tray off: QV_NO_TRAY=1"}));
    }
    // Only the exact value 1 switches the tray off. These three leave it on, which shows as an
    // attempt that fails rather than as the status off.
    for (const char* value : {"true", "01", ""}) {
        capture->take();
        TrayLaunch launch = launch_tray(app, switches_of({{"QV_NO_TRAY", value}}).no_tray, failing);
        EXPECT_EQ(launch.status, "failed") << value;
        auto records = capture->take();
        ASSERT_EQ(records.size(), 1u) << value;
        EXPECT_EQ(records[0], (qv::base::CapturedRecord{qv::base::LogLevel::warn, "qv_shell::tray",
                                                        "tray not started: no window here"}));
    }
    FakeHost host;
    TrayLaunch launch =
        launch_tray(app, false, [&](AppSender a) { return create_tray(host.once, std::move(a)); });
    EXPECT_TRUE(launch.tray);
    EXPECT_EQ(launch.status, "running");
}

// --- the picture

struct Pixel {
    // In the byte order of draw_tray_icon, alpha first. They are int because a std::uint8_t would
    // be printed as a character in a failure message.
    int a, r, g, b;
    friend bool operator==(const Pixel&, const Pixel&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Pixel& p) {
        return o << "(" << p.a << ", " << p.r << ", " << p.g << ", " << p.b << ")";
    }
};

// Rows follow each other from the top with four bytes for each pixel: at n = 16, pixel (8, 8)
// starts at byte (8 × 16 + 8) × 4 = 544. Both x and y must lie in 0 to n - 1.
Pixel pixel(const std::vector<std::uint8_t>& argb, int n, int x, int y) {
    std::size_t i = (static_cast<std::size_t>(y) * n + x) * 4;
    return Pixel{argb[i], argb[i + 1], argb[i + 2], argb[i + 3]};
}

constexpr TrayPhase all_phases[] = {TrayPhase::Ready, TrayPhase::Recording, TrayPhase::Working,
                                    TrayPhase::Error};

// The small-icon metric is clamped to 16 to 64 and used as it is in between: 12 and 0 give 16, 20
// stays 20, 80 gives 64. The colour bitmap has four bytes for each pixel, so 1600 at size 20.
TEST(TrayIcon, SizeFollowsTheMetricWithinLimits) {
    const std::pair<int, int> cases[] = {{12, 16}, {16, 16}, {20, 20}, {32, 32}, {64, 64}, {80, 64}, {0, 16}};
    for (const auto& [metric, n] : cases) {
        FakeHost host;
        host.fake->set_small_icon_size(metric);
        auto tray = create_tray(host.once, host.app);
        ASSERT_TRUE(tray);
        ASSERT_TRUE(host.fake->sync());
        auto icons = host.fake->created_icons();
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_EQ(icons[0].size, n) << metric;
        EXPECT_EQ(icons[0].color.size(), static_cast<std::size_t>(n * n * 4)) << metric;
    }
}

TEST(TrayIcon, NumbersWorkedOutByHand) {
    // n = 16: body from 0.96 to 15.04 across and 2.24 to 13.76 down, r = 1.92, w = 1.2.
    auto recording = draw_tray_icon(16, TrayPhase::Recording);
    ASSERT_EQ(recording.size(), 16u * 16u * 4u);
    EXPECT_EQ(pixel(recording, 16, 8, 8), (Pixel{255, 227, 46, 51}));
    EXPECT_EQ(pixel(draw_tray_icon(16, TrayPhase::Working), 16, 8, 8), (Pixel{255, 245, 184, 46}));
    EXPECT_EQ(pixel(draw_tray_icon(16, TrayPhase::Ready), 16, 8, 8).a, 0);
    EXPECT_EQ(pixel(draw_tray_icon(16, TrayPhase::Error), 16, 8, 8).a, 0);
    // Edges: 0.04 of the pixel at the left and right, 0.76 of the first and last rows.
    EXPECT_EQ(pixel(recording, 16, 8, 1).a, 0);
    // Row 2 spans y = 2 to 3 and the body starts at 2.24, so 0.76 of it is covered: 0.76 × 255 =
    // 193.8, rounded to 194. Column 15 is covered up to 15.04, and 0.04 × 255 = 10.2 gives 10.
    EXPECT_EQ(pixel(recording, 16, 8, 2).a, 194);
    EXPECT_EQ(pixel(recording, 16, 8, 13).a, 194);
    EXPECT_EQ(pixel(recording, 16, 8, 14).a, 0);
    EXPECT_EQ(pixel(recording, 16, 15, 8).a, 10);
    for (TrayPhase phase : all_phases) {
        auto argb = draw_tray_icon(16, phase);
        EXPECT_EQ(pixel(argb, 16, 0, 8).a, 10) << static_cast<int>(phase);
        EXPECT_EQ(pixel(argb, 16, 0, 0), (Pixel{0, 0, 0, 0})) << static_cast<int>(phase);
    }
    // The badge's red disc covers the outline only on error.
    EXPECT_EQ(pixel(draw_tray_icon(16, TrayPhase::Error), 16, 13, 10), (Pixel{255, 224, 51, 56}));
    // The outline's inner edge is at 15.04 - 1.2 = 13.84, so it covers 0.16 of column 13: 0.16 ×
    // 255 = 40.8, hence 41. The colour keeps its full value at a partial alpha; it is not
    // premultiplied.
    EXPECT_EQ(pixel(draw_tray_icon(16, TrayPhase::Ready), 16, 13, 10), (Pixel{41, 235, 237, 242}));
}

// At n = 16, w = 1.2. The prompt's bottom stroke runs along y = 10.24 from x = 8 to 10.88,
// so the centre of pixel (9, 10) lies 0.26 from it: coverage 0.84 of the phase's stroke
// colour over the body. Pixel (4, 9) is on the prompt's lower arm near its end
// (4.48, 9.92). The error badge sits at (12.48, 11.84) with R = 3.36: pixel (12, 11) is
// on the white bar (width 1.0, coverage 0.98), (13, 13) at the edge of the white dot
// (radius 0.7, coverage 0.18), (15, 11) and (15, 13) on the red disc's edge over the dark
// ring at opacity 0.9, and (9, 10) also takes the ring over the stroke.
TEST(TrayIcon, PromptAndBadgeWorkedOutByHand) {
    struct Case {
        TrayPhase phase;
        int x, y;
        Pixel expected;
    };
    // For Ready at (9, 10) the body is empty, so the coverage becomes the alpha: 0.84 × 255 = 214.
    // For Recording the stroke is white over an opaque body, so the colours mix instead: red is
    // 0.84 × 255 + 0.16 × 227 = 250.5, hence 251. Ready at (15, 13) is clear because its centre
    // lies 2.90 from the centre of the rounded corner, (13.12, 11.84), well beyond the radius of
    // 1.92.
    const Case cases[] = {
        {TrayPhase::Ready, 9, 10, {214, 235, 237, 242}}, {TrayPhase::Recording, 9, 10, {255, 251, 222, 222}},
        {TrayPhase::Working, 9, 10, {255, 73, 53, 12}},  {TrayPhase::Error, 9, 10, {253, 150, 48, 53}},
        {TrayPhase::Ready, 4, 9, {203, 235, 237, 242}},  {TrayPhase::Recording, 4, 9, {255, 249, 212, 213}},
        {TrayPhase::Working, 4, 9, {255, 83, 60, 13}},   {TrayPhase::Error, 12, 11, {255, 254, 251, 251}},
        {TrayPhase::Error, 13, 13, {255, 230, 88, 92}},  {TrayPhase::Error, 15, 11, {251, 191, 47, 52}},
        {TrayPhase::Error, 15, 13, {240, 112, 37, 42}},  {TrayPhase::Ready, 15, 13, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pixel(draw_tray_icon(16, c.phase), 16, c.x, c.y), c.expected)
            << static_cast<int>(c.phase) << " at (" << c.x << ", " << c.y << ")";
    }
}

TEST(TrayIcon, BitmapsHandedToWindows) {
    // The mask has one bit for each pixel and its rows are padded to whole 16-bit words: 20 pixels
    // need 3 bytes and take 4.
    const std::pair<int, std::size_t> rows[] = {{16, 2}, {20, 4}, {32, 4}, {64, 8}};
    for (const auto& [n, row_bytes] : rows) {
        FakeHost host;
        host.fake->set_small_icon_size(n);
        auto tray = create_tray(host.once, host.app);
        ASSERT_TRUE(tray);
        ASSERT_TRUE(host.fake->sync());
        auto icon = host.fake->created_icons().at(0);
        EXPECT_EQ(icon.mask.size(), row_bytes * static_cast<std::size_t>(n)) << n;
        // Ready: the corner and the inside of the outline are see-through.
        EXPECT_EQ(icon.mask[0] & 0x80, 0x80) << n;
        // The byte that holds the middle pixel. At n = 20 that is row 10, byte 10 / 8 = 1, so
        // index 10 × 4 + 1 = 41, and the bit is 0x80 >> 2 = 0x20.
        std::size_t centre =
            static_cast<std::size_t>(n / 2) * row_bytes + static_cast<std::size_t>(n / 2 / 8);
        EXPECT_EQ(icon.mask[centre] & (0x80 >> (n / 2 % 8)), 0x80 >> (n / 2 % 8)) << n;
    }

    FakeHost host;
    auto tray = create_tray(host.once, host.app);
    ASSERT_TRUE(tray);
    tray->set_tray_phase(TrayPhase::Recording);
    ASSERT_TRUE(host.fake->sync());
    // Entry 0 is the Ready icon from the start, entry 1 the one drawn for Recording.
    auto icon = host.fake->created_icons().at(1);
    const std::size_t i = (8 * 16 + 8) * 4;
    // The colour bitmap is in the order blue, green, red, alpha, the reverse of what
    // draw_tray_icon returns: its 255, 227, 46, 51 arrives as 51, 46, 227, 255.
    EXPECT_EQ((std::vector<std::uint8_t>(icon.color.begin() + i, icon.color.begin() + i + 4)),
              (std::vector<std::uint8_t>{51, 46, 227, 255}));
    // Pixel 15 of this row has an alpha of just 10 and still counts as drawn, so a faint edge
    // pixel is not masked out.
    EXPECT_EQ(icon.mask[8 * 2 + 1], 0);  // row 8, pixels 8 to 15: all drawn
    EXPECT_EQ(icon.mask[0] & 0x80, 0x80);
}

TEST(TrayIcon, PackingOfChannels) {
    const Rgba canvas[] = {
        {0.5f, 1.5f, -0.2f, 1.0f}, {0.0f, 1.0f, 0.998f, 0.002f}, {0.25f, 0.75f, 1.0001f, 0.5f}};
    // The floats come in as red, green, blue, alpha and leave as bytes with alpha first. Values
    // are clamped to 0 to 1, then rounded rather than cut: 1.5 gives 255, -0.2 gives 0, 0.5 × 255
    // = 127.5 gives 128, and 0.002 × 255 = 0.51 gives 1.
    EXPECT_EQ(pack_rgba8(canvas),
              (std::vector<std::uint8_t>{255, 128, 255, 0, 1, 0, 255, 254, 128, 64, 191, 255}));
}

// Every size the tray asks for keeps the picture: see-through corners; the body's centre
// empty inside the outline (ready, error) or filled with the phase's colour (recording,
// working); and the error badge's red disc, which no other phase has.
TEST(TrayIcon, EverySizeKeepsThePicture) {
    const Pixel clear{0, 0, 0, 0};
    for (int n : {16, 20, 32, 64}) {
        for (TrayPhase phase : all_phases) {
            SCOPED_TRACE(::testing::Message() << "size " << n << ", phase " << static_cast<int>(phase));
            auto argb = draw_tray_icon(n, phase);
            ASSERT_EQ(argb.size(), static_cast<std::size_t>(n * n * 4));
            EXPECT_EQ(pixel(argb, n, 0, 0), clear);
            EXPECT_EQ(pixel(argb, n, n - 1, 0), clear);
            EXPECT_EQ(pixel(argb, n, 0, n - 1), clear);
            const Pixel centre = pixel(argb, n, n / 2, n / 2);
            switch (phase) {
                case TrayPhase::Ready:
                case TrayPhase::Error:
                    EXPECT_EQ(centre, clear);
                    break;
                case TrayPhase::Recording:
                    EXPECT_EQ(centre, (Pixel{255, 227, 46, 51}));
                    break;
                case TrayPhase::Working:
                    EXPECT_EQ(centre, (Pixel{255, 245, 184, 46}));
                    break;
            }
            // On the badge's disc, left of its bar: 0.675 n across, 0.74 n down.
            const Pixel disc = pixel(argb, n, n * 675 / 1000, n * 74 / 100);
            if (phase == TrayPhase::Error) {
                EXPECT_EQ(disc, (Pixel{255, 224, 51, 56}));
            } else {
                EXPECT_NE(disc, (Pixel{255, 224, 51, 56}));
            }
        }
    }
}

#ifdef QV_TRAY_PNG_DIR
// The pictures written as PNG files for a look by eye hold the icon's own pixels.
TEST(TrayIcon, WrittenAsPngForAReviewer) {
    std::filesystem::path dir = QV_TRAY_PNG_DIR;
    std::filesystem::create_directories(dir);
    // Indexed by the phase's numeric value, so the names must stand in the order of the enum.
    const char* names[] = {"ready", "recording", "working", "error"};
    for (TrayPhase phase : all_phases) {
        for (int n : {16, 20, 32, 64}) {
            auto argb = draw_tray_icon(n, phase);
            std::vector<std::uint8_t> rgba(argb.size());
            // Moves alpha from the front to the back of each pixel, since stb_image_write takes
            // four-channel data as red, green, blue, alpha.
            for (std::size_t i = 0; i < argb.size(); i += 4) {
                rgba[i] = argb[i + 1];
                rgba[i + 1] = argb[i + 2];
                rgba[i + 2] = argb[i + 3];
                rgba[i + 3] = argb[i];
            }
            auto file =
                dir / (std::string(names[static_cast<int>(phase)]) + "-" + std::to_string(n) + ".png");
            ASSERT_NE(stbi_write_png(file.string().c_str(), n, n, 4, rgba.data(), n * 4), 0) << file;
            int width = 0, height = 0, channels = 0;
            // Asks for four channels whatever the file holds, so the pointer arithmetic below
            // fits, and frees the pixels through stb's own function even when an assertion leaves
            // the test early.
            std::unique_ptr<stbi_uc, void (*)(void*)> read(
                stbi_load(file.string().c_str(), &width, &height, &channels, 4), stbi_image_free);
            ASSERT_NE(read, nullptr) << file;
            ASSERT_EQ(width, n) << file;
            ASSERT_EQ(height, n) << file;
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) {
                    const stbi_uc* p = read.get() + (static_cast<std::size_t>(y) * n + x) * 4;
                    // PNG is lossless, so the pixels must match exactly once alpha is put back in
                    // front. The assertion stops at the first difference instead of reporting one
                    // for each pixel.
                    ASSERT_EQ((Pixel{p[3], p[0], p[1], p[2]}), pixel(argb, n, x, y))
                        << file << " (" << x << ", " << y << ")";
                }
            }
        }
    }
}
#endif

}  // namespace
