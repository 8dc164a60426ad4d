#include "qv-os/machine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

TEST(Machine, CountsAndMemoryAreSane) {
    std::uint32_t logical = qv::os::logical_processor_count();
    std::uint32_t physical = qv::os::physical_core_count();
    EXPECT_GE(logical, 1u);
    EXPECT_GE(physical, 1u);
    EXPECT_LE(physical, logical);

    auto memory = qv::os::total_memory_bytes();
    ASSERT_TRUE(memory.has_value());
    EXPECT_GT(*memory, std::uint64_t{64} << 20);
}

TEST(Machine, ProgramPathIsThisTestProgram) {
    auto path = qv::os::program_path();
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_TRUE(path->is_absolute()) << path->string();
    EXPECT_TRUE(std::filesystem::is_regular_file(*path)) << path->string();
    EXPECT_EQ(path->stem().string().rfind("qv-os-", 0), 0u) << path->string();
}

TEST(Machine, WorkingSetGrowsWithTouchedMemoryAndThePeakStaysAbove) {
    std::uint64_t before = qv::os::working_set_kb();
    ASSERT_GT(before, 0u);
    {
        // 64 MiB written page by page is resident until it is freed.
        std::vector<char> block(64 << 20);
        for (std::size_t i = 0; i < block.size(); i += 4096)
            block[i] = static_cast<char>(i);
        std::uint64_t during = qv::os::working_set_kb();
        EXPECT_GE(during, before + 60 * 1024) << before;
        EXPECT_GE(qv::os::peak_working_set_kb(), during);
        EXPECT_EQ(block[4096], static_cast<char>(4096));
    }
    EXPECT_GE(qv::os::peak_working_set_kb(), qv::os::working_set_kb());
}

TEST(Machine, ThreadsAndPrivateMemoryAreCounted) {
    std::uint32_t before = qv::os::thread_count();
    ASSERT_GT(before, 0u);
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_EQ(qv::os::thread_count(), before + 1);
    done = true;
    other.join();

    std::uint64_t private_before = qv::os::private_memory_kb();
    ASSERT_GT(private_before, 0u);
    std::vector<char> block(32 << 20);
    for (std::size_t i = 0; i < block.size(); i += 4096)
        block[i] = static_cast<char>(i);
    EXPECT_GE(qv::os::private_memory_kb(), private_before + 30 * 1024);
    EXPECT_EQ(block[4096], static_cast<char>(4096));
}

TEST(Machine, CpuNameIsRecorded) {
    auto name = qv::os::cpu_name();
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
}

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
// The kernel lists "avx2" among the flags only when it also saves the AVX state, which is
// exactly what the cpuid and xgetbv checks must conclude.
TEST(Machine, Avx2AgreesWithTheKernel) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    bool kernel_says = false;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::string word;
        while (words >> word)
            kernel_says = kernel_says || word == "avx2";
        break;
    }
    EXPECT_EQ(qv::os::has_avx2(), kernel_says);
}
#endif

}  // namespace
