// A dictation's start remembers the window in front for the paste, unless it is a shell
// window, through the service's own road over a scripted window system.

#include "fake_window_system.h"
#include "pipeline_fixture.h"

#include "qv-dictation/paste_windows.h"

namespace qv::dictation {
namespace {

using testing::FakeWindow;
using testing::FakeWindowSystem;
using testing::ServiceFixture;

// The paste goes back to the window a start found in front, never to a shell window.
TEST_F(ServiceFixture, AStartRemembersTheWindowInFrontUnlessItIsAShellWindow) {
    install_model();
    auto system = std::make_shared<FakeWindowSystem>();
    system->windows[100] = FakeWindow{u"Notepad", true, {}};
    system->windows[200] = FakeWindow{u"Shell_TrayWnd", true, {}};
    windows = foreground_windows(system);
    make();
    for (auto [front, remembered] :
         {std::pair<std::optional<WindowHandle>, std::optional<WindowHandle>>{100, 100},
          {200, std::nullopt},
          {100, 100},
          {std::nullopt, std::nullopt}}) {
        system->front = front;
        dictate();
        EXPECT_EQ(dictation_window(), remembered) << front.value_or(0);
    }
}

}  // namespace
}  // namespace qv::dictation
