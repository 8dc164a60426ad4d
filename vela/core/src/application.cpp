// The application: the platform and the app made over it, and the run that launches it.

#include "vela/application.h"

#include "app_state.h"

namespace vela {

Application::Application(std::unique_ptr<Platform> platform)
    : platform_(std::move(platform)), app_(new App(*platform_)) {}

Application::~Application() {
    app_.reset();
}

void Application::set_headless(bool headless) {
    detail::AppAccess::state(*app_).headless = headless;
}

void Application::set_launch_windowing_mode(WindowingMode mode) {
    platform_->set_launch_windowing_mode(mode);
}

void Application::run(std::move_only_function<void(App&)> on_launch) {
    auto& state = detail::AppAccess::state(*app_);
    auto weak = std::weak_ptr<detail::AppState>(state.shared_from_this());
    // The platform calls this once the loop is over (and at the end of a session): the
    // app's quit observers run once, and the loop is not asked to end the process, so
    // run() returns and the program's own shutdown runs.
    platform_->set_quit_callback([weak] {
        if (auto app = weak.lock()) app->run_quit_observers();
        return false;
    });
    platform_->set_keyboard_layout_callback([weak] {
        if (auto app = weak.lock()) app->keyboard_layout_changed();
    });
    platform_->run([&] {
        state.set_launched();
        state.batch([&] { on_launch(*app_); });
    });
}

}  // namespace vela
