// The processors a process may run on, as the affinity mask of the calling thread gives
// them: a thread held to fewer processors than the machine has counts those.

#include "qv-os/machine.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

namespace {

std::vector<int> processors_in(const cpu_set_t& set) {
    std::vector<int> found;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) found.push_back(cpu);
    return found;
}

}  // namespace

TEST(UsableProcessors, FollowTheAffinityMask) {
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    const std::vector<int> allowed = processors_in(before);
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(qv::os::usable_processor_count(), allowed.size());
    EXPECT_LE(qv::os::usable_processor_count(), qv::os::logical_processor_count());

    for (std::size_t keep : {std::size_t{1}, std::size_t{2}}) {
        if (keep > allowed.size()) break;
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (std::size_t i = 0; i < keep; ++i)
            CPU_SET(allowed[i], &fewer);
        ASSERT_EQ(::sched_setaffinity(0, sizeof fewer, &fewer), 0);
        EXPECT_EQ(qv::os::usable_processor_count(), keep);
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
}
