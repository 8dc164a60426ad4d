// The command handler with recording fakes of its neighbours.

#include "qv-shell/shell.h"
#include "qv-base/log_capture.h"
#include "qv-os/env.h"
#include "qv-shell/shell_status.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace qv::shell;
using qv::base::CapturedRecord;
using qv::base::LogLevel;
using qv::proto::Request;
using qv::proto::Response;

// Everything the fakes were asked, in order.
struct Calls {
    std::mutex mutex;
    std::vector<std::string> list;
    void add(std::string call) {
        std::lock_guard lock(mutex);
        list.push_back(std::move(call));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(list, {});
    }
};

class FakeDictation final : public DictationService {
  public:
    explicit FakeDictation(Calls& calls) : calls_(calls) {}
    qv::base::Result<qv::base::ReplyReceiver<qv::base::json::Value>> stop_any_recording() override {
        calls_.add("stop");
        if (fail) return qv::base::fail("nothing is recording");
        return qv::base::reply_channel<qv::base::json::Value>().second;
    }
    DictationActivity dictation_phase() override { return activity; }
    qv::base::Status toggle_recording(qv::dictation::DictationTarget target) override {
        calls_.add("toggle " + std::to_string(static_cast<int>(target)));
        if (fail) return qv::base::fail("the microphone is busy");
        return {};
    }
    qv::base::Status start_recording(qv::dictation::DictationTarget) override {
        calls_.add("start");
        if (fail) return qv::base::fail("the microphone is busy");
        return {};
    }
    void apply_dictation_settings(const qv::config::Settings&) override { calls_.add("apply settings"); }
    qv::base::json::Value build_status_json() override { return {}; }

    DictationActivity activity = DictationActivity::idle;
    bool fail = false;

  private:
    Calls& calls_;
};

class FakeDesk final : public AgentDesk {
  public:
    explicit FakeDesk(Calls& calls) : calls_(calls) {}
    std::optional<Response> handle_agent_control(const Request&) override { return std::nullopt; }
    qv::proto::GateReply handle_agent_request(std::uint64_t, const std::string&, bool,
                                              const std::optional<std::string>&) override {
        return {};
    }
    void stop_hub() override { calls_.add("stop_hub"); }
    void start_hub_if_enabled(const qv::config::Settings&) override {}
    void emergency_stop() override {
        calls_.add("emergency_stop");
        stopped = true;
    }
    qv::base::json::Value agent_snapshot() override {
        qv::base::json::Object snapshot;
        snapshot.push_back({"estop", qv::base::json::Value(stopped)});
        return qv::base::json::Value(std::move(snapshot));
    }
    void update_agent_settings(const qv::config::Settings&) override {}
    void set_approval_timeout(std::chrono::seconds) override {}
    std::string kelda_status_line() override { return "KELDA: fine"; }
    bool refresh_kelda_health(std::chrono::nanoseconds) override { return false; }
    bool stopped = false;

  private:
    Calls& calls_;
};

class FakeWindows final : public ShellWindows {
  public:
    explicit FakeWindows(Calls& calls) : calls_(calls) {}
    void summon_overlay(std::optional<ReplyTo<Response>>) override { calls_.add("summon"); }
    void hide_overlay() override { calls_.add("hide"); }
    void toggle_overlay(std::optional<ReplyTo<Response>>) override { calls_.add("toggle_overlay"); }
    void show_window(WindowKind kind) override {
        calls_.add(std::string("show ") + std::string(window_kind_name(kind)));
    }
    void handle_window_command(AppCommand command) override {
        calls_.add(std::string("window command ") + std::string(app_command_name(command)));
    }
    bool is_open(WindowKind) override { return false; }
    Response terminal_request(const Request& request) override {
        calls_.add(std::string("terminal ") + std::string(request.name()));
        return Response{true, std::nullopt, {}};
    }
    void close_all_terminals() override { calls_.add("close_all_terminals"); }

  private:
    Calls& calls_;
};

struct Fixture {
    Calls calls;
    std::shared_ptr<FakeDictation> dictation = std::make_shared<FakeDictation>(calls);
    std::shared_ptr<FakeDesk> desk = std::make_shared<FakeDesk>(calls);
    qv::shell::AppReceiver posted;
    std::deque<std::function<void()>> threads;  // press threads, run by the test
    bool thread_fails = false;
    std::optional<Shell> shell;

