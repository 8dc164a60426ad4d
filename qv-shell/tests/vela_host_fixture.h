#pragma once
// The window side on the framework's headless test app: a Shell with its WindowSide on a
// VelaWindowHost, small root views that hold their close notice, and the command loop run
// by hand.

#include "agents/idle_agent_desk.h"
#include "app/vela_window_host.h"
#include "dictation/idle_dictation.h"
#include "qv-base/log_capture.h"
#include "vela/testing/test_app.h"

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

class FakeViews final : public qv::shell::WindowViews {
  public:
    std::vector<std::string> calls;
    qv::base::Status available(WindowKind) override { return {}; }
    vela::AnyView make_view(const qv::shell::WindowRequest&, qv::shell::WindowCloseNotice notice,
                            vela::Window&, vela::App& cx) override {
        return cx.new_entity<NoticeView>(
            [&](vela::Context<NoticeView>&) { return NoticeView{std::move(notice)}; });
    }
    qv::base::Status select_settings_page(vela::AnyWindowHandle, const std::string& page,
                                          vela::App&) override {
        calls.push_back("select " + page);
        return {};
    }
    qv::base::Status refresh_speech_status(vela::AnyWindowHandle, vela::App&) override { return {}; }
    qv::base::Status set_orb_phase(vela::AnyWindowHandle, const qv::dictation::DictationSnapshot&,
                                   vela::App&) override {
        return {};
    }
    void bind_terminal_keys(vela::App&) override { calls.push_back("terminal keys"); }
    void bind_overlay_keys(vela::App&) override { calls.push_back("overlay keys"); }
    void agents_changed(vela::App&) override {}
    qv::shell::AgentQuestions agent_questions() override { return {}; }
};

struct Harness {
    vela::TestApp t{vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()}};
    qv::shell::AppReceiver posted;
    std::vector<std::string> notices;
    std::shared_ptr<qv::shell::WindowSide> side;
    std::optional<qv::shell::Shell> shell;

    // The native windows through `ops` when given, else through the system's operations.
    explicit Harness(std::shared_ptr<qv::shell::WindowViews> views,
                     std::shared_ptr<qv::shell::WindowOps> ops = nullptr) {
        auto [tx, rx] = qv::shell::app_command_channel();
        posted = std::move(rx);
        side = std::make_shared<qv::shell::WindowSide>(
            ops ? std::make_shared<qv::shell::VelaWindowHost>(t.app(), tx, std::move(views), std::move(ops))
                : std::make_shared<qv::shell::VelaWindowHost>(t.app(), tx, std::move(views)));
        qv::shell::ShellInputs in;
        in.commands = tx;
        in.windows = side;
        in.dictation = qv::shell::testing::idle_dictation();
        in.agent_desk = qv::shell::testing::idle_agent_desk();
        in.effects.start_thread = [](std::string, std::function<void()>) -> qv::base::Status { return {}; };
        in.effects.notify = [this](const qv::shell::Notice& notice, qv::shell::NotificationKind) {
            notices.push_back(notice.title + ": " + notice.body);
        };
        shell.emplace(std::move(in));
        side->attach(*shell);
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
