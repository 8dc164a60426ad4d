#pragma once
// The application: made on the main thread over a platform, set up, then run. run()
// calls the launch callback once the platform is up and returns when the app has quit;
// the program's own shutdown follows.
//
//   vela::Application application(make_platform());
//   application.set_headless(true);
//   application.set_launch_windowing_mode(vela::WindowingMode::headless());
//   application.run([&](vela::App& cx) { ... });

#include "vela/app.h"
#include "vela/backend/platform.h"

#include <functional>
#include <memory>

namespace vela {

class Application {
  public:
    explicit Application(std::unique_ptr<Platform> platform);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    // The app goes first (its tasks, windows and entities), then the platform.
    ~Application();

    // Headless mode: closing the last window does not quit; only quit() does.
    void set_headless(bool headless);
    // The windowing mode the platform starts in (headless: no display connection and no
    // graphics devices at launch). Before run().
    void set_launch_windowing_mode(WindowingMode mode);

    void run(std::move_only_function<void(App&)> on_launch);

    App& app() { return *app_; }
    Platform& platform() { return *platform_; }

  private:
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<App> app_;
};

}  // namespace vela
