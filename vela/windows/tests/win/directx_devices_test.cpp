// Tests of making the Direct3D devices under Wine.

#include "win/directx_devices.h"

#include "vela/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vela;

// Creation runs inside a log capture, so the level the device reports and the level the log names
// are checked against each other.
TEST(DirectXDevices, TheFirstAdapterGivesADeviceAtLevel11_1) {
    ScopedLogCapture capture;
    auto devices = create_directx_devices();
    ASSERT_TRUE(devices) << devices.error().to_string();
    EXPECT_TRUE(devices->adapter && devices->dxgi_factory && devices->device && devices->device_context);
    EXPECT_EQ(devices->device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_1);
    auto messages = capture.take_messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Created device with Direct3D 11.1 feature level."),
              messages.end());
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        // The prefix is 11 characters long, so a longer message proves that an adapter name
        // follows it.
        return m.rfind("Using GPU: ", 0) == 0 && m.size() > 11;
    }));
    // A copy shares the objects and the context's lock.
    auto copy = *devices;
    EXPECT_EQ(copy.device.Get(), devices->device.Get());
    // Both copies must lock one mutex, because they use the same device context.
    EXPECT_EQ(copy.context_mutex, devices->context_mutex);
}
