// The stack of the calling thread comes as one numbered frame per line.

#include "qv-os/crash.h"

#include <gtest/gtest.h>

#include <regex>

TEST(Backtrace, OneNumberedFramePerLine) {
    std::string trace = qv::os::capture_backtrace();
    ASSERT_FALSE(trace.empty());
    EXPECT_NE(trace.back(), '\n');
    EXPECT_TRUE(trace.starts_with("  #0 ")) << trace;
    EXPECT_NE(trace.find("\n  #1 "), std::string::npos) << trace;
}
