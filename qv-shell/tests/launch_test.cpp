// The launch step and the command loop in the headless test app, with fakes.

#include "qv-base/log_capture.h"
#include "qv-shell/run_shell.h"

#include "vela/headless/test_app.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace qv::shell;
using qv::base::CapturedRecord;
using qv::base::LogLevel;

// Records the window commands the shell hands on, which shows what the loop handled.
class SeenWindows final : public ShellWindows {
  public:
    void summon_overlay(std::optional<ReplyTo<qv::proto::Response>>) override { seen.push_back("summon"); }
    void hide_overlay() override {}
    void toggle_overlay(std::optional<ReplyTo<qv::proto::Response>>) override {}
    void show_window(WindowKind) override {}
    void handle_window_command(AppCommand command) override { seen.emplace_back(app_command_name(command)); }
    bool is_open(WindowKind) override { return false; }
    qv::proto::Response terminal_request(const qv::proto::Request&) override { return {}; }
    void close_all_terminals() override {}
    TypeResult type_into_terminal(const std::string&, bool) override { return "typed"; }
    void show_orb(const qv::dictation::DictationSnapshot&) override {}
    void close_orb() override {}
    void refresh_history_view() override {}
    void start_orb_hide_timer(std::uint64_t, std::chrono::nanoseconds) override {}
    void start_recording_tick() override {}
    void stop_recording_tick() override {}
    void start_tray_note_reset(std::uint64_t) override {}
    void apply_theme(qv::config::Theme) override {}
    void apply_terminal_settings(const qv::config::Settings&) override {}
    void apply_settings_to_view(SettingsViewUpdate) override {}
    std::vector<std::string> seen;
};

struct Launch {
    std::shared_ptr<SeenWindows> windows = std::make_shared<SeenWindows>();
    int memory_reads = 0;
    std::size_t interrupted = 0;
    bool offer = false;
    AppSender sender;
    AppReceiver receiver;

    Launch() {
        auto [tx, rx] = app_command_channel();
        sender = std::move(tx);
        receiver = std::move(rx);
    }

