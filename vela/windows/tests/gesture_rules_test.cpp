// Tests of touchpad gestures turned into scroll and pinch events.

#include "vela/windows/gesture_rules.h"

#include <gtest/gtest.h>

using namespace vela;

namespace {

// A tracker with the pointer at a fixed place; counts how often the pointer was read.
struct Fixture {
    // Remembers the last transform and the current gesture between calls, so each test, or each
    // case in a table, needs a new Fixture.
    GestureTracker tracker;
    std::vector<PlatformInput> events;
    GesturePointer at{{12, 34}, {.shift = true}};
    // Raised inside the pointer callbacks, so it stays 0 as long as the tracker has nothing to
    // report.
    int reads = 0;

    void update(float scale, float x, float y, float window_scale = 1) {
        // The comma in the callback first counts the read and then returns the fixed pointer.
        tracker.content_updated(
            scale, x, y, window_scale, [&] { return ++reads, at; }, events);
    }
    // Takes the current status first and the previous one second. The result is true when the
    // content has to be put back to the identity transform.
    bool status(ViewportStatus current, ViewportStatus previous) {
        return tracker.status_changed(
            current, previous, [&] { return ++reads, at; }, events);
    }
    // Leaves the list empty, so each call gives only the events since the one before.
    std::vector<PlatformInput> take() { return std::exchange(events, {}); }
};

// std::get throws when the event is of another kind, which fails the test instead of reading a
// wrong type.
const ScrollWheelEvent& as_scroll(const PlatformInput& input) {
    return std::get<ScrollWheelEvent>(input);
}
const PinchEvent& as_pinch(const PlatformInput& input) {
    return std::get<PinchEvent>(input);
}

}  // namespace

