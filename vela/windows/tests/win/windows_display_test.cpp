// Tests of the displays the system reports under Wine.

#include "win/windows_display.h"

#include "vela/log_capture.h"
#include "vela/windows/display_rules.h"
#include "win/windows_platform.h"

#include <gtest/gtest.h>

using namespace vela;

// The test X server is one 1280 x 1024 screen at 96 dots per inch.
TEST(WindowsDisplays, TheTestScreenIsOneDisplay) {
    auto displays = enumerate_displays();
    // ASSERT rather than EXPECT, because the next line indexes the first element and an empty list
    // must stop the test there.
    ASSERT_EQ(displays.size(), 1u);
    const auto& display = *displays[0];
    EXPECT_EQ(display.bounds(), (Bounds<float>{{0, 0}, {1280, 1024}}));
    // The float bounds and the integer physical bounds carry the same numbers only because 96 dots
    // per inch is a scale of 1.0; at any other scale the two would part.
    EXPECT_EQ(display.physical, (Bounds<std::int32_t>{{0, 0}, {1280, 1024}}));
    EXPECT_EQ(display.scale_factor, 1.0f);
    EXPECT_EQ(display.uuid()->to_string(), "e300fc13-d3ce-5591-ac5f-c4d7a149d8a3");
    // The id is the monitor handle's own value, so two display objects for one monitor compare
    // equal by id.
    EXPECT_EQ(display.id().value, reinterpret_cast<std::uintptr_t>(display.handle));
    EXPECT_EQ(display.default_window_bounds(), (Bounds<float>{{0, 0}, {1280, 1024}}));
    // Wine reports no frequency for the X screen.
    EXPECT_EQ(display.refresh_interval(), std::nullopt);

    auto primary = primary_monitor();
    ASSERT_TRUE(primary);
    // The handle is compared, not the object, so the primary display may be a separate object for
    // the same monitor.
    EXPECT_EQ(primary->handle, display.handle);
    EXPECT_NE(display.debug_text().find("WindowsDisplay { handle: "), std::string::npos);
}

TEST(WindowsDisplays, AHandleThatIsNoMonitorGivesNoDisplay) {
    ScopedLogCapture capture;
    // 0x1234 is a made-up handle; the lookup must come back empty and leave exactly one log
    // record, neither silence nor a record per failed step.
    EXPECT_FALSE(display_from_handle(reinterpret_cast<HMONITOR>(std::uintptr_t(0x1234))));
    EXPECT_EQ(capture.take().size(), 1u);
}

TEST(WindowsDisplays, ThePlatformAnswersTheSameDisplays) {
    auto platform = WindowsPlatform::create(true);
    ASSERT_TRUE(platform);
    auto displays = (*platform)->displays();
    ASSERT_EQ(displays.size(), 1u);
    auto primary = (*platform)->primary_display();
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->id(), displays[0]->id());
    EXPECT_EQ(primary->bounds(), (Bounds<float>{{0, 0}, {1280, 1024}}));
}
