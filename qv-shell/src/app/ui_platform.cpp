// The platform made for the run: headless when asked for and on every system but
// Windows; on Windows one made able to switch windowed later, and the application
// launched headless either way.

#include "app/ui_platform.h"

#include "vela/application.h"
#include "vela/headless/headless_platform.h"

#ifdef _WIN32
#include "vela/windows/make_windows_platform.h"
#endif

namespace qv::shell {

void launch_off_the_display(vela::Application& application) {
    application.set_headless(true);
    application.set_launch_windowing_mode(vela::WindowingMode::headless());
}

#ifdef _WIN32

base::Result<std::unique_ptr<vela::Platform>> make_ui_platform(bool headless_run,
                                                               const vela::WindowsPlatformOptions& options) {
    if (headless_run) return std::unique_ptr<vela::Platform>(std::make_unique<vela::HeadlessPlatform>());
    // Made able to switch windowed; the application's launch mode keeps it off the display
    // until the first window is wanted (a platform made headless could never switch).
    auto platform = vela::make_windows_platform(false, options);
    if (!platform) return base::fail(platform.error().to_string());
    return std::move(*platform);
}

base::Result<std::unique_ptr<vela::Platform>> make_ui_platform(bool headless_run) {
    return make_ui_platform(headless_run, vela::WindowsPlatformOptions{});
}

#else

base::Result<std::unique_ptr<vela::Platform>> make_ui_platform(bool) {
    return std::unique_ptr<vela::Platform>(std::make_unique<vela::HeadlessPlatform>());
}

#endif

}  // namespace qv::shell
