// The engine's CPU threads when none are asked for: no more than the processors this
// process may run on, since whisper.cpp's threads spin while they wait for each other.

#include "qv-stt/service.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <optional>

TEST(CpuThreads, NoMoreThanTheProcessorsThisProcessMayRunOn) {
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &before))
        ++first;
    ASSERT_LT(first, CPU_SETSIZE);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);

    const std::int32_t chosen = qv::stt::thread_count(std::nullopt);
    const std::int32_t chosen_for_zero = qv::stt::thread_count(0u);
    const std::int32_t asked = qv::stt::thread_count(3u);
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);

    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(chosen_for_zero, 1);
    EXPECT_EQ(asked, 3) << "a count asked for is kept";
}
