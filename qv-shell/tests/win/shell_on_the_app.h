#pragma once
// The shell's window side over a real app on the framework's Windows platform: a Shell
// with its WindowSide on a VelaWindowHost, its posted commands handled as the command
// loop does, and the platform options that Wine needs.

#include "../vela_host_fixture.h"
#include "agents/idle_agent_desk.h"
#include "dictation/idle_dictation.h"
#include "vela/windows/make_windows_platform.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace shell_on_the_app {

// The windows present through their own swap chains; the recovery does not pause.
inline vela::WindowsPlatformOptions wine_platform_options() {
    _wputenv(L"VELA_DISABLE_DIRECT_COMPOSITION=1");
    vela::WindowsPlatformOptions options;
    options.recovery_sleep = [](std::chrono::milliseconds) {};
    return options;
}

struct ShellOnTheApp {
    qv::shell::AppReceiver posted;
    std::shared_ptr<qv::shell::WindowSide> side;
    std::optional<qv::shell::Shell> shell;

    // The views: the fixture's whole table of small views unless given.
    explicit ShellOnTheApp(vela::App& cx, bool headless = false,
                           std::optional<qv::shell::WindowViews> given = std::nullopt) {
        qv::shell::WindowViews views = given ? std::move(*given) : vela_host_fixture::fake_views();
        auto [tx, rx] = qv::shell::app_command_channel();
        posted = std::move(rx);
        auto side_host = std::shared_ptr<qv::shell::WindowHost>(
            std::make_shared<qv::shell::VelaWindowHost>(cx, tx, std::move(views)));
        qv::shell::ShellInputs in;
        in.commands = tx;
        in.windows = [this, side_host](const qv::shell::Shell& made) {
            side = std::make_shared<qv::shell::WindowSide>(side_host, made);
            return side;
        };
        in.dictation = qv::shell::testing::idle_dictation();
        in.agent_desk = qv::shell::testing::idle_agent_desk();
        in.headless = headless;
        in.effects.start_thread = [](std::string, std::function<void()>) -> qv::base::Status { return {}; };
        in.effects.notify = [](const qv::shell::Notice&, qv::shell::NotificationKind) {};
        shell.emplace(std::move(in));
    }
    void handle_posted() {
        while (auto command = posted.try_recv())
            shell->handle_command(std::move(*command));
    }
    // Waits on the app's timer, handling the posted commands, until the condition holds
    // (5 s at most).
    vela::Async<bool> until(vela::App& app, std::function<bool()> condition) {
        for (int turn = 0; turn < 1000; ++turn) {
            handle_posted();
            if (condition()) co_return true;
            co_await app.timer(std::chrono::milliseconds(5));
        }
        co_return false;
    }
};

}  // namespace shell_on_the_app
