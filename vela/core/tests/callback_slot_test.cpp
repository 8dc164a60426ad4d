// Tests of the callback slot: empty slots, the running callback out of its slot, and
// callbacks stored or replaced meanwhile.

#include "vela/backend/callback_slot.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace vela;

TEST(CallbackSlot, AnEmptySlotAnswersNothing) {
    CallbackSlot<void()> plain;
    EXPECT_FALSE(plain.invoke());
    CallbackSlot<bool()> quit;
    // With a return type the answer is an optional, which keeps "no callback" apart from a
    // callback that returned false.
    EXPECT_EQ(quit.invoke(), std::nullopt);
    quit.set([] { return false; });
    EXPECT_EQ(quit.invoke(), std::optional<bool>(false));
}

TEST(CallbackSlot, TheRunningCallbackIsOutOfItsSlotAndComesBack) {
    CallbackSlot<int(int)> slot;
    std::optional<int> nested;
    slot.set([&](int x) {
        nested = slot.invoke(x);  // a callback that reaches its own slot finds it empty
        return x * 2;
    });
    EXPECT_EQ(slot.invoke(4), std::optional<int>(8));
    EXPECT_EQ(nested, std::nullopt);
    EXPECT_TRUE(slot.is_set());
}

TEST(CallbackSlot, ACallbackStoredWhileTheSlotsCallbackRunsIsDropped) {
    CallbackSlot<void()> slot;
    int first = 0, second = 0;
    auto second_state = std::make_shared<int>(0);
    slot.set([&] {
        ++first;
        // The inner closure's copy of the pointer raises its count to 2, so a count of 1 after the
        // call proves that closure was destroyed.
        slot.set([&, second_state] { ++second; });
    });
    EXPECT_TRUE(slot.invoke());
    EXPECT_EQ(second_state.use_count(), 1) << "the callback stored meanwhile is gone";
    // The second call reaches the original callback again, which gives first = 2 and second = 0.
    EXPECT_TRUE(slot.invoke());
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
}

TEST(CallbackSlot, SettingDropsTheReplacedCallbackWithoutCallingIt) {
    CallbackSlot<void()> slot;
    int calls = 0;
    auto state = std::make_shared<int>(0);
    // The captured state shows when this closure is destroyed, separately from whether it was
    // called.
    slot.set([&, state] { ++calls; });
    slot.set([&] { calls += 10; });
    EXPECT_EQ(state.use_count(), 1);
    EXPECT_EQ(calls, 0);
    // Taking moves the callback out to the caller and leaves the slot empty. Only the second
    // closure is left to run, so calls goes from 0 to 10.
    auto taken = slot.take();
    EXPECT_FALSE(slot.is_set());
    taken();
    EXPECT_EQ(calls, 10);
}
