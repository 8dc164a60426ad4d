// Tests of the small system routines under Wine.

#include "win/platform_utilities.h"
#include "vela/windows/driver_version.h"
#include "vela/windows/system_appearance.h"

#include <gtest/gtest.h>

using namespace vela;

// A result in its false state carries an error, so each ASSERT_FALSE must hold before error() is
// read. The expected message is a fixed prefix plus the file name exactly as it was passed in.
TEST(PlatformUtilities, VendorLibrariesAreMissingUnderWine) {
    auto amd = amd_driver_version("amd_ags_x64.dll");
    ASSERT_FALSE(amd);
    EXPECT_EQ(amd.error().message(), "Loading dll: amd_ags_x64.dll");
    auto nvidia = nvidia_driver_version("nvapi64.dll");
    ASSERT_FALSE(nvidia);
    EXPECT_EQ(nvidia.error().message(), "Loading dll: nvapi64.dll");
}

TEST(PlatformUtilities, TheUiSettingsClassIsNotRegisteredUnderWine) {
    auto appearance = system_appearance();
    ASSERT_FALSE(appearance);
    // The code is looked for as bare hex digits anywhere in the text, so the words around it may
    // change without breaking the test.
    EXPECT_NE(appearance.error().to_string().find("80040154"), std::string::npos)
        << appearance.error().to_string();
}

TEST(PlatformUtilities, WheelSettingsAndSystemCursors) {
    WheelSettings wheel;
    refresh_wheel_settings(wheel);
    EXPECT_EQ(wheel.lines_per_notch, 3u);
    EXPECT_EQ(wheel.characters_per_notch, 3u);
    auto arrow = load_system_cursor(32512);
    ASSERT_TRUE(arrow);
    // Asking twice for one id must yield the same handle.
    EXPECT_EQ(load_system_cursor(32512), arrow);
    EXPECT_FALSE(load_system_cursor(1));
}
