// Input-method messages under Wine, which has an input context but no input method: a
// cancelled composition clears the marked text of the input handler; the composition
// window follows the caret.

#include "win/windows_window.h"

#include "../recording_input_handler.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <imm.h>

using namespace vela;

TEST(WindowIme, ACancelledCompositionReachesTheInputHandler) {
    test_support::with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = test_support::hwnd_of(window);
        auto handler = std::make_unique<test_support::RecordingHandler>();
        auto* calls = &handler->calls;
        window.set_input_handler(std::move(handler));
        EXPECT_EQ(SendMessageW(hwnd, WM_IME_COMPOSITION, 0, 0), 0);
        EXPECT_EQ(*calls, std::vector<std::string>{"insert ''"});
        // The handler went back to its place.
        EXPECT_TRUE(window.take_input_handler());
    });
}

TEST(WindowIme, TheCompositionWindowGoesToTheMiddleOfTheCaret) {
    test_support::with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = test_support::hwnd_of(window);
        window.update_ime_position({{10.7f, 20}, {2, 15}});
        HIMC context = ImmGetContext(hwnd);
        ASSERT_NE(context, nullptr);
        COMPOSITIONFORM form{};
        ASSERT_TRUE(ImmGetCompositionWindow(context, &form));
        ImmReleaseContext(hwnd, context);
        EXPECT_EQ(form.dwStyle, DWORD(CFS_POINT));
        EXPECT_EQ(form.ptCurrentPos.x, 10);
        EXPECT_EQ(form.ptCurrentPos.y, 27);
    });
}
