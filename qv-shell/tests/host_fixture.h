#pragma once
// A host window on the fake platform with its own app-command channel, ended when the
// fixture goes.

#include "common/app_command.h"
#include "desktop/fake_host_platform.h"
#include "desktop/win_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace qv::shell::testing {

// Whether the condition holds within a few seconds, for what another thread finishes
// after a point the test can wait for.
template <class Condition>
bool eventually(Condition&& condition) {
    for (int i = 0; i < 5000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

struct FakeHost {
    std::shared_ptr<FakeHostPlatform> fake = std::make_shared<FakeHostPlatform>();
    HostOnce once;
    AppSender app;
    AppReceiver commands;

    explicit FakeHost(HostOptions options = {}) : once(fake, std::move(options)) {
        auto [tx, rx] = app_command_channel();
        app = std::move(tx);
        commands = std::move(rx);
    }
    ~FakeHost() {
        // The hooks may refer to what the test has already let go.
        fake->on_notify_icon({});
        fake->on_track_popup_menu({});
        fake->release();
        fake->release_window_creation();
        if (once.existing() != nullptr && fake->window() != 0 && !fake->loop_ended()) {
            EXPECT_TRUE(fake->destroy_window());
        }
    }

    // What the host thread has sent to the app so far.
    std::vector<AppCommand> sent() {
        std::vector<AppCommand> out;
        while (auto c = commands.try_recv())
            out.push_back(std::move(*c));
        return out;
    }

    // A left click on the tray icon, handled before this returns.
    void click() { ASSERT_TRUE(fake->send(host_msg::tray_notify, 0, host_msg::lbutton_up)); }
    void right_click() { ASSERT_TRUE(fake->send(host_msg::tray_notify, 0, host_msg::rbutton_up)); }
    void balloon_click() { ASSERT_TRUE(fake->send(host_msg::tray_notify, 0, host_msg::balloon_user_click)); }
};

}  // namespace qv::shell::testing
