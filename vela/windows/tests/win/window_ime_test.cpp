// Input-method messages under Wine, which has an input context but no input method: a
// cancelled composition clears the marked text of the input handler; the composition
// window follows the caret.

#include "vela/windows/windows_window.h"

#include "../recording_input_handler.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <imm.h>

using namespace vela;

TEST(WindowIme, ACancelledCompositionReachesTheInputHandler) {
    auto platform = test_support::window_test_platform();
    ASSERT_TRUE(platform);
    platform->run([&] {
        test_support::QuitAtEnd quit_at_end{*platform};
        auto opened = platform->open_window(WindowId{1}, test_support::shown());
        ASSERT_TRUE(opened) << opened.error().to_string();
        auto& window = **opened;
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
    auto platform = test_support::window_test_platform();
    ASSERT_TRUE(platform);
    platform->run([&] {
        test_support::QuitAtEnd quit_at_end{*platform};
        auto opened = platform->open_window(WindowId{1}, test_support::shown());
        ASSERT_TRUE(opened) << opened.error().to_string();
        HWND hwnd = test_support::hwnd_of(**opened);
        (*opened)->update_ime_position({{10.7f, 20}, {2, 15}});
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
