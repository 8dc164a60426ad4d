// The poisoning lock: an exception through a holder poisons it for every later
// holder, while a holder taken during another exception's unwinding does not.

#include "qv-base/poison_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

using qv::base::PoisonMutex;

TEST(PoisonMutex, AnExceptionThroughAHolderPoisonsTheLockForEveryoneAfter) {
    PoisonMutex<std::string> text("before");
    {
        auto guard = text.lock();
        EXPECT_FALSE(guard.poisoned());
        *guard = "changed";
    }
    EXPECT_FALSE(text.is_poisoned());

    EXPECT_THROW(
        {
            auto guard = text.lock();
            guard->append(" half");
            throw std::runtime_error("gone");
        },
        std::runtime_error);
    EXPECT_TRUE(text.is_poisoned());

    // The value stays reachable as the holder left it, and the lock is free again.
    std::thread other([&] {
        auto guard = text.lock();
        EXPECT_TRUE(guard.poisoned());
        EXPECT_EQ(*guard, "changed half");
    });
    other.join();
}

TEST(PoisonMutex, AHolderTakenWhileAnotherExceptionUnwindsDoesNotPoison) {
    // A destructor that runs during unwinding and uses the lock normally.
    struct Cleanup {
        PoisonMutex<int>& value;
        ~Cleanup() {
            auto guard = value.lock();
            *guard = 2;
        }
    };
    PoisonMutex<int> value(1);
    EXPECT_THROW(
        {
            Cleanup cleanup{value};
            throw std::runtime_error("elsewhere");
        },
        std::runtime_error);
    auto guard = value.lock();
    EXPECT_FALSE(guard.poisoned());
    EXPECT_EQ(*guard, 2);
}
