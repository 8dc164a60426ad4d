// Machine facts: processor and memory counts, this program's path, the working set, peak,
// private memory and threads moving with what they count, a forked child reading its own
// figures, the CPU's name, the machine's name, and AVX2 agreeing with what the kernel says.

#include "qv-os/machine.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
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
    const std::uint32_t usable = qv::os::usable_processor_count();
    EXPECT_GE(usable, 1u);
    EXPECT_LE(usable, logical);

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
    // The peak is read after the working set, which may have grown in between (the
    // reading itself takes memory).
    const std::uint64_t after = qv::os::working_set_kb();
    EXPECT_GE(qv::os::peak_working_set_kb(), after);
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

// The figures read together are the ones read one by one: each moves with what it counts.
TEST(Machine, MemoryFiguresReadTogetherFollowWhatTheyCount) {
    const qv::os::ProcessMemory before = qv::os::read_process_memory();
    ASSERT_GT(before.working_set_kb, 0u);
    ASSERT_GT(before.private_kb, 0u);
    EXPECT_EQ(before.threads, qv::os::thread_count());

    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::vector<char> block(48 << 20);
    for (std::size_t i = 0; i < block.size(); i += 4096)
        block[i] = static_cast<char>(i);
    const qv::os::ProcessMemory during = qv::os::read_process_memory();
    EXPECT_EQ(during.threads, before.threads + 1);
    EXPECT_GE(during.working_set_kb, before.working_set_kb + 44 * 1024);
    EXPECT_GE(during.private_kb, before.private_kb + 44 * 1024);
    // Each is the figure asked for alone (nothing is allocated in between).
    const std::uint64_t working_set = qv::os::working_set_kb();
    const std::uint64_t private_kb = qv::os::private_memory_kb();
    EXPECT_NEAR(static_cast<double>(during.working_set_kb), static_cast<double>(working_set), 512.0)
        << "private " << private_kb;
    EXPECT_NEAR(static_cast<double>(during.private_kb), static_cast<double>(private_kb), 512.0)
        << "working set " << working_set;
    done = true;
    other.join();
    EXPECT_EQ(block[4096], static_cast<char>(4096));
}

#ifndef _WIN32
// A child made by fork reads its own figures and id, not those of the parent that read
// them first.
TEST(Machine, AForkedChildReadsItsOwnMemoryFiguresAndId) {
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_GE(qv::os::read_process_memory().threads, 2u);
    ASSERT_EQ(qv::os::current_process_id(), static_cast<std::uint32_t>(::getpid()));
    pid_t child = ::fork();
    if (child == 0) {
        int seen = qv::os::read_process_memory().threads == 1 ? 0 : 1;
        if (qv::os::current_process_id() != static_cast<std::uint32_t>(::getpid())) seen |= 2;
        _exit(seen);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    done = true;
    other.join();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "the child saw its parent's threads";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the child took its parent's id for its own";
}
#endif

TEST(Machine, CpuNameIsRecorded) {
    auto name = qv::os::cpu_name();
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
}

// The name the kernel keeps on Linux; on Windows the DNS name, of which the NetBIOS name in
// COMPUTERNAME is the first 15 characters in capitals. Wine's DNS name is the host's own, in
// its own case, which tells it from the NetBIOS name.
TEST(Machine, ComputerNameIsTheSystemsOwn) {
    auto name = qv::os::computer_name();
    ASSERT_TRUE(name.has_value());
    ASSERT_FALSE(name->empty());
    const char* kernel_name = "/proc/sys/kernel/hostname";
#ifdef _WIN32
    const char* netbios = std::getenv("COMPUTERNAME");
    ASSERT_NE(netbios, nullptr);
    std::string upper = name->substr(0, 15);
    for (char& c : upper)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    EXPECT_EQ(upper, netbios);
    if (!qv::testing::running_under_wine()) return;
    kernel_name = "Z:/proc/sys/kernel/hostname";
#endif
    std::ifstream in(kernel_name);
    std::string kernel;
    ASSERT_TRUE(std::getline(in, kernel));
    EXPECT_EQ(*name, kernel);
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
