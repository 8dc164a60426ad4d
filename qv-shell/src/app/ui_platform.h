#pragma once
// The UI framework's platform that the program runs on. On Windows it is the Windows
// platform, made so that it can connect the display later: the application launches it
// headless (no display, no graphics devices) and the window side switches it windowed for
// the first window and back after the last. A run with no display at all (QV_WINDOWING is
// "headless") and every run on other systems get the headless platform, on which windows
// are built without any display.

#include "qv-base/result.h"
#include "vela/backend/platform.h"

#include <memory>

namespace vela {
class Application;
struct WindowsPlatformOptions;
}  // namespace vela

namespace qv::shell {

// The program's platform: `headless_run` is the run's QV_WINDOWING switch.
base::Result<std::unique_ptr<vela::Platform>> make_ui_platform(bool headless_run);

// Puts the application in its headless mode both ways: closing its last window does not
// end it, and its platform launches without a display connection or graphics devices.
void launch_off_the_display(vela::Application& application);

#ifdef _WIN32
// Tests: the same platform with the Windows platform's test options (Wine compiles no
// shaders); the program passes none.
base::Result<std::unique_ptr<vela::Platform>> make_ui_platform(bool headless_run,
                                                               const vela::WindowsPlatformOptions& options);
#endif

}  // namespace qv::shell