// The allowed difference grows with the values: 0.005 is no change at 1000, while 0.0001 is one at
// 1. Around 0 a relative limit alone would allow nothing, yet a tiny difference still counts as
// equal.
TEST(GestureValues, EqualWithinTheRelativeTolerance) {
    struct Case {
        float a, b;
        bool equal;
    };
    for (auto c : std::vector<Case>{{1.0f, 1.0f, true},
                                    {1.0f, 1.000001f, true},
                                    {1.0f, 1.0001f, false},
                                    {1000.0f, 1000.005f, true},
                                    {1000.0f, 1000.02f, false},
                                    {0.0f, 0.00000000001f, true},
                                    {0.0f, 0.001f, false},
                                    {-5.0f, 5.0f, false}})
        EXPECT_EQ(gesture_values_equal(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST(GestureTracker, AScrollStartsMovesAndEndsWhenTheViewportIsReady) {
    Fixture f;
    // The viewport reports totals since the identity transform and events carry the step between
    // two of them. Going from -10 to -25 gives -15, and x from 0 to 4 gives 4 with no change in y.
    f.update(1, 0, -10);
    f.update(1, 0, -25);
    f.update(1, 4, -25);
    auto events = f.take();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(as_scroll(events[0]).touch_phase, TouchPhase::started);
    EXPECT_EQ(as_scroll(events[0]).delta.unit, ScrollDelta::Unit::pixels);
    EXPECT_EQ(as_scroll(events[0]).delta.amount, (Point<float>{0, -10}));
    EXPECT_EQ(as_scroll(events[0]).position, (Point<float>{12, 34}));
    EXPECT_TRUE(as_scroll(events[0]).modifiers.shift);
    EXPECT_EQ(as_scroll(events[1]).touch_phase, TouchPhase::moved);
    EXPECT_EQ(as_scroll(events[1]).delta.amount, (Point<float>{0, -15}));
    EXPECT_EQ(as_scroll(events[2]).delta.amount, (Point<float>{4, 0}));

    // Inertia runs on; then the manipulation is over and the content goes back.
    EXPECT_FALSE(f.status(ViewportStatus::inertia, ViewportStatus::running));
    EXPECT_TRUE(f.take().empty());
    EXPECT_TRUE(f.status(ViewportStatus::ready, ViewportStatus::inertia));
    events = f.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(as_scroll(events[0]).touch_phase, TouchPhase::ended);
    EXPECT_EQ(as_scroll(events[0]).delta.amount, (Point<float>{0, 0}));
    EXPECT_EQ(f.tracker.gesture(), GestureTracker::Gesture::none);

    // The next gesture starts again from the identity transform.
    f.update(1, 0, -3);
    events = f.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(as_scroll(events[0]).touch_phase, TouchPhase::started);
    EXPECT_EQ(as_scroll(events[0]).delta.amount, (Point<float>{0, -3}));
}

TEST(GestureTracker, APinchStartsAtZeroThenReportsTheRelativeChange) {
    Fixture f;
    // A changed scale makes the gesture a pinch. The start event carries no change, so the first
    // step follows at once as a second event.
    f.update(1.1f, 0, 0);
    auto events = f.take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(as_pinch(events[0]).phase, TouchPhase::started);
    EXPECT_EQ(as_pinch(events[0]).delta, 0);
    EXPECT_EQ(as_pinch(events[1]).phase, TouchPhase::moved);
    EXPECT_NEAR(as_pinch(events[1]).delta, 0.1, 1e-6);
    EXPECT_EQ(as_pinch(events[1]).position, (Point<float>{12, 34}));

    // The step is the ratio to the last scale less one: 1.21 / 1.1 - 1 is 0.1.
    f.update(1.21f, 0, 0);
    events = f.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(as_pinch(events[0]).delta, 0.1, 1e-5);

    // Back at scale 1 with a translation: still a pinch step, never a scroll.
    f.update(1, 5, 5);
    events = f.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(as_pinch(events[0]).phase, TouchPhase::moved);
    EXPECT_NEAR(as_pinch(events[0]).delta, 1 / 1.21 - 1, 1e-5);

    EXPECT_TRUE(f.status(ViewportStatus::ready, ViewportStatus::running));
    events = f.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(as_pinch(events[0]).phase, TouchPhase::ended);
    EXPECT_EQ(as_pinch(events[0]).delta, 0);
}

TEST(GestureTracker, APinchEndedAtAScaleLeavesTheNextOneStartingFromOne) {
    Fixture f;
    f.update(1.5f, 0, 0);
    EXPECT_TRUE(f.status(ViewportStatus::ready, ViewportStatus::running));
    f.take();
    // The content went back to scale 1: the next pinch measures from there.
    f.update(1.1f, 0, 0);
    auto events = f.take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(as_pinch(events[0]).phase, TouchPhase::started);
    EXPECT_NEAR(as_pinch(events[1]).delta, 0.1, 1e-6);
}

TEST(GestureTracker, AScrollTurningIntoAPinchEndsTheScrollFirst) {
    Fixture f;
    f.update(1, 0, 8);
    f.take();
    // The scroll must be closed before the pinch opens, so that a receiver never sees two gestures
    // at once. The translation has not changed, and the step is 1.5 / 1 - 1.
    f.update(1.5f, 0, 8);
    auto events = f.take();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(as_scroll(events[0]).touch_phase, TouchPhase::ended);
    EXPECT_EQ(as_scroll(events[0]).delta.amount, (Point<float>{0, 0}));
    EXPECT_EQ(as_pinch(events[1]).phase, TouchPhase::started);
    EXPECT_EQ(as_pinch(events[2]).phase, TouchPhase::moved);
    EXPECT_NEAR(as_pinch(events[2]).delta, 0.5, 1e-6);
}

TEST(GestureTracker, DevicePixelsAreDividedByTheWindowScale) {
    Fixture f;
    // 20 / 2 is 10 and -40 / 2 is -20.
    f.update(1, 20, -40, 2);
    auto events = f.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(as_scroll(events[0]).delta.amount, (Point<float>{10, -20}));
}

TEST(GestureTracker, ChangesWithinTheToleranceOrAZeroScaleReportNothing) {
    Fixture f;
    f.update(1.000001f, 0, 0);
    // A scale of 0 must not be remembered, since the next pinch step would divide by it; the whole
    // update is dropped, including its translation.
    f.update(0, 50, 50);
    EXPECT_TRUE(f.take().empty());
    EXPECT_EQ(f.reads, 0);
    EXPECT_EQ(f.tracker.gesture(), GestureTracker::Gesture::none);
    // Nothing moved, so a ready viewport needs no zooming back and ends nothing.
    EXPECT_FALSE(f.status(ViewportStatus::ready, ViewportStatus::running));
    EXPECT_TRUE(f.take().empty());

    // The tolerance is relative: far from zero a small step is no change.
    f.update(1, 0, 100);
    EXPECT_EQ(f.take().size(), 1u);
    // A step of 0.0005 at 100 is a relative change of 0.000005 and is dropped; the 0.01 below is
    // twenty times larger and is reported.
    f.update(1, 0, 100.0005f);
    EXPECT_TRUE(f.take().empty());
    f.update(1, 0, 100.01f);
    EXPECT_EQ(f.take().size(), 1u);
}

TEST(GestureTracker, StatusChanges) {
    struct Case {
        ViewportStatus previous, current;
        bool ends;
    };
    // Running after inertia means a new contact, so the old gesture ends. Ready after ready ends
    // nothing even with a scroll open, because only a change of status counts.
    for (auto c : std::vector<Case>{{ViewportStatus::running, ViewportStatus::running, false},
                                    {ViewportStatus::inertia, ViewportStatus::running, true},
                                    {ViewportStatus::running, ViewportStatus::inertia, false},
                                    {ViewportStatus::enabled, ViewportStatus::running, false},
                                    {ViewportStatus::running, ViewportStatus::ready, true},
                                    {ViewportStatus::ready, ViewportStatus::ready, false}}) {
        Fixture f;
        // Opens a scroll first; without an open gesture no status change could send an end event.
        f.update(1, 0, 6);
        f.take();
        f.status(c.current, c.previous);
        auto events = f.take();
        ASSERT_EQ(events.size(), c.ends ? 1u : 0u) << int(c.previous) << " -> " << int(c.current);
        if (c.ends) {
            EXPECT_EQ(as_scroll(events[0]).touch_phase, TouchPhase::ended);
        }
    }
}

TEST(GestureTracker, ANewContactDuringInertiaStartsANewScroll) {
    Fixture f;
    f.update(1, 0, 10);
    f.status(ViewportStatus::inertia, ViewportStatus::running);
    // This ends the first scroll but, unlike ready, leaves the content where it is.
    f.status(ViewportStatus::running, ViewportStatus::inertia);
    f.take();
    // The transform is not reset: the new scroll reports from where the old one was.
    f.update(1, 0, 14);
    auto events = f.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(as_scroll(events[0]).touch_phase, TouchPhase::started);
    // 14 less the remembered 10 is 4; after a reset it would have been 14.
    EXPECT_EQ(as_scroll(events[0]).delta.amount, (Point<float>{0, 4}));
}
