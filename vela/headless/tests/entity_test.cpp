// Tests of entities: updates, weak handles, release hooks, observations and events.

#include "vela/app.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vela;

namespace {

// State for most of these tests, and the value of a global in one. Its name is part of the message
// the death test expects, so renaming it means changing that text too.
struct Counter {
    int value = 0;
};

// One of two event types sent by the same emitter, so that a test can end the subscription to this
// one and see the one to Renamed go on.
struct Changed {
    int to = 0;
};

struct Renamed {
    std::string name;
};

// Keeps a log of what reached it, and counts its own end.
struct Listener {
    // Borrowed: the test body owns the vector, and the callbacks add to it through this pointer.
    std::vector<std::string>* log;
    // Kept in the state so that it goes when the entity is released, which is what ends the
    // observation or subscription.
    Subscription subscription{};
};

}  // namespace

TEST(Entity, UpdatesChangeTheStateAndAnswerWhatTheyReturn) {
    TestApp t;
    auto counter = t->new_entity(Counter{1});
    // The callback's result comes back by value: 1 + 2 gives 3, both in the answer and in the
    // stored state.
    int answer = counter.update(t.app(), [](Counter& c, Context<Counter>&) { return c.value += 2; });
    EXPECT_EQ(answer, 3);
    EXPECT_EQ(counter.read(t.app()).value, 3);

    // Another entity may be updated inside an update.
    auto other = t->new_entity(Counter{10});
    // The inner update goes through cx, the context of the update under way. counter stands at 3,
    // so other ends at 10 + 3 = 13. This works because they are two entities; nesting an entity in
    // its own update ends the program.
    counter.update(t.app(), [&](Counter& c, Context<Counter>& cx) {
        other.update(cx, [&](Counter& o, Context<Counter>&) { o.value += c.value; });
    });
    EXPECT_EQ(other.read(t.app()).value, 13);
}

TEST(Entity, AnEntityIsMadeWithAContextThatNamesIt) {
    TestApp t;
    EntityId seen{};
    // The id exists before the state does: the callback reads it from cx, and what it returns then
    // becomes the state.
    auto made = t->new_entity<Counter>([&](Context<Counter>& cx) {
        seen = cx.entity_id();
        return Counter{7};
    });
    EXPECT_EQ(seen, made.id());
    EXPECT_NE(made.id(), t->new_entity(Counter{}).id());
}

TEST(Entity, AnUpdateThroughAWeakHandleOfAReleasedEntityFails) {
    TestApp t;
    auto counter = t->new_entity(Counter{});
    auto weak = counter.downgrade();
    // An update through a weak handle gives a result that has to be checked, since the entity may
    // be gone. Here counter still holds it, so the callback runs and answers 1.
    auto kept = weak.update(t.app(), [](Counter& c, Context<Counter>&) { return ++c.value; });
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, 1);
    { auto last = std::move(counter); }
    // The block above moved the last strong handle into a local and destroyed it. Dropped on this
    // thread, the entity counts as released at once, with no run_until_idle between.
    EXPECT_TRUE(weak.is_released());
    EXPECT_FALSE(weak.upgrade());
    auto gone = weak.update(t.app(), [](Counter& c, Context<Counter>&) { return ++c.value; });
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().to_string(), "the entity was released");
    // A callback that returns nothing still yields a result, so the failure can be seen here too.
    auto gone_void = weak.update(t.app(), [](Counter&, Context<Counter>&) {});
    EXPECT_EQ(gone_void.error().to_string(), "the entity was released");
}

TEST(Entity, ReleaseHooksRunOnceOnTheUiThreadAndTheStateGoesAfterThem) {
    TestApp t;
    std::vector<std::string> log;
    std::thread::id hook_thread;
    auto counter = t->new_entity<Counter>([&](Context<Counter>& cx) {
        // The hook is set before the state exists and is handed the state at release, so it logs
        // the 4 returned below.
        cx.on_release([&](Counter& c, App&) {
            hook_thread = std::this_thread::get_id();
            log.push_back("released at " + std::to_string(c.value));
        });
        return Counter{4};
    });
    auto copy = counter;
    // The handle moves into the thread's closure and then into a local that dies there, so the
    // drop happens on that thread. join makes sure it is over before the next line. copy still
    // keeps the entity alive.
    std::thread([c = std::move(counter)]() mutable { auto gone = std::move(c); }).join();
    t.run_until_idle();
    EXPECT_TRUE(log.empty()) << "a strong handle is left";
    // Now the last strong handle goes. The log has to stay empty until run_until_idle gives the UI
    // thread its turn.
    std::thread([c = std::move(copy)]() mutable { auto gone = std::move(c); }).join();
    EXPECT_TRUE(log.empty()) << "released on the UI thread's next turn, not on the dropping thread";
    t.run_until_idle();
    EXPECT_EQ(log, std::vector<std::string>{"released at 4"});
    // The test's own thread acts as the UI thread, so the hook must have run here and on neither
    // helper thread.
    EXPECT_EQ(hook_thread, std::this_thread::get_id());
}

