// The orb's extended window style: which bits are cleared and set.

#include "orb/orb_native_style.h"
#include "desktop/fake_window_ops.h"

#include <gtest/gtest.h>

namespace orb_native_style_test {
namespace {

using namespace qv::shell;

// Rows run through orb_extended_style: the app window bit is cleared, the no-activate and tool
// window bits are set, and the layered and topmost bits pass through unchanged. The last row
// starts from a finished style, so applying it twice changes nothing.
TEST(OrbNativeStyle, BitsClearedAndSet) {
    constexpr std::uint32_t layered = 0x00080000;
    constexpr std::uint32_t topmost = 0x00000008;
    struct Case {
        std::uint32_t before;
        std::uint32_t after;
    };
    const Case cases[] = {
        {0, ex_style_no_activate | ex_style_tool_window},
        {ex_style_app_window, ex_style_no_activate | ex_style_tool_window},
        {ex_style_app_window | layered | topmost,
         layered | topmost | ex_style_no_activate | ex_style_tool_window},
        {ex_style_no_activate | ex_style_tool_window, ex_style_no_activate | ex_style_tool_window},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orb_extended_style(c.before), c.after) << std::hex << c.before;
    EXPECT_EQ(orb_topmost_flags, 0x33u);
}

// The style is written first and the topmost place is set second. The value written, 0x8000080,
// lacks the topmost bit 0x8, so the bit expected in the final style comes from the SetWindowPos
// call.
TEST(OrbNativeStyle, TheWindowBecomesAToolWindowOnTopInPlace) {
    constexpr NativeHandle orb = 0x4242;
    FakeWindowOps ops;
    ops.set_window(orb, PhysicalRect{10, 20, 82, 92}, 96, ex_style_app_window);
    ASSERT_TRUE(apply_orb_native_style(ops, orb));
    EXPECT_EQ(ops.get_ex_style(orb), ex_style_no_activate | ex_style_tool_window | ex_style::topmost);
    std::vector<std::string> changes;
    // Compares just the calls that change the window, so reads in between do not matter.
    for (const auto& call : ops.calls())
        if (call.what.starts_with("Set")) changes.push_back(call.what);
    EXPECT_EQ(changes,
              (std::vector<std::string>{"SetWindowLongPtrW 0x8000080", "SetWindowPos topmost 0 0 0 0 0x33"}));

    // The error must name the call that failed and carry the code set here.
    ops.fail_set_window_pos(5);
    EXPECT_EQ(apply_orb_native_style(ops, orb).error().message, "SetWindowPos failed (5)");
}

}  // namespace
}  // namespace orb_native_style_test
