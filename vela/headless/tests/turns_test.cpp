// Tests of the UI thread's turns: what opens one, what does not, the count that another
// thread reads, and the observers of each turn's end.

#include "vela/app.h"
#include "vela/channel.h"
#include "vela/testing/test_app.h"
#include "vela/turns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace vela;
using namespace std::chrono_literals;

namespace {

struct Tally {
    int value = 0;
};

std::string parity(std::uint64_t count) {
    return TurnCount::in_turn(count) ? "odd" : "even";
}

}  // namespace

TEST(Turns, AnUpdateIsOneTurnWhoseEndIsHeardAfterItsEffects) {
    TestApp t;
    TurnCount count = turn_count(t.app());
    std::vector<std::string> log;
    Subscription ends = on_turn_end(t.app(), [&](App&) { log.push_back("end " + parity(count.now())); });
    auto counter = t->new_entity(Tally{});
    Subscription seen = t->observe(counter, [&](Entity<Tally>, App&) { log.push_back("observer"); });
    log.clear();
    const std::uint64_t start = count.now();
    EXPECT_FALSE(TurnCount::in_turn(start));
    std::uint64_t inside = 0;
    std::uint64_t nested = 0;
    t.update([&](App& cx) {
        inside = count.now();
        // An update inside the turn is part of it.
        counter.update(cx, [&](Tally& c, Context<Tally>& ccx) {
            nested = count.now();
            c.value = 1;
            ccx.notify();
        });
        log.push_back("work " + parity(count.now()));
    });
    EXPECT_EQ(inside, start + 1);
    EXPECT_EQ(nested, inside);
    EXPECT_EQ(count.now(), start + 2);
    EXPECT_EQ(log, (std::vector<std::string>{"work odd", "observer", "end even"}));

    // Dropped, the observer hears of no more ends.
    ends.reset();
    log.clear();
    t.update([&](App&) { log.push_back("work " + parity(count.now())); });
    EXPECT_EQ(log, (std::vector<std::string>{"work odd"}));
    EXPECT_EQ(count.now(), start + 4);
}

TEST(Turns, TaskStepsAndEffectsAppliedOutsideAnUpdateAreTurnsOfTheirOwn) {
    TestApp t;
    TurnCount count = turn_count(t.app());
    std::vector<std::uint64_t> ends;
    Subscription observed = on_turn_end(t.app(), [&](App&) { ends.push_back(count.now()); });

    // A task woken from another thread runs its step in a turn.
    auto [tx, rx] = channel<int>();
    std::vector<std::uint64_t> steps;
    t->spawn([&steps, &count, rx = std::move(rx)](App&) mutable -> Async<void> {
         while (auto got = co_await rx.recv())
             steps.push_back(count.now());
     }).detach();
    t.run_until_idle();
    const std::uint64_t before = count.now();
    std::thread([tx] { (void)tx.send(1); }).join();
    t.run_until_idle();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_TRUE(TurnCount::in_turn(steps[0]));
    EXPECT_GT(steps[0], before);
    EXPECT_FALSE(TurnCount::in_turn(count.now()));

    // Deferred work asked for outside any update runs at once, in a turn.
    ends.clear();
    std::uint64_t deferred = 0;
    const std::uint64_t outside = count.now();
    t->defer([&](App&) { deferred = count.now(); });
    EXPECT_EQ(deferred, outside + 1);
    EXPECT_EQ(ends, (std::vector<std::uint64_t>{outside + 2}));
}

TEST(Turns, TheCountIsReadFromAnotherThreadAndOutlivesTheApp) {
    TurnCount kept;
    EXPECT_EQ(kept.now(), 0u);
    std::uint64_t last = 0;
    {
        TestApp t;
        kept = turn_count(t.app());
        t.update([](App&) {});
        last = kept.now();
        std::uint64_t read = 0;
        std::thread([&] { read = kept.now(); }).join();
        EXPECT_EQ(read, last);
        EXPECT_FALSE(TurnCount::in_turn(last));
    }
    EXPECT_GE(kept.now(), last);
    EXPECT_FALSE(TurnCount::in_turn(kept.now()));
}
