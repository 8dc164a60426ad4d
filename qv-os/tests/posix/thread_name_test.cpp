// Thread names on Linux as pthread and /proc show them: at most fifteen bytes, cut between
// UTF-8 sequences.

#include "qv-os/thread.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <string>

using namespace qv::os;

namespace {

// Starts a named thread for each row and lets that thread read its own name back twice, through
// pthread and through /proc, so both views are compared with the expected cut. The started thread
// writes the two strings and the caller reads them only after join, so they need no lock.
struct Seen {
    std::string from_pthread;
    std::string from_proc;  // what ps and top show
};

Seen name_seen_by_the_system(const std::string& name) {
    Seen seen;
    auto thread = start_thread(name, [&] {
        char buf[64] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        seen.from_pthread = buf;
        seen.from_proc = qv::testing::read_file("/proc/self/task/" + std::to_string(gettid()) + "/comm");
        // The kernel ends comm with a newline, which is not part of the name.
        if (!seen.from_proc.empty() && seen.from_proc.back() == '\n') seen.from_proc.pop_back();
    });
    EXPECT_TRUE(thread);
    if (thread) thread->join();
    return seen;
}

}  // namespace

TEST(ThreadName, LinuxShowsAtMostFifteenBytesCutBetweenSequences) {
    // In the last row both umlauts take two bytes, so the shown name is 15 bytes but 13
    // characters.
    const std::pair<std::string, std::string> rows[] = {
        {"control-conn", "control-conn"},
        {"clipboard-restore", "clipboard-resto"},
        {"pty-12345-reaper", "pty-12345-reape"},
        {"qv-initial-input", "qv-initial-inpu"},
        {"aaaaaaaaaaaaaa\xE2\x82\xAC", "aaaaaaaaaaaaaa"},  // "€" would straddle byte 15
        {"\xC3\xBC"
         "berl\xC3\xA4nge-thread",
         "\xC3\xBC"
         "berl\xC3\xA4nge-thr"},
    };
    for (const auto& [name, shown] : rows) {
        Seen seen = name_seen_by_the_system(name);
        EXPECT_EQ(seen.from_pthread, shown) << name;
        EXPECT_EQ(seen.from_proc, shown) << name;
    }
}
