// Tests of the printed GPU driver versions.

#include "vela/windows/driver_version.h"

#include <gtest/gtest.h>

using namespace vela;

// Checks the text made from raw driver versions. The NVIDIA number is split at its last two
// digits, and the second part is printed without a leading zero.
TEST(DriverVersion, NvidiaVersionAndBranch) {
    EXPECT_EQ(nvidia_version_text(53215, "r530_00"), "532.15 r530_00");
    EXPECT_EQ(nvidia_version_text(53205, "r530_00"), "532.5 r530_00");
    EXPECT_EQ(nvidia_version_text(7, ""), "0.7 ");
    // A lone FF byte is not UTF-8 and becomes the replacement character U+FFFD.
    EXPECT_EQ(nvidia_version_text(53215, "r\xFF"), "532.15 r\xEF\xBF\xBD");
}

TEST(DriverVersion, AmdVersionsOrTheirUnknownTexts) {
    EXPECT_EQ(amd_version_text("24.1.1", "31.0.24001.1"), "24.1.1 (31.0.24001.1)");
    EXPECT_EQ(amd_version_text(nullptr, nullptr),
              "Unknown Radeon Software Version (Unknown Radeon Driver Version)");
    EXPECT_EQ(amd_version_text("24.1.1", nullptr), "24.1.1 (Unknown Radeon Driver Version)");
}
