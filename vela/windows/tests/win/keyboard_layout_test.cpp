// Tests of the active keyboard layout and its mapper through the platform.

#include "vela/windows/keyboard_layout.h"

#include "vela/log_capture.h"
#include "win/windows_platform.h"

#include <gtest/gtest.h>

using namespace vela;

namespace {

constexpr wchar_t us_layout_key[] = L"System\\CurrentControlSet\\Control\\Keyboard Layouts\\00000409";

}  // namespace

// Wine's default layout is US English; its registry has no layout names, so the test
// first sees the fallback and then writes the name the system would have.
TEST(KeyboardLayoutWin, TheActiveLayoutItsNameAndItsMapperThroughThePlatform) {
    auto platform = WindowsPlatform::create(true);
    ASSERT_TRUE(platform);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, us_layout_key);
    {
        ScopedLogCapture log;
        auto unknown = (*platform)->keyboard_layout();
        ASSERT_TRUE(unknown);
        EXPECT_EQ(unknown->id(), "unknown");
        EXPECT_EQ(unknown->name(), "unknown");
        EXPECT_EQ(log.take().size(), 1u);
    }
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, us_layout_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const wchar_t name[] = L"US";
    RegSetValueExW(key, L"Layout Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
    RegCloseKey(key);
    auto layout = keyboard_layout_name();
    ASSERT_TRUE(layout) << layout.error().to_string();
    EXPECT_EQ(layout->id(), "00000409");
    EXPECT_EQ(layout->name(), "US");
    EXPECT_EQ((*platform)->keyboard_layout()->name(), "US");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, us_layout_key);

    auto mapper = (*platform)->keyboard_mapper();
    ASSERT_TRUE(mapper);
    Keystroke slash;
    slash.key = "/";
    slash.modifiers.shift = true;
    auto mapped = mapper->map_keystroke(slash, false);
    EXPECT_EQ(mapped.keystroke.key, "?");
    EXPECT_FALSE(mapped.keystroke.modifiers.shift);
    EXPECT_EQ(mapped.display_key, "/");
    EXPECT_TRUE(mapped.display_modifiers.shift);
}
