// Fatal signals on POSIX: the handler has its last word for each signal, then the signal ends
// the process; a stack overflow still reaches the handler on its own stack.

#include "qv-os/crash.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <cstring>
#include <string>

namespace {

void last_word(const char* name) noexcept {
    const char prefix[] = "last word: ";
    (void)!::write(STDERR_FILENO, prefix, sizeof prefix - 1);
    (void)!::write(STDERR_FILENO, name, std::strlen(name));
}

// Deep enough to run out of any stack; the bound only keeps the compiler from calling
// the recursion infinite.
[[gnu::noinline]] int overflow(unsigned depth) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    if (depth > (1u << 30)) return pad[0];
    return overflow(depth + 1) + pad[0];
}

}  // namespace

TEST(FatalSignalDeathTest, HandlerSpeaksThenTheSignalEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int sig;
        const char* name;
    } cases[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                qv::os::install_fatal_signal_handler(last_word);
                std::raise(c.sig);
            },
            ::testing::KilledBySignal(c.sig), std::string("last word: ") + c.name);
    }
}

TEST(FatalSignalDeathTest, AStackOverflowStillReachesTheHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qv::os::install_fatal_signal_handler(last_word);
            overflow(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "last word: SIGSEGV");
}
