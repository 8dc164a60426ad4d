// The view's tasks on a test clock: a burst of output costs one drain and one repaint
// after the coalescing delay, and the blink flips every period while the view is
// painted and ends when it is not.

#include "qv-term/view_tasks.h"

#include "qv-term/view_core.h"
#include "vela/testing/test_app.h"

#include "../../tests/session_support.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::term;
using namespace std::chrono_literals;
using qv::term::testing::eventually;

// Stands in for the view's host: emitted events are kept in order so that a test can compare the
// whole sequence, while repaints are only counted.
struct CountingHost : TerminalViewHost {
    std::vector<TerminalViewEvent> events;
    int repaints = 0;
    void emit(TerminalViewEvent event) override { events.push_back(std::move(event)); }
    void repaint() override { ++repaints; }
    void focus_view() override {}
    std::optional<ClipboardItem> read_clipboard() override { return std::nullopt; }
    void write_clipboard_text(std::string) override {}
    void open_url(std::string_view) override {}
};

// Output pushed into the fake world is parsed by the session, whose waker signals the receiver;
// the task then drains the core, which reports to the host.
struct EventTask : ::testing::Test {
    EventTask() {
        WakeChannel wake = make_wake_channel();
        SessionSetup setup;
        setup.spawner = std::make_shared<FakePtySpawner>(world);
        SpawnOptions spawn;
        spawn.argv = {"prog"};
        auto started = spawn_shell(std::move(spawn), TerminalOptions{}, std::move(wake.waker), setup);
        EXPECT_TRUE(started.has_value());
        session.emplace(std::move(*started));
        core.emplace(*session, TerminalViewOptions{}, host);
        receiver = std::move(wake.receiver);
        app.run_until_idle();
    }
    ~EventTask() override {
        // The task goes first because its callback uses the core, then the core, which was built
        // on the session. Left to the members' own order, the receiver would go before the task.
        task.reset();
        core.reset();
        session.reset();
    }
    // Output, waited for until the emulator has parsed it (its status answer arrived).
    void output(const std::string& bytes) {
        // Counted before the push: counted after it, the answer might already be included and the
        // wait would fail.
        const std::size_t before = world->input().size();
        world->push_output(bytes + "\x1b[5n");
        ASSERT_TRUE(eventually([&] { return world->input().size() > before; }));
    }

    vela::TestApp app;
    std::shared_ptr<FakePtyWorld> world = std::make_shared<FakePtyWorld>();
    CountingHost host;
    std::optional<TerminalSession> session;
    std::optional<TerminalViewCore> core;
    std::optional<vela::Task<void>> task;
    qv::base::Receiver<WakeSignal> receiver;

    void start() {
        task.emplace(spawn_terminal_events(app.app(), receiver, [this] {
            ++drains;
            core->drain_events();
            return true;
        }));
        app.run_until_idle();
    }
    int drains = 0;
};

TEST_F(EventTask, ABurstBeforeTheTimerFiresCostsOneDrainAndOneRepaint) {
    start();
    std::string seq;
    for (int i = 1; i <= 10000; ++i)
        seq += std::to_string(i) + "\r\n";
    output(seq);
    output("\x1b]2;title\x07");
    // An empty title arrives as a TitleChanged without a value. Both title events survive,
    // although the repaints merge into one.
    output("\x1b]2;\x07");
    app.run_until_idle();
    EXPECT_EQ(drains, 0) << "the drain waits for the 4 ms";
    app.advance(3ms);
    EXPECT_EQ(drains, 0);
    app.advance(1ms);
    EXPECT_EQ(drains, 1);
    EXPECT_EQ(host.repaints, 1);
    namespace ev = terminal_view_event;
    EXPECT_EQ(host.events,
              (std::vector<TerminalViewEvent>{ev::TitleChanged{"title"}, ev::TitleChanged{std::nullopt}}));
    // Nothing new: nothing more.
    app.advance(100ms);
    EXPECT_EQ(drains, 1);
    // The next burst wakes the task again.
    output("more\r\n");
    app.run_until_idle();
    app.advance(4ms);
    EXPECT_EQ(drains, 2);
}

TEST(BlinkTask, FlipsWhilePaintedAndEndsWhenNot) {
    vela::TestApp app;
    std::uint64_t paint_count = 0;
    int steps = 0;
    bool visible = true;
    // Empty rather than 0, since 0 would equal the first paint count and end the task at its first
    // step.
    std::optional<std::uint64_t> seen;
    auto task = spawn_cursor_blink(app.app(), [&] {
        ++steps;
        // The first step compares nothing with 0 and turns `visible` off, the second compares 0
        // with 1 and turns it on, the third compares 1 with 1 and ends without flipping.
        if (seen == paint_count) return false;
        seen = paint_count;
        visible = !visible;
        return true;
    });
    app.run_until_idle();
    app.advance(529ms);
    EXPECT_EQ(steps, 0);
    app.advance(1ms);
    EXPECT_EQ(steps, 1);
    EXPECT_FALSE(visible);
    ++paint_count;
    app.advance(530ms);
    EXPECT_TRUE(visible);
    app.advance(530ms);  // not painted since: the task ends
    EXPECT_EQ(steps, 3);
    EXPECT_TRUE(task.is_ready());
    // Two seconds would hold three more periods of 530 ms, so an unchanged count shows that the
    // blink has stopped.
    app.advance(2s);
    EXPECT_EQ(steps, 3);
}

}  // namespace