    LaunchInputs inputs(std::optional<qv::proto::Request> first, bool headless = false) {
        ShellMakers makers;
        makers.dictation = [](const qv::config::Settings&, AppSender) {
            return unavailable_dictation_service();
        };
        makers.windows = [this] { return windows; };
        makers.recover_interrupted = [this](DictationService&) { return interrupted; };
        makers.offer_import = [this](const qv::config::Dirs&) { return offer; };
        makers.working_set_kb = [this] {
            ++memory_reads;
            return std::uint64_t{87'347};
        };
        makers.tray = [](AppSender) { return TrayLaunch{std::nullopt, "off"}; };
        makers.apply_shortcuts = [](const std::vector<qv::config::ShortcutBinding>&, ShortcutCallback) {};
        LaunchInputs in;
        in.first_request = std::move(first);
        in.sender = sender;
        in.agent_desk = unavailable_agent_desk();
        in.slot = std::make_shared<DictationSlot>();
        in.receiver = std::move(receiver);
        in.headless = headless;
        in.makers = std::move(makers);
        in.effects = real_shell_effects();
        return in;
    }
};

TEST(Launch, QueuedCommandsFirstThenTheFirstRequestAndNothingAfterQuit) {
    Launch l;
    ASSERT_TRUE(post_app_command(l.sender, cmd::AgentsChanged{}));
    ASSERT_TRUE(post_app_command(l.sender, cmd::OpenHistory{}));
    qv::base::capture_logs()->take();
    vela::TestApp t;
    t.update([&](vela::App& cx) { launch_shell(l.inputs(qv::proto::Request::Quit{}), cx); });
    EXPECT_TRUE(t.run_until([&] { return t.has_quit(); }, 5s));
    EXPECT_EQ(l.windows->seen, (std::vector<std::string>{"AgentsChanged", "OpenHistory"}));
    // The loop has gone: later posts fail.
    EXPECT_FALSE(post_app_command(l.sender, cmd::OpenSettings{}));
    EXPECT_EQ(l.memory_reads, 1);
    auto logged = qv::base::capture_logs()->take();
    bool ready = false;
    for (const auto& record : logged)
        ready |= record == CapturedRecord{LogLevel::info, "qv_shell", "ready: headless, no window (85.3 MB)"};
    EXPECT_TRUE(ready);
}

TEST(Launch, ACommandAfterQuitIsNotHandled) {
    Launch l;
    ASSERT_TRUE(post_app_command(l.sender, cmd::Quit{}));
    ASSERT_TRUE(post_app_command(l.sender, cmd::OpenHistory{}));
    vela::TestApp t;
    t.update([&](vela::App& cx) { launch_shell(l.inputs(std::nullopt), cx); });
    EXPECT_TRUE(t.run_until([&] { return t.has_quit(); }, 5s));
    EXPECT_TRUE(l.windows->seen.empty());
}

// The loop is already waiting when the commands come, from another thread as the control
// server posts them: each post wakes it, and a Quit from there ends the app.
TEST(Launch, CommandsPostedFromAnotherThreadWhileTheLoopWaitsAreHandled) {
    Launch l;
    vela::TestApp t;
    t.update([&](vela::App& cx) { launch_shell(l.inputs(std::nullopt), cx); });
    ASSERT_TRUE(l.windows->seen.empty());
    std::thread([sender = l.sender] { ASSERT_TRUE(post_app_command(sender, cmd::OpenHistory{})); }).join();
    EXPECT_TRUE(t.run_until([&] { return !l.windows->seen.empty(); }, 5s));
    EXPECT_EQ(l.windows->seen, std::vector<std::string>{"OpenHistory"});
    std::thread([sender = l.sender] {
        ASSERT_TRUE(post_app_command(sender, cmd::AgentsChanged{}));
        ASSERT_TRUE(post_app_command(sender, cmd::Quit{}));
    }).join();
    EXPECT_TRUE(t.run_until([&] { return t.has_quit(); }, 5s));
    EXPECT_EQ(l.windows->seen, (std::vector<std::string>{"OpenHistory", "AgentsChanged"}));
    EXPECT_FALSE(post_app_command(l.sender, cmd::OpenSettings{}));
}

TEST(Launch, CrashRecoveryAndTheImportOffer) {
    Launch l;
    l.interrupted = 2;
    l.offer = true;
    qv::base::capture_logs()->take();
    vela::TestApp t;
    t.update([&](vela::App& cx) { launch_shell(l.inputs(std::nullopt), cx); });
    auto logged = qv::base::capture_logs()->take();
    bool warned = false;
    for (const auto& record : logged)
        warned |=
            record == CapturedRecord{LogLevel::warn, "qv_shell",
                                     "2 dictation(s) were interrupted by a crash; their audio is in History "
                                     "(Transcribe again)"};
    EXPECT_TRUE(warned);
    t.advance(2900ms);
    EXPECT_TRUE(l.windows->seen.empty());
    t.advance(200ms);
    EXPECT_EQ(l.windows->seen, std::vector<std::string>{"OpenSettings"});
}

TEST(Launch, NoImportOfferWhenHeadlessAndNoMemoryReadWithInfoOff) {
    Launch l;
    l.offer = true;
    vela::TestApp t;
    qv::base::set_max_log_level(LogLevel::warn);
    t.update([&](vela::App& cx) { launch_shell(l.inputs(std::nullopt, true), cx); });
    qv::base::set_max_log_level(LogLevel::trace);
    t.advance(5s);
    EXPECT_TRUE(l.windows->seen.empty());
    EXPECT_EQ(l.memory_reads, 0);
}

}  // namespace

namespace {

TEST(Launch, FrameworkRecordsReachTheProgramsLog) {
    auto before = vela::log_sink();
    vela::set_log_sink(program_log_sink());
    qv::base::capture_logs()->take();
    VELA_LOG_WARN("vela_windows::window", "the window could not be shown");
    VELA_LOG_ERROR("vela::app", "no display");
    vela::set_log_sink(before);
    EXPECT_EQ(qv::base::capture_logs()->take(),
              (std::vector<qv::base::CapturedRecord>{
                  {LogLevel::warn, "vela_windows::window", "the window could not be shown"},
                  {LogLevel::error, "vela::app", "no display"}}));
}

}  // namespace
