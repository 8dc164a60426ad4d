// The recording limit's name: minutes, whole hours from 60 minutes up, and the largest
// values.

#include "qv-dictation/recording_limit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(RecordingLimit, MinutesOrWholeHours) {
    const std::pair<std::uint32_t, std::string> cases[] = {
        {5, "5-minute"}, {59, "59-minute"}, {60, "1-hour"},    {90, "90-minute"},
        {120, "2-hour"}, {0, "0-minute"},   {61, "61-minute"}, {4294967280u, "71582788-hour"},
    };
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(qv::dictation::format_recording_limit(minutes), text) << minutes;
}
