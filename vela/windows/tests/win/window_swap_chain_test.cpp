// Under Wine: the swap chain behind a window follows its client area, down to an empty one.

#include "win/windows_window.h"

#include "window_test_support.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace vela;
using namespace vela::test_support;

namespace {

// A missing renderer or a failed query gives {0, 0}, which cannot be mistaken for the 1 x 1
// expected of an empty client area.
std::pair<UINT, UINT> swap_chain_size(const WindowCore& core) {
    if (!core.renderer || !core.renderer->resources()) return {0, 0};
    DXGI_SWAP_CHAIN_DESC1 description{};
    if (FAILED(core.renderer->resources()->swap_chain->GetDesc1(&description))) return {0, 0};
    return {description.Width, description.Height};
}

}  // namespace

TEST(WindowSwapChain, FollowsTheClientAreaAndNeverGoesBelowOnePixel) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        auto core = window_core(hwnd);
        ASSERT_TRUE(core);
        std::vector<Size<float>> sizes;
        window.set_resize_callback([&](Size<float> size, float) { sizes.push_back(size); });

        // The message is sent by hand, so the swap chain has to follow the size in lParam; the
        // window itself is not resized.
        SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 150));
        EXPECT_EQ(swap_chain_size(*core), (std::pair<UINT, UINT>{300, 150}));
        SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(0, 0));
        EXPECT_EQ(swap_chain_size(*core), (std::pair<UINT, UINT>{1, 1}));
        // Each side is raised to 1 on its own: 0 x 40 becomes 1 x 40, not 1 x 1. The resize
        // callback gets the raised sizes too.
        SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(0, 40));
        EXPECT_EQ(swap_chain_size(*core), (std::pair<UINT, UINT>{1, 40}));
        EXPECT_EQ(sizes, (std::vector<Size<float>>{{300, 150}, {1, 1}, {1, 40}}));
    });
}
