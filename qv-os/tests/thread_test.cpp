// Named threads run their body, and an exception that leaves the body ends the thread and is
// logged on the thread target.

#include "qv-os/thread.h"

#include "qv-base/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace qv::os;

TEST(Thread, RunsTheBodyAndCanBeJoined) {
    std::atomic<int> ran{0};
    auto thread = start_thread("qv-test", [&] { ++ran; });
    ASSERT_TRUE(thread) << thread.error().message;
    thread->join();
    EXPECT_EQ(ran.load(), 1);
}

TEST(Thread, ExceptionsEndTheThreadAndAreLogged) {
    auto* capture = qv::base::capture_logs();
    ASSERT_NE(capture, nullptr);
    capture->take();

    auto failing = start_thread("qv-failing", [] { throw std::runtime_error("cannot go on"); });
    ASSERT_TRUE(failing);
    failing->join();  // the process is still here: nothing escaped the thread
    auto odd = start_thread("qv-odd", [] { throw 42; });
    ASSERT_TRUE(odd);
    odd->join();

    auto records = capture->take();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, qv::base::LogLevel::error);
    EXPECT_EQ(records[0].target, "qv_os::thread");
    EXPECT_EQ(records[0].message, "thread qv-failing ended by an uncaught exception: cannot go on");
    EXPECT_EQ(records[1].message, "thread qv-odd ended by an uncaught exception of unknown type");
}
