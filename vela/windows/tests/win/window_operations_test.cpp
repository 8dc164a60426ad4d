// Window operations under Wine that answer from the window's renderer and appearance.

#include "win/windows_window.h"

#include "window_test_support.h"

#include <gtest/gtest.h>

using namespace vela;

TEST(WindowOperations, GpuSpecsAndBackgroundAppearance) {
    test_support::with_window([](WindowsPlatform&, PlatformWindow& window) {
        auto specs = window.gpu_specs();
        ASSERT_TRUE(specs);
        EXPECT_FALSE(specs->device_name.empty());

        // Wine's build is older than the system backdrops: the value is only stored.
        window.set_background_appearance(WindowBackgroundAppearance::tabbed_backdrop);
        EXPECT_EQ(window.background_appearance(), WindowBackgroundAppearance::tabbed_backdrop);
    });
}
