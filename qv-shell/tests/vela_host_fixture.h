#pragma once
// The window side on the framework's headless test app: a Shell with its WindowSide on a
// VelaWindowHost, small root views that hold their close notice, and the command loop run
// by hand.

#include "agents/idle_agent_desk.h"
#include "app/vela_window_host.h"
#include "dictation/idle_dictation.h"
#include "overlay/overlay_window.h"
#include "qv-base/log_capture.h"
#include "short_terminal_waits.h"
#include "vela/testing/test_app.h"
#include "windows/window_views.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_host_fixture {

using qv::shell::WindowKind;

// A root view that only holds its close notice, as every real view does.
struct NoticeView {
    qv::shell::WindowCloseNotice notice;
};

// A whole table whose every kind's root view is a NoticeView; the key bindings are written
// to `calls` when given. Tests put a real factory in for the kind they try.
inline qv::shell::WindowViews fake_views(std::shared_ptr<std::vector<std::string>> calls = nullptr) {
    qv::shell::WindowViews views;
    for (auto& factory : views.factories) {
        factory = [](const qv::shell::WindowRequest&, qv::shell::WindowCloseNotice notice, vela::Window&,
                     vela::App& cx) -> vela::AnyView {
            return cx.new_entity<NoticeView>(
                [&](vela::Context<NoticeView>&) { return NoticeView{std::move(notice)}; });
        };
    }
    views.bind_terminal_keys = [calls](vela::App&) {
        if (calls) calls->push_back("terminal keys");
    };
    views.bind_overlay_keys = [calls](vela::App&) {
        if (calls) calls->push_back("overlay keys");
    };
    views.agents_changed = [](vela::App&) {};
    views.agent_questions = [] { return qv::shell::AgentQuestions{}; };
    return views;
}

// The same table with the overlay's own places: its view over the Hub's terminals, its key
// bindings and its agent notices and questions from `desk`.
inline qv::shell::WindowViews views_with_real_overlay(qv::shell::ui::overlay::DeskSource desk = {}) {
    qv::shell::WindowViews views = fake_views();
    qv::shell::ui::overlay::put_overlay_window(views, std::move(desk));
    return views;
}

struct Harness {
    vela::TestApp t{vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()}};
    qv::shell::AppReceiver posted;
    std::vector<std::string> notices;
    std::shared_ptr<qv::shell::WindowSide> side;
    std::optional<qv::shell::Shell> shell;

    // The native windows through `ops` when given, else through the system's operations.
    explicit Harness(qv::shell::WindowViews views, std::shared_ptr<qv::shell::WindowOps> ops = nullptr) {
        auto [tx, rx] = qv::shell::app_command_channel();
        posted = std::move(rx);
        auto vela_host =
            ops ? std::make_shared<qv::shell::VelaWindowHost>(t.app(), tx, std::move(views), std::move(ops))
                : std::make_shared<qv::shell::VelaWindowHost>(t.app(), tx, std::move(views));
        vela_host->set_terminal_waits(qv::shell::testing::short_terminal_waits);
        auto side_host = std::shared_ptr<qv::shell::WindowHost>(std::move(vela_host));
        qv::shell::ShellInputs in;
        in.commands = tx;
        in.windows = [this, side_host](const qv::shell::Shell& made) {
            side = std::make_shared<qv::shell::WindowSide>(side_host, made);
            return side;
        };
        in.dictation = qv::shell::testing::idle_dictation();
        in.agent_desk = qv::shell::testing::idle_agent_desk();
        in.effects.start_thread = [](std::string, std::function<void()>) -> qv::base::Status { return {}; };
        in.effects.notify = [this](const qv::shell::Notice& notice, qv::shell::NotificationKind) {
            notices.push_back(notice.title + ": " + notice.body);
        };
        shell.emplace(std::move(in));
        qv::base::capture_logs()->take();
    }
    // Handles what was posted, as the command loop does, until nothing is left.
    void settle() {
        for (;;) {
            t.run_until_idle();
            auto command = posted.try_recv();
            if (!command) return;
            shell->handle_command(std::move(*command));
        }
    }
    void handle(qv::shell::AppCommand command) {
        shell->handle_command(std::move(command));
        settle();
    }
    void advance(std::chrono::nanoseconds by) {
        t.advance(by);
        settle();
    }
    std::vector<std::string> logged(std::string_view target) {
        std::vector<std::string> lines;
        for (auto& record : qv::base::capture_logs()->take())
            if (record.target == target) lines.push_back(record.message);
        return lines;
    }
};

}  // namespace vela_host_fixture