TEST(Entity, ObservationsFollowNotificationsAndEndWhenEitherSideGoes) {
    TestApp t;
    std::vector<std::string> log;
    auto watched = t->new_entity(Counter{});
    auto watcher = t->new_entity<Listener>([&](Context<Listener>& cx) {
        Listener l{&log};
        // The callback is given the listener and the watched entity as arguments, so it captures
        // no handle to either.
        l.subscription = cx.observe(watched, [](Listener& self, Entity<Counter> c, Context<Listener>& cx) {
            self.log->push_back("saw " + std::to_string(c.read(cx).value));
        });
        return l;
    });
    watched.update(t.app(), [&](Counter& c, Context<Counter>& cx) {
        c.value = 1;
        cx.notify();
        cx.notify();
        EXPECT_TRUE(log.empty()) << "observers run after the update, not inside it";
    });
    EXPECT_EQ(log, std::vector<std::string>{"saw 1"})
        << "two notifications in one update reach observers once";

    // An app-level observation alongside, ended by its handle.
    auto app_level = t->observe(watched, [&](Entity<Counter>, App&) { log.push_back("app saw"); });
    watched.update(t.app(), [](Counter& c, Context<Counter>& cx) {
        c.value = 2;
        cx.notify();
    });
    // One notification reaches both observers, in the order they were registered.
    EXPECT_EQ(log, (std::vector<std::string>{"saw 1", "saw 2", "app saw"}));
    app_level.reset();
    { auto gone = std::move(watcher); }
    t.run_until_idle();
    watched.update(t.app(), [](Counter&, Context<Counter>& cx) { cx.notify(); });
    EXPECT_EQ(log.size(), 3u) << "the observer is gone, and the dropped subscription ended";

    // The observed side going ends a detached observation too.
    int calls = 0;
    auto other = t->new_entity(Counter{});
    // Without detach the returned subscription would be dropped at the end of this statement and
    // end the observation before the release could be tested.
    t->observe(other, [&](Entity<Counter>, App&) { ++calls; }).detach();
    auto weak_other = other.downgrade();
    { auto gone = std::move(other); }
    t.run_until_idle();
    EXPECT_TRUE(weak_other.is_released());
    // A release is not a notification, so the observer hears nothing of it.
    EXPECT_EQ(calls, 0);
}

TEST(Entity, AnObserverMayEndItselfOrAnotherWhileTheNotificationIsDelivered) {
    TestApp t;
    auto watched = t->new_entity(Counter{});
    std::vector<std::string> log;
    // Declared ahead of the callbacks because the first callback captures second, which is
    // assigned only after it.
    Subscription first, second, third;
    first = t->observe(watched, [&](Entity<Counter>, App&) {
        log.push_back("first");
        second.reset();
        first.reset();
    });
    second = t->observe(watched, [&](Entity<Counter>, App&) { log.push_back("second"); });
    third = t->observe(watched, [&](Entity<Counter>, App& cx) {
        log.push_back("third");
        // A new observer hears the next notification, not this one.
        cx.observe(watched, [&](Entity<Counter>, App&) { log.push_back("late"); }).detach();
    });
    auto notify = [&] { watched.update(t.app(), [](Counter&, Context<Counter>& cx) { cx.notify(); }); };
    notify();
    // second had not had its turn when first reset it, so it is skipped even in the delivery
    // already under way.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "third"}));
    // third runs, then the observer it added last time. This run adds one more, which would be
    // heard only from a third notification on, so "late" appears once.
    notify();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "third", "third", "late"}));
}