    Fixture() {
        auto [tx, rx] = app_command_channel();
        posted = std::move(rx);
        ShellInputs in;
        in.commands = tx;
        in.dictation = dictation;
        in.agent_desk = desk;
        in.windows = std::make_shared<FakeWindows>(calls);
        in.effects.quit_app = [this] { calls.add("quit_app"); };
        in.effects.start_thread = [this](std::string name, std::function<void()> body) -> qv::base::Status {
            if (thread_fails) return qv::base::fail("Resource temporarily unavailable (os error 11)");
            calls.add("thread " + name);
            threads.push_back(std::move(body));
            return {};
        };
        in.effects.sleep = [this](std::chrono::nanoseconds wait) {
            calls.add("sleep " +
                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
        };
        shell.emplace(std::move(in));
        qv::base::capture_logs()->take();
    }

    // Sends a request through the handler; the answer, when one came.
    std::optional<Response> control(Request request) {
        auto [call, waiter] = control_call(std::move(request));
        shell->handle_command(cmd::Control{std::move(call)});
        while (!threads.empty()) {
            auto body = std::move(threads.front());
            threads.pop_front();
            body();
        }
        auto answer = waiter.try_recv();
        if (!answer) return std::nullopt;
        return std::move(*answer);
    }

    std::vector<std::string> posted_names() {
        std::vector<std::string> names;
        while (auto command = posted.try_recv()) {
            std::string name(app_command_name(*command));
            if (auto* tray = std::get_if<cmd::TrayState>(&*command))
                name += " " + std::to_string(static_cast<int>(tray->phase));
            names.push_back(name);
        }
        return names;
    }
};

Response refused(std::string text) {
    return Response{false, std::move(text), {}};
}

TEST(ShellControl, RequestsAndTheirAnswers) {
    Fixture f;
    EXPECT_EQ(f.control(Request::Window{"History"}),
              refused("no window History; use history, settings or connectors"));
    EXPECT_TRUE(f.calls.take().empty());
    EXPECT_EQ(f.control(Request::Window{"history"}), Response(true, std::nullopt, {}));
    EXPECT_EQ(f.calls.take(), std::vector<std::string>{"show history"});

    EXPECT_EQ(f.control(Request::Debug{"tabs", {}}),
              refused("debug commands are off (start the app with QV_DEBUG=1)"));
    f.shell->settings.general.debug_control = true;
    EXPECT_NE(f.control(Request::Debug{"tabs", {}}),
              refused("debug commands are off (start the app with QV_DEBUG=1)"));

    EXPECT_EQ(f.control(Request::TabOpen{}), Response(true, std::nullopt, {}));
    EXPECT_EQ(f.calls.take(), std::vector<std::string>{"terminal tab-open"});
    EXPECT_EQ(f.control(Request::HubCut{}), refused("not a hub request"));
    EXPECT_EQ(f.control(Request::AgentStatus{}), refused("not an agent request"));
}

TEST(ShellControl, QuitAnswersBeforeQuitIsPosted) {
    Fixture f;
    auto [call, waiter] = control_call(Request::Quit{});
    f.shell->handle_command(cmd::Control{std::move(call)});
    EXPECT_EQ(waiter.try_recv().value(), Response(true, std::nullopt, {}));
    EXPECT_EQ(f.posted_names(), std::vector<std::string>{"Quit"});

    f.shell->handle_command(cmd::Quit{});
    EXPECT_EQ(f.calls.take(), (std::vector<std::string>{"stop_hub", "close_all_terminals", "quit_app"}));
    auto logged = qv::base::capture_logs()->take();
    EXPECT_EQ(logged, (std::vector<CapturedRecord>{{LogLevel::info, "qv_shell", "quitting"}}));
}

TEST(ShellControl, AgentStopWithAReplyCarriesTheStoppedState) {
    Fixture f;
    auto answer = f.control(Request::Action{qv::config::Action::agent_stop});
    ASSERT_TRUE(answer);
    EXPECT_EQ(qv::proto::encode_response(*answer), "{\"ok\":true,\"data\":{\"estop\":true}}\n");
    EXPECT_EQ(f.calls.take(), std::vector<std::string>{"emergency_stop"});
}

TEST(ShellDictation, PressesAndTheirFailures) {
    Fixture f;
    EXPECT_EQ(f.control(Request::DictationToggle{}), Response(true, std::nullopt, {}));
    EXPECT_EQ(f.calls.take(), (std::vector<std::string>{"thread dictation-press", "toggle 2"}));

    f.dictation->fail = true;
    EXPECT_EQ(f.control(Request::DictationStart{}), refused("the microphone is busy"));
    EXPECT_EQ(f.calls.take(), (std::vector<std::string>{"thread dictation-press", "start", "sleep 3000"}));
    EXPECT_EQ(f.posted_names(), (std::vector<std::string>{"TrayState 3", "TrayState 0"}));
    auto logged = qv::base::capture_logs()->take();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0],
              (CapturedRecord{LogLevel::warn, "qv_shell", "dictation press: the microphone is busy"}));

    f.thread_fails = true;
    std::string why = "cannot start a dictation press: Resource temporarily unavailable (os error 11)";
    EXPECT_EQ(f.control(Request::DictationToggle{}), refused(why));
    logged = qv::base::capture_logs()->take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], (CapturedRecord{LogLevel::error, "qv_shell", why}));
}

