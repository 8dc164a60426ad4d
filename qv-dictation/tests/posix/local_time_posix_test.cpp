// The local time stamp of export names follows the time zone (TZ) and counts whole minutes.

#include "qv-dictation/history_export.h"

#include "qv-testing/scoped_env.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(FormatLocalTimeLinux, FollowsTheTimeZone) {
    {
        qv::testing::ScopedEnv zone("TZ", "Etc/GMT-1");
        tzset();
        EXPECT_EQ(qv::dictation::format_local_time(0), "1970-01-01-0100");
        EXPECT_EQ(qv::dictation::format_local_time(59999), "1970-01-01-0100");
        EXPECT_EQ(qv::dictation::format_local_time(1765606320000), "2025-12-13-0712");
    }
    tzset();
}

}  // namespace