TEST(Entity, TypedEventsReachSubscribersOfTheirTypeUntilTheSubscriptionIsDropped) {
    TestApp t;
    std::vector<std::string> log;
    auto emitter = t->new_entity(Counter{});
    auto changed = t->subscribe<Changed>(emitter, [&](Entity<Counter>, const Changed& e, App&) {
        log.push_back("changed to " + std::to_string(e.to));
    });
    auto renamed = t->subscribe<Renamed>(
        emitter, [&](Entity<Counter>, const Renamed& e, App&) { log.push_back("renamed " + e.name); });
    emitter.update(t.app(), [](Counter&, Context<Counter>& cx) {
        cx.emit(Changed{5});
        cx.emit(Renamed{"north"});
    });
    EXPECT_EQ(log, (std::vector<std::string>{"changed to 5", "renamed north"}));
    // Ends the subscription to Changed alone; the one to Renamed on the same emitter must still
    // hear "south".
    changed.reset();
    emitter.update(t.app(), [](Counter&, Context<Counter>& cx) {
        cx.emit(Changed{6});
        cx.emit(Renamed{"south"});
    });
    EXPECT_EQ(log, (std::vector<std::string>{"changed to 5", "renamed north", "renamed south"}));

    // An entity's own subscription, kept in its state.
    auto listener = t->new_entity<Listener>([&](Context<Listener>& cx) {
        Listener l{&log};
        l.subscription = cx.subscribe<Changed>(
            emitter, [](Listener& self, Entity<Counter>, const Changed& e, Context<Listener>&) {
                self.log->push_back("listener got " + std::to_string(e.to));
            });
        return l;
    });
    emitter.update(t.app(), [](Counter&, Context<Counter>& cx) { cx.emit(Changed{7}); });
    EXPECT_EQ(log.back(), "listener got 7");
    { auto gone = std::move(listener); }
    t.run_until_idle();
    // Counted after the release, so a delivery to the released listener would show as growth.
    auto before = log.size();
    emitter.update(t.app(), [](Counter&, Context<Counter>& cx) { cx.emit(Changed{8}); });
    EXPECT_EQ(log.size(), before);
}

TEST(Entity, DeferredWorkRunsAfterTheCurrentUpdateNotInsideIt) {
    TestApp t;
    std::vector<std::string> log;
    auto counter = t->new_entity(Counter{});
    counter.update(t.app(), [&](Counter& c, Context<Counter>& cx) {
        // Queued before the value is set, yet it sees 9, because it gets the state as it stands
        // when it runs. The app-level work queued next runs after it.
        cx.defer([&](Counter& later, Context<Counter>&) {
            log.push_back("deferred sees " + std::to_string(later.value));
        });
        cx.app().defer([&](App&) { log.push_back("app deferred"); });
        c.value = 9;
        log.push_back("update ends");
    });
    EXPECT_EQ(log, (std::vector<std::string>{"update ends", "deferred sees 9", "app deferred"}));
    // Deferred work of an entity that goes meanwhile does not run.
    auto doomed = t->new_entity(Counter{});
    bool ran = false;
    // The outer update holds deferred work back until doomed has been moved into gone and
    // destroyed. With doomed.update alone the work would run by the time that call returned, while
    // the entity was still alive.
    t.update([&](App& cx) {
        doomed.update(cx, [&](Counter&, Context<Counter>& c) {
            c.defer([&](Counter&, Context<Counter>&) { ran = true; });
        });
        auto gone = std::move(doomed);
    });
    EXPECT_FALSE(ran);
}

TEST(Entity, GlobalsHoldOneValuePerType) {
    TestApp t;
    EXPECT_FALSE(t->has_global<Counter>());
    EXPECT_EQ(t->try_global<Counter>(), nullptr);
    t->set_global(Counter{3});
    t->set_global(std::string("theme"));
    EXPECT_EQ(t->global<Counter>().value, 3);
    t->update_global<Counter>([](Counter& c, App&) { c.value = 4; });
    EXPECT_EQ(t->global<Counter>().value, 4);
    EXPECT_EQ(t->global<std::string>(), "theme");
    // Removal hands the value out, here the updated 4, and leaves no global of this type behind.
    auto taken = t->remove_global<Counter>();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->value, 4);
    EXPECT_FALSE(t->has_global<Counter>());
}

using EntityDeathTest = ::testing::Test;

TEST(EntityDeathTest, UpdatingAnEntityInsideItsOwnUpdateEndsTheProgramNamingItsType) {
    // The threadsafe style runs the test binary anew for the child process instead of carrying on
    // from a fork, which matters when threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TestApp t;
            auto counter = t->new_entity(Counter{});
            counter.update(t.app(), [&](Counter&, Context<Counter>& cx) {
                // Same entity as the outer update, so the child process ends here; the expected
                // text is matched against what it writes to stderr.
                counter.update(cx, [](Counter&, Context<Counter>&) {});
            });
        },
        "Counter is already being updated");
}
