// The orb's extended window style: which bits are cleared and set.

#include "qv-shell/orb_native_style.h"

#include <gtest/gtest.h>

namespace orb_native_style_test {
namespace {

using namespace qv::shell;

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

}  // namespace
}  // namespace orb_native_style_test
