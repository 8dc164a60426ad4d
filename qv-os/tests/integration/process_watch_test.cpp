// Watching another process for its end, and asking whether a process runs, with the test
// child program: the same tests on Linux and under Wine.

#include "qv-os/process_watch.h"
#include "child_program.h"

#include <gtest/gtest.h>

#include <chrono>

namespace process_watch_test {
namespace {

using namespace std::chrono_literals;
using qv::os::ProcessWatch;
using qv::os::testing::child_command;
using qv::os::testing::start;
using qv::os::testing::this_process_id;

TEST(ProcessWatch, SeesAProcessEndAndOnlyThen) {
    qv::os::Command c = child_command({"sleep", "60000"});
    c.std_out = qv::os::Stdio::null();
    qv::os::Child child = start(c);
    const std::uint32_t pid = child.pid();
    EXPECT_TRUE(qv::os::process_running(pid));

    auto watch = ProcessWatch::open(pid);
    ASSERT_TRUE(watch) << watch.error().message;
    ASSERT_TRUE(watch->has_value());
    EXPECT_FALSE((*watch)->wait_for_end(50ms));
    EXPECT_FALSE((*watch)->wait_for_end(0ms));

    ASSERT_TRUE(child.kill());
    // Ended but not yet waited for: no longer running, and the watch sees the end.
    EXPECT_TRUE((*watch)->wait_for_end(20s));
    EXPECT_TRUE((*watch)->wait_for_end(0ms));
    EXPECT_FALSE(qv::os::process_running(pid));
    ASSERT_TRUE(child.wait());
    EXPECT_FALSE(qv::os::process_running(pid));

    // A moved watch keeps watching the same process.
    ProcessWatch moved = std::move(**watch);
    EXPECT_TRUE(moved.wait_for_end(0ms));
}

TEST(ProcessWatch, ThisProcessRunsAndAnEndedOneHasNoWatch) {
    EXPECT_TRUE(qv::os::process_running(this_process_id()));
    EXPECT_FALSE(qv::os::process_running(0));
    auto self = ProcessWatch::open(this_process_id());
    ASSERT_TRUE(self && self->has_value());
    EXPECT_FALSE((*self)->wait_for_end(20ms));

    qv::os::Child ended = start(child_command({"exit", "0"}));
    const std::uint32_t pid = ended.pid();
    ASSERT_TRUE(ended.wait());
    {
        qv::os::Child gone = std::move(ended);  // its handle closed: the process is no more
    }
    EXPECT_FALSE(qv::os::process_running(pid));
    auto none = ProcessWatch::open(pid);
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_FALSE(none->has_value());
    auto zero = ProcessWatch::open(0);
    ASSERT_TRUE(zero);
    EXPECT_FALSE(zero->has_value());
}

}  // namespace
}  // namespace process_watch_test