TEST(ShellDictation, TrayReadyWhileADictationRuns) {
    Fixture f;
    f.shell->handle_command(cmd::TrayState{TrayPhase::Error});
    EXPECT_EQ(f.shell->tray_phase, TrayPhase::Error);
    f.dictation->activity = DictationActivity::recording;
    f.shell->handle_command(cmd::TrayState{TrayPhase::Ready});
    EXPECT_EQ(f.shell->tray_phase, TrayPhase::Recording);
    f.shell->handle_command(cmd::TrayState{TrayPhase::Ready});  // showing Recording: nothing changes
    EXPECT_EQ(f.shell->tray_phase, TrayPhase::Recording);
    f.dictation->activity = DictationActivity::idle;
    f.shell->handle_command(cmd::TrayState{TrayPhase::Ready});
    EXPECT_EQ(f.shell->tray_phase, TrayPhase::Ready);

    f.shell->handle_command(cmd::StopDictation{});
    EXPECT_TRUE(f.calls.take().empty());
    f.dictation->activity = DictationActivity::recording;
    f.shell->handle_command(cmd::StopDictation{});
    f.shell->handle_command(cmd::StartDictation{});
    EXPECT_EQ(f.calls.take(), std::vector<std::string>{"thread dictation-press"});
    auto logged = qv::base::capture_logs()->take();
    EXPECT_EQ(logged.back(), (CapturedRecord{LogLevel::info, "qv_shell::tray",
                                             "Start dictation ignored: a dictation is already going on"}));
}

TEST(ShellShortcuts, RegistrationReportIsLoggedAndKept) {
    Fixture f;
    auto trigger = qv::config::parse_trigger("Ctrl+Space");
    ASSERT_TRUE(trigger);
    shortcut::Registered registered{
        "windows",
        {{*trigger, std::nullopt, ShortcutState::registered, qv::config::Action::dictate},
         {*trigger, std::string("taken by another program"), ShortcutState::failed,
          qv::config::Action::overlay}}};
    f.shell->handle_command(cmd::Shortcut{registered});
    auto logged = qv::base::capture_logs()->take();
    EXPECT_EQ(logged, (std::vector<CapturedRecord>{
                          {LogLevel::info, "qv_shell::shortcuts", "dictate = Ctrl+Space: registered"},
                          {LogLevel::warn, "qv_shell::shortcuts",
                           "overlay = Ctrl+Space: failed (taken by another program)"}}));
    EXPECT_EQ(f.shell->shortcut_backend, "windows");
    EXPECT_EQ(f.shell->shortcuts.size(), 2u);
}

TEST(ShellStatus, TrayText) {
    Fixture f;
    (void)qv::os::set_env_var("QV_NO_TRAY", "1");
    EXPECT_EQ(tray_state_text(*f.shell), "off");
    for (const char* other : {"true", "0", ""}) {
        (void)qv::os::set_env_var("QV_NO_TRAY", other);
        EXPECT_EQ(tray_state_text(*f.shell), "failed") << other;
    }
    (void)qv::os::remove_env_var("QV_NO_TRAY");
    EXPECT_EQ(tray_state_text(*f.shell), "failed");
}

}  // namespace
