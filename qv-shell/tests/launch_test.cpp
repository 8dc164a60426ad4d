// The launch step and the command loop in the headless test app, with fakes.

#include "agents/idle_agent_desk.h"
#include "app/run_shell.h"
#include "cli/doctor.h"
#include "common/effect_count.h"
#include "dictation/idle_dictation.h"
#include "qv-base/log_capture.h"
#include "qv-base/path_text.h"
#include "qv-config/autostart.h"
#include "qv-config/settings_file.h"
#include "qv-dictation/http_mirror.h"
#include "qv-dictation/pipeline.h"
#include "qv-os/registry_access.h"
#include "qv-os/socket.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"
#include "shell/shell_status.h"
#include "shell/status_board.h"

#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace qv::shell;
using qv::base::CapturedRecord;
using qv::base::LogLevel;

// Records the window commands the shell hands on, which shows what the loop handled.
class SeenWindows final : public ShellWindows {
  public:
    // Recorded as a fixed word, not a command name, so a test that compares the whole list would
    // notice an overlay summoned where a window command was expected.
    void summon_overlay(std::optional<ReplyTo<qv::proto::Response>>) override { seen.push_back("summon"); }
    void hide_overlay() override {}
    void toggle_overlay(std::optional<ReplyTo<qv::proto::Response>>) override {}
    void show_window(WindowKind) override {}
    // The command's name goes into the list in call order, so one comparison with a vector of
    // names checks which commands ran, their order, and that nothing else came.
    void handle_window_command(WindowCommand command) override {
        seen.emplace_back(window_command_name(command));
    }
    // The overlay is the one window that can be open here, and a test decides that through
    // overlay_open. The status report's "overlay_open" fact follows this answer.
    bool is_open(WindowKind kind) override { return kind == WindowKind::overlay && overlay_open; }
    WindowFacts window_facts() const override { return {}; }
    qv::proto::Response terminal_request(const qv::proto::Request&) override { return {}; }
    void close_all_terminals() override {}
    TypeResult type_into_terminal(const std::string&, bool) override { return "typed"; }
    void show_orb(const qv::dictation::DictationSnapshot&) override {}
    void close_orb() override {}
    void refresh_history_view() override {}
    void start_orb_hide_timer(std::uint64_t, std::chrono::nanoseconds) override {}
    std::chrono::steady_clock::time_point start_recording_tick(std::function<void(std::uint64_t)>) override {
        return std::chrono::steady_clock::now();
    }
    void stop_recording_tick() override {}
    void start_tray_note_reset(std::uint64_t, std::function<void(std::uint64_t)>) override {}
    void apply_theme(qv::config::Theme) override {}
    void apply_terminal_settings(const qv::config::Settings&) override {}
    void apply_settings_to_view(SettingsViewUpdate) override {}
    void run_debug_command(const std::string&, const qv::base::json::Value&,
                           ReplyTo<qv::proto::Response>) override {}
    // Has no lock. The threads the tests start post commands or wait for a report and leave this
    // list alone; reading happens on the thread that drives the TestApp.
    std::vector<std::string> seen;
    bool overlay_open = false;
};

// What one launch needs, with fakes whose answers are the fields below. The makers capture this
// object by pointer, so it must stay in place and outlive the app; each test therefore declares it
// before its TestApp, which is then destroyed first.
struct Launch {
    std::shared_ptr<SeenWindows> windows = std::make_shared<SeenWindows>();
    // Counts how often the shell asks for its memory use: once for the "ready" log line, and not
    // at all when info logging is off.
    int memory_reads = 0;
    std::size_t interrupted = 0;
    bool offer = false;
    // The program's own start at sign-in and import, and its offer (none: fakes).
    std::shared_ptr<SignInAndImport> sign_in;
    // When true, the offer comes from the program's own maker and the offer field above has no
    // effect.
    bool program_offer = false;
    // Measured on the test app's clock, which the tests move with advance, so nobody really waits
    // three seconds.
    std::chrono::nanoseconds offer_delay = 3s;
    qv::config::Dirs dirs;
    // Filled when the shell calls the dictation maker. Still empty after a launch means the maker
    // was not called.
    std::optional<qv::shell::DictationSetup> dictation_setup;
    qv::config::Settings settings;
    std::shared_ptr<qv::shell::DictationService> dictation = qv::shell::testing::idle_dictation();
    // The tests keep using this end after the launch, to post commands and to see that posting
    // fails once the loop is gone.
    AppSender sender;
    AppReceiver receiver;

    // The channel exists before any launch, so a test can queue commands that the loop finds
    // waiting when it starts.
    Launch() {
        auto [tx, rx] = app_command_channel();
        sender = std::move(tx);
        receiver = std::move(rx);
    }

    // Good for one launch per object, since the receiver is moved out. Settings and dirs are
    // copied here, so a test sets them before this call or changes the returned inputs; the
    // interrupted and offer fields are read later, when the shell calls the makers.
    LaunchInputs inputs(std::optional<qv::proto::Request> first, bool headless = false) {
        ShellMakers makers;
        makers.dictation = [this](qv::shell::DictationSetup setup) {
            dictation_setup = std::move(setup);
            return dictation;
        };
        makers.windows = [this](vela::App&, AppSender, const qv::shell::Shell&) { return windows; };
        makers.recover_interrupted = [this](qv::shell::DictationService&) { return interrupted; };
        makers.offer_import = [this](const qv::config::Dirs&) { return offer; };
        // Must come after the fake offer is set, because it replaces it.
        if (program_offer) makers.offer_import = program_shell_makers({}).offer_import;
        // Without a sign_in object this maker keeps its default.
        if (sign_in) makers.sign_in = [this] { return sign_in; };
        makers.import_offer_delay = offer_delay;
        makers.working_set_kb = [this] {
            ++memory_reads;
            // In KB: 87347 / 1024 = 85.3, the "85.3 MB" that the first test looks for in the log.
            return std::uint64_t{87'347};
        };
        makers.tray = [](AppSender) { return TrayLaunch{std::nullopt, "off"}; };
        makers.apply_shortcuts = [](const std::vector<qv::config::ShortcutBinding>&,
                                    ShortcutCallback) -> std::optional<ShortcutRegistration> {
            return std::nullopt;
        };
        LaunchInputs in;
        in.settings = settings;
        in.dirs = dirs;
        in.first_request = std::move(first);
        in.sender = sender;
        in.agent_desk = qv::shell::testing::idle_agent_desk();
        in.slot = std::make_shared<DictationSlot>();
        in.receiver = std::move(receiver);
        in.switches.headless = headless;
        in.makers = std::move(makers);
        // These are the real effects, not fakes; tests that ask for a status change a switch on
        // them before launching.
        in.effects = real_shell_effects();
        return in;
    }
};

// Two commands are in the queue before the loop exists, and Quit comes as the first request. Both
// names appear in the list, in posting order, so the queue was worked off before the Quit took
// effect.
TEST(Launch, QueuedCommandsFirstThenTheFirstRequestAndNothingAfterQuit) {
    Launch l;
    ASSERT_TRUE(post_app_command(l.sender, cmd::AgentsChanged{}));
    ASSERT_TRUE(post_app_command(l.sender, cmd::OpenHistory{}));
    // Empties the captured log, so that the check below sees records from this launch and not from
    // an earlier test.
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
    // Looks through the whole log for one exact record; other records may stand around it.
    for (const auto& record : logged)
        ready |= record == CapturedRecord{LogLevel::info, "qv_shell", "ready: headless, no window (85.3 MB)"};
    EXPECT_TRUE(ready);
}

TEST(Launch, ACommandAfterQuitIsNotHandled) {
    Launch l;
    ASSERT_TRUE(post_app_command(l.sender, cmd::Quit{}));
    // This post succeeds, because the loop has not started and the channel is open. The command is
    // dropped later, since Quit is ahead of it.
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
    // Nothing was queued before the launch, so the loop has run dry and what follows has to wake
    // it.
    ASSERT_TRUE(l.windows->seen.empty());
    // The thread takes its own copy of the sender and is joined at once, so the command is posted
    // before run_until begins. A failed ASSERT inside the lambda leaves the lambda, not the test.
    std::thread([sender = l.sender] { ASSERT_TRUE(post_app_command(sender, cmd::OpenHistory{})); }).join();
    EXPECT_TRUE(t.run_until([&] { return !l.windows->seen.empty(); }, 5s));
    EXPECT_EQ(l.windows->seen, std::vector<std::string>{"OpenHistory"});
    // One thread posts both, which fixes their order: AgentsChanged is handled first and still
    // shows in the list, then Quit ends the app.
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
    // The fake recovery reports this number, and it must turn up in the warning's text as "2
    // dictation(s)".
    l.interrupted = 2;
    l.offer = true;
    qv::base::capture_logs()->take();
    vela::TestApp t;
    t.update([&](vela::App& cx) { launch_shell(l.inputs(std::nullopt), cx); });
    // Taken straight after the launch, with no time advanced: the warning belongs to the launch
    // step itself, unlike the offer, which waits for its delay.
    auto logged = qv::base::capture_logs()->take();
    bool warned = false;
    for (const auto& record : logged)
        warned |=
            record == CapturedRecord{LogLevel::warn, "qv_shell",
                                     "2 dictation(s) were interrupted by a crash; their audio is in History "
                                     "(Transcribe again)"};
    EXPECT_TRUE(warned);
    // The delay is 3 s. At 2.9 s nothing may have happened; the next step brings the clock to 3.1
    // s, past the delay, and the settings window is asked for.
    t.advance(2900ms);
    EXPECT_TRUE(l.windows->seen.empty());
    t.advance(200ms);
    EXPECT_EQ(l.windows->seen, std::vector<std::string>{"OpenSettings"});
}

// The dictation is made once, from what the launch step was given; the render set-up's
// variables go into the child environment as names to remove.
TEST(Launch, TheDictationSetUpCarriesTheLaunchInputs) {
    Launch l;
    l.dirs = qv::config::Dirs{"/c", "/d", "/s", "/r"};
    // Changes from here on are made to the inputs themselves, because they already hold their own
    // copy of the settings.
    LaunchInputs in = l.inputs(std::nullopt, true);
    in.settings.dictation.model = "small.en";
    in.render.child_vars = {"GALLIUM_DRIVER"};
    in.switches.debug = true;
    // Kept aside because the inputs are moved into the launch, and the check below needs the same
    // pointer to compare.
    auto desk = in.agent_desk;
    vela::TestApp t;
    t.update([&](vela::App& cx) { launch_shell(std::move(in), cx); });
    // Stops the test if the maker was not called, since the next line reads through the optional.
    ASSERT_TRUE(l.dictation_setup);
    const qv::shell::DictationSetup& setup = *l.dictation_setup;
    EXPECT_EQ(setup.dirs, l.dirs);
    EXPECT_EQ(setup.settings.dictation.model, "small.en");
    EXPECT_TRUE(setup.switches.debug);
    EXPECT_EQ(setup.desk, desk);
    EXPECT_TRUE(setup.child_env.set.empty());
    EXPECT_EQ(setup.child_env.remove, std::vector<std::string>{"GALLIUM_DRIVER"});
    EXPECT_FALSE(setup.paste_setup);
    EXPECT_FALSE(setup.agents);
    EXPECT_EQ(setup.terminal_wait, 5s);  // how long a terminal's answer is waited for
    // Its hooks reach this loop.
    ASSERT_TRUE(post_app_command(setup.commands, cmd::OpenHistory{}));
    EXPECT_TRUE(t.run_until([&] { return !l.windows->seen.empty(); }, 5s));
}

TEST(Launch, NoImportOfferWhenHeadlessAndNoMemoryReadWithInfoOff) {
    Launch l;
    // The offer would be made if anyone asked for it, so an empty list after 5 s, well past the 3
    // s delay, is due to the headless switch.
    l.offer = true;
    vela::TestApp t;
    // Has to be set before the launch, where the "ready" line is logged. It goes back to trace
    // right afterwards, because other tests look for info records.
    qv::base::set_max_log_level(LogLevel::warn);
    t.update([&](vela::App& cx) { launch_shell(l.inputs(std::nullopt, true), cx); });
    qv::base::set_max_log_level(LogLevel::trace);
    t.advance(5s);
    EXPECT_TRUE(l.windows->seen.empty());
    EXPECT_EQ(l.memory_reads, 0);
}

std::uint16_t free_port() {
    // Port 0 lets the system pick a free port. The listener closes on return, which leaves the
    // number for the mirror to bind. A result of 0 means that binding or reading the port failed.
    auto listener = qv::os::TcpListener::bind_loopback(0);
    return listener ? listener->port().value_or(0) : 0;
}

// One request on a fresh connection; the whole reply.
std::string ask_port(std::uint16_t port, std::string_view request) {
    auto client = qv::os::TcpStream::connect_loopback(port, 1s);
    // A failed connection gives an empty string, which the mirror test takes as "not up yet" and
    // tries again.
    if (!client) return "";
    (void)client->set_read_timeout(5s);
    if (!client->write_all(request)) return "";
    std::string out;
    char buffer[1024];
    // Reads until the other side closes, an error comes or the 5 s timeout passes, and returns
    // what arrived by then. The whole reply comes back promptly because the mirror closes the
    // connection after answering.
    while (auto n = client->read(buffer)) {
        if (*n == 0) break;
        // The length is passed because read does not promise a terminating zero in the buffer.
        out.append(buffer, *n);
    }
    return out;
}

TEST(Launch, TheHttpMirrorStartsWhenItsSettingIsOn) {
    Launch l;
    l.settings.dictation.http_mirror = true;
    l.settings.dictation.http_port = free_port();
    ASSERT_NE(l.settings.dictation.http_port, 0);
    const std::uint16_t port = l.settings.dictation.http_port;
    qv::base::capture_logs()->take();
    vela::TestApp t;
    t.update([&](vela::App& cx) { launch_shell(l.inputs(std::nullopt), cx); });
    std::string status;
    // The mirror may need a moment before it accepts connections. Up to 200 tries with 10 ms
    // between them give it about 2 s or more. The sleep is real, since advancing the test app's
    // clock does nothing for a socket.
    for (int i = 0; i < 200 && status.empty(); ++i) {
        status = ask_port(port, "GET /status HTTP/1.1\r\n\r\n");
        if (status.empty()) std::this_thread::sleep_for(10ms);
    }
    // The blank line in the expected text pins the body's start right after the headers, whose
    // content is left open.
    EXPECT_TRUE(status.ends_with("\r\n\r\n{\"phase\":\"idle\",\"startedMs\":null}")) << status;
    bool announced = false;
    for (const auto& record : qv::base::capture_logs()->take())
        announced |= record == CapturedRecord{LogLevel::info, "qv_dictation::http",
                                              "HTTP mirror on http://127.0.0.1:" + std::to_string(port)};
    EXPECT_TRUE(announced);
    // The window route reaches the command loop through the shell's host.
    std::string opened = ask_port(port, "POST /windows/history HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_TRUE(opened.ends_with("\r\n\r\n{\"ok\":true,\"window\":\"history\"}")) << opened;
    // Window names are matched with their case, so the capital H is refused. The refused request
    // posts nothing either: the list below holds a single OpenHistory.
    std::string wrong = ask_port(port, "POST /windows/History HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(
        wrong.ends_with(R"({"ok":false,"error":"no window \"History\"; use history, settings or connectors"})"))
        << wrong;
    EXPECT_TRUE(t.run_until([&] { return !l.windows->seen.empty(); }, 5s));
    EXPECT_EQ(l.windows->seen, std::vector<std::string>{"OpenHistory"});
}

TEST(Launch, NoHttpMirrorWhenItsSettingIsOff) {
    Launch l;
    l.settings.dictation.http_mirror = false;
    l.settings.dictation.http_port = free_port();
    vela::TestApp t;
    t.update([&](vela::App& cx) { launch_shell(l.inputs(std::nullopt), cx); });
    // Gives a mirror that was wrongly started time to open its port; a connection refused at once
    // would prove little.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(qv::os::TcpStream::connect_loopback(l.settings.dictation.http_port, 1s));
}

}  // namespace

namespace {

// A report the shell was asked for leaves its facts on the board at the end of that turn;
// any later turn withdraws them, and only a turn that answered a report publishes again.
TEST(Launch, AReportLeavesTheShellsFactsOnTheBoardUntilTheUiThreadRunsAgain) {
    Launch l;
    auto board = std::make_shared<StatusBoard>();
    LaunchInputs in = l.inputs(std::nullopt, true);
    // The test and the shell share this board, so what the shell publishes can be read here
    // without asking it again.
    in.status_board = board;
    in.effects.skip_kelda_health = true;
    vela::TestApp t;
    t.update([&](vela::App& cx) { launch_shell(std::move(in), cx); });
    // What depends on the moment of the report, not on the facts.
    const auto facts_of = [](qv::base::json::Value report) {
        auto& members = *report.as_object();
        // Memory and uptime can differ between the reply and a later read of the board, so they
        // are taken out before comparing. The report comes in by value, which leaves the caller's
        // copy whole.
        std::erase_if(members, [](const auto& m) { return m.key == "memory" || m.key == "uptime_secs"; });
        return report;
    };
    // Sends a status request through the command loop and drives the app until the reply is there.
    // A missing or failed answer comes back as a value that is not an object, which the check
    // after the first call catches.
    const auto ask_the_shell = [&] {
        auto [call, reply] = control_call(qv::proto::Request::Status{});
        EXPECT_TRUE(post_app_command(l.sender, cmd::Control{std::move(call)}));
        std::optional<qv::proto::Response> answer;
        EXPECT_TRUE(t.run_until(
            [&] {
                // Polls without blocking, because this same thread has to run the turn that
                // produces the answer.
                if (auto got = reply.try_recv()) answer = std::move(*got);
                return answer.has_value();
            },
            5s));
        return answer && answer->ok ? facts_of(answer->data) : qv::base::json::Value();
    };
    // The launch ran turns of its own, but nobody asked for a report in them.
    EXPECT_FALSE(board->report());

    qv::base::json::Value asked = ask_the_shell();
    ASSERT_TRUE(asked.is_object());
    EXPECT_EQ(asked["overlay_open"], qv::base::json::Value(false));
    std::optional<qv::base::json::Value> left = board->report();
    ASSERT_TRUE(left);
    EXPECT_EQ(facts_of(*left), asked);
    EXPECT_TRUE(board->report()) << "read again while the UI thread runs nothing";

    // A turn that changes a fact: the board holds nothing, from inside the turn on.
    bool inside = true;
    t.update([&](vela::App&) {
        l.windows->overlay_open = true;
        inside = board->report().has_value();
    });
    EXPECT_FALSE(inside);
    EXPECT_FALSE(board->report());
    // A command that asks for no report publishes nothing.
    ASSERT_TRUE(post_app_command(l.sender, cmd::AgentsChanged{}));
    ASSERT_TRUE(t.run_until([&] { return l.windows->seen.size() == 1; }, 5s));
    // The command is recorded in the middle of its turn. Running until idle makes sure the turn's
    // end, where a report could be published, has passed before the board is read.
    t.run_until_idle();
    EXPECT_FALSE(board->report());

    asked = ask_the_shell();
    EXPECT_EQ(asked["overlay_open"], qv::base::json::Value(true));
    left = board->report();
    ASSERT_TRUE(left);
    EXPECT_EQ(facts_of(*left), asked);
}

// Each command the loop takes runs in a turn of its own, so that a status request that
// waits for the facts of the next turn's end is answered at the end of the first command
// queued, not after them all, though that command asked for no report. Once the app has
// gone, the board waits for nothing.
TEST(Launch, EachCommandIsATurnAndAWaitingStatusIsAnsweredAtTheFirstEnd) {
    Launch l;
    auto board = std::make_shared<StatusBoard>();
    const auto wake = [&l] { return post_app_command(l.sender, cmd::AgentsChanged{}); };
    {
        LaunchInputs in = l.inputs(std::nullopt, true);
        in.status_board = board;
        in.effects.skip_kelda_health = true;
        vela::TestApp t;
        t.update([&](vela::App& cx) { launch_shell(std::move(in), cx); });
        // At each end of a turn: the commands handled so far, and whether a report is ready.
        std::vector<std::pair<std::size_t, bool>> ends;
        vela::Subscription observed = t.update([&](vela::App& cx) {
            return vela::on_turn_end(
                cx, [&](vela::App&) { ends.emplace_back(l.windows->seen.size(), board->report().has_value()); });
        });
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(post_app_command(l.sender, cmd::AgentsChanged{}));
        int wake_ups = 0;
        std::optional<qv::base::json::Value> answered;
        // await_report blocks, so it runs on its own thread while this one drives the app. What it
        // writes is read after the join, which makes plain variables enough.
        std::thread asking([&] {
            auto report = board->await_report(5s, [&] {
                ++wake_ups;
                return wake();
            });
            if (report) answered = std::move(*report);
        });
        // No turn runs in this loop. The three commands must still be queued when the request
        // registers, or the first turn could end before anyone waits for its facts.
        for (auto end = std::chrono::steady_clock::now() + 5s;
             !board->wanted() && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(board->wanted()) << "the request did not ask";
        // Four is the three queued commands plus the one that the request's wake-up posts.
        EXPECT_TRUE(t.run_until([&] { return l.windows->seen.size() == 4; }, 5s));
        asking.join();
        EXPECT_TRUE(answered) << "no report";
        EXPECT_EQ(wake_ups, 1);
        // Skips turns that ended before any command was handled. The one found must read {1,
        // true}: one command done and a report ready, with the others still queued.
        auto first = std::find_if(ends.begin(), ends.end(), [](const auto& end) { return end.first > 0; });
        ASSERT_NE(first, ends.end());
        EXPECT_EQ(*first, std::make_pair(std::size_t{1}, true)) << "the first command's turn ended without a report";
        // Several turns may end with the same count, so repeats are folded: 0, 1, 1, 2, 3, 4
        // becomes 1, 2, 3, 4. Two commands sharing a turn would leave a gap, such as 1, 3.
        std::vector<std::size_t> handled;
        for (const auto& [seen, ready] : ends)
            if (seen > 0 && (handled.empty() || handled.back() != seen)) handled.push_back(seen);
        EXPECT_EQ(handled, (std::vector<std::size_t>{1, 2, 3, 4}));
    }
    // The app is gone, so the answer is the unfollowed error and not a report.
    auto after = board->await_report(5s, wake);
    EXPECT_TRUE(!after && after.error() == StatusMiss::unfollowed);
}

// An effect that another thread posted before a status came (a started dictation, a shown
// orb: the command's reply has gone out, the UI thread has yet to run it) holds the status
// back until the end of the turn that ran it; facts published before then, at the end of
// the turns of the commands queued ahead of it, are not shown. The commands queued after it
// are not waited for.
TEST(Launch, AStatusWaitsForTheEffectsPostedBeforeIt) {
    Launch l;
    auto board = std::make_shared<StatusBoard>();
    LaunchInputs in = l.inputs(std::nullopt, true);
    in.status_board = board;
    in.effects.skip_kelda_health = true;
    vela::TestApp t;
    t.update([&](vela::App& cx) { launch_shell(std::move(in), cx); });
    std::vector<std::pair<std::size_t, bool>> ends;
    vela::Subscription observed = t.update([&](vela::App& cx) {
        return vela::on_turn_end(
            cx, [&](vela::App&) { ends.emplace_back(l.windows->seen.size(), board->report().has_value()); });
    });
    // The queue is built as two plain commands, the counted effect, then two more, so the effect
    // is third in line and its turn ends with three names in the list.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(post_app_command(l.sender, cmd::AgentsChanged{}));
    // Posting through this helper enters the effect in the board's count, which is how a later
    // status knows there is something to wait for.
    ASSERT_TRUE(post_counted_effect(l.sender, board->effects().get(), cmd::ShowOrb{1}));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(post_app_command(l.sender, cmd::AgentsChanged{}));
    EXPECT_FALSE(board->report());
    std::optional<qv::base::json::Value> answered;
    std::thread asking([&] {
        auto report = board->await_report(5s, [&l] { return post_app_command(l.sender, cmd::AgentsChanged{}); });
        if (report) answered = std::move(*report);
    });
    for (auto end = std::chrono::steady_clock::now() + 5s;
         !board->wanted() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(1ms);
    // At least five, not exactly: the request's own wake-up adds a sixth command, which may be
    // handled in the same run.
    EXPECT_TRUE(t.run_until([&] { return l.windows->seen.size() >= 5; }, 5s));
    asking.join();
    ASSERT_TRUE(answered) << "no report";
    // Finds the first turn end with a report to show. A count of 1 or 2 would mean facts from
    // before the effect, and 4 or more would mean waiting for commands behind it.
    auto first = std::find_if(ends.begin(), ends.end(), [](const auto& end) { return end.second; });
    ASSERT_NE(first, ends.end());
    EXPECT_EQ(first->first, 3u) << "the first report ready was not the one of the effect's turn";
    EXPECT_EQ(l.windows->seen[2], "ShowOrb");
    EXPECT_EQ(board->effects()->handled_count(), 1u);
}

TEST(Launch, FrameworkRecordsReachTheProgramsLog) {
    // The sink is shared by the process, so the old one is kept and put back before the check.
    auto before = vela::log_sink();
    vela::set_log_sink(program_log_sink());
    qv::base::capture_logs()->take();
    VELA_LOG_WARN("vela_windows::window", "the window could not be shown");
    VELA_LOG_ERROR("vela::app", "no display");
    vela::set_log_sink(before);
    // Compares the whole log, so level, target and text must pass through unchanged and no further
    // record may appear.
    EXPECT_EQ(qv::base::capture_logs()->take(),
              (std::vector<qv::base::CapturedRecord>{
                  {LogLevel::warn, "vela_windows::window", "the window could not be shown"},
                  {LogLevel::error, "vela::app", "no display"}}));
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The program's own start at sign-in and import behind the shell, with Vantrel's data in
// a home folder of the test's own.
class LaunchWithTheImport : public ::testing::Test {
  public:
    // Must stay the first member: the paths below are built from it, and members are set up in
    // declaration order and destroyed in reverse.
    qv::testing::TempDir tmp;
    fs::path home = tmp / "home";
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    // Points HOME at the copied folder for as long as the fixture lives, so a lookup through HOME
    // finds the test's data and not the user's.
    qv::testing::ScopedEnv home_env{"HOME", qv::base::path_text(home)};
    // Stands in for the system registry; the sign-in test reads back from it what the shell wrote.
    qv::os::FakeRegistry registry;

    LaunchWithTheImport() {
        // Tests work on a copy, so the data in the source tree stays the same whatever an import
        // does in the home folder.
        fs::copy(qv::testing::source_dir() / "qv-shell/tests/data/vantrel-home", home,
                 fs::copy_options::recursive);
        EXPECT_TRUE(qv::config::save_user_settings(qv::config::default_settings(), dirs));
    }

    // Call this before inputs(), which reads these three fields. A test that wants no offer sets
    // program_offer back to false afterwards.
    void program_parts(Launch& l) {
        l.dirs = dirs;
        l.sign_in = program_sign_in_and_import(registry);
        l.program_offer = true;
    }

    // The doctor's "vantrel" row through the program's own import operations.
    std::string vantrel_row() {
        // The two import questions go to the real operations and the rest get fixed empty answers,
        // so the row depends on the test's folders and not on the machine.
        class ImportOnly final : public DoctorOps {
          public:
            qv::dictation::MachineFacts machine_facts() override { return {}; }
            std::vector<qv::dictation::InputDevice> input_devices() override { return {}; }
            std::string describe_paste_method() override { return {}; }
            bool has_autostart() override { return false; }
            bool query_autostart() override { return false; }
            std::string format_autostart_location() override { return {}; }
            std::optional<ImportState> load_migration_state(const qv::config::Dirs& d) override {
                return real_doctor_ops().load_migration_state(d);
            }
            std::optional<std::uint64_t> check_migration_offer(const fs::path& h,
                                                               const qv::config::Dirs& d) override {
                return real_doctor_ops().check_migration_offer(h, d);
            }
        } ops;
        for (const DoctorRow& row : run_doctor(dirs, "tolvane", ops))
            if (row.label == "vantrel") return row.detail;
        // A missing row fails the test here but lets it go on, because ASSERT cannot be used in a
        // function that returns a value.
        ADD_FAILURE() << "no vantrel row";
        return {};
    }
};

TEST_F(LaunchWithTheImport, AWindowedLaunchOffersTheImportOnceAndAtMostOnce) {
    // This file is what carries "already offered" from one launch to the next.
    const fs::path marker = qv::config::app_data_dir(dirs) / "migration-offered";
    {
        Launch l;
        program_parts(l);
        l.offer_delay = 40ms;
        vela::TestApp t;
        t.update([&](vela::App& cx) { launch_shell(l.inputs(std::nullopt), cx); });
        // The marker is there before the delay has passed, so the offer counts as made even if the
        // app closes before the settings window opens.
        EXPECT_TRUE(fs::is_regular_file(marker));
        // The delay is 40 ms: nothing at 30 ms, the offer by 50 ms, and no second one in the 5 s
        // after that.
        t.advance(30ms);
        EXPECT_TRUE(l.windows->seen.empty());
        t.advance(20ms);
        EXPECT_EQ(l.windows->seen, std::vector<std::string>{"OpenSettings"});
        t.advance(5s);
        EXPECT_EQ(l.windows->seen, std::vector<std::string>{"OpenSettings"});
    }
    // A new launch over the same folders, so the marker is found. Its delay is the default 3 s,
    // and the 5 s advanced below would have shown an offer.
    Launch again;
    program_parts(again);
    vela::TestApp t;
    t.update([&](vela::App& cx) { launch_shell(again.inputs(std::nullopt), cx); });
    t.advance(5s);
    EXPECT_TRUE(again.windows->seen.empty());
}

TEST_F(LaunchWithTheImport, TheImportsSummaryStaysAsTheSettingsNotice) {
    Launch l;
    program_parts(l);
    // Back to the fake offer, which says no, so the import runs because of the posted command
    // alone.
    l.program_offer = false;
    vela::TestApp t;
    // An optional, because the shell can be made only inside the update call but is read after it.
    std::optional<vela::Entity<Shell>> shell;
    t.update([&](vela::App& cx) { shell.emplace(launch_shell(l.inputs(std::nullopt), cx)); });
    ASSERT_TRUE(post_app_command(l.sender, cmd::RunImport{false}));
    const auto notice = [&] { return shell->read(t.app()).settings_notice; };
    ASSERT_TRUE(t.run_until([&] { return notice().has_value(); }, 5s));
    const std::vector<std::string> lines = qv::testing::split_lines(*notice());
    // An ASSERT, since the lines are indexed up to 7 below.
    ASSERT_EQ(lines.size(), 9u) << *notice();
    EXPECT_EQ(lines.front(), "models: reading " +
                                 qv::base::path_text(home / ".local/share/vantrel" / "models") +
                                 " in place (nothing copied)");
    EXPECT_EQ(lines[1], "settings: 20 changed in " + qv::base::path_text(qv::config::settings_path(dirs)));
    // The counts need not add up: 2 with audio and 5 whose audio is gone make 7 of the 8 entries.
    EXPECT_EQ(lines[7],
              "history: 8 entries imported, 2 with audio (used where it is), 5 whose audio is gone");
    // The shell took over the settings the import wrote.
    EXPECT_EQ(shell->read(t.app()).settings.dictation.language, "de");
    // The doctor gets nothing from the running shell. It finds the result through the folders, so
    // the import must have stored its state there.
    EXPECT_EQ(vantrel_row(), "imported 8 entries; 0 keybinding(s) switched off");
}

TEST_F(LaunchWithTheImport, DecliningTheImportIsWhatTheDoctorReads) {
    Launch l;
    program_parts(l);
    l.program_offer = false;
    // Checked before declining, to show that the data is found at first and that the later text
    // comes from the decline.
    EXPECT_TRUE(vantrel_row().starts_with("found, not imported: 8 history entries")) << vantrel_row();
    vela::TestApp t;
    std::optional<vela::Entity<Shell>> shell;
    t.update([&](vela::App& cx) { shell.emplace(launch_shell(l.inputs(std::nullopt), cx)); });
    ASSERT_TRUE(post_app_command(l.sender, cmd::DismissImport{}));
    // The notice serves as the sign that the command was handled; the doctor is asked after that.
    ASSERT_TRUE(t.run_until([&] { return shell->read(t.app()).settings_notice.has_value(); }, 5s));
    EXPECT_EQ(vantrel_row(), "not found, or the import was declined");
}

TEST_F(LaunchWithTheImport, StartAtSignInAndTheSettingsFactGoThroughTheRegistry) {
    Launch l;
    program_parts(l);
    l.program_offer = false;
    vela::TestApp t;
    std::optional<vela::Entity<Shell>> shell;
    t.update([&](vela::App& cx) { shell.emplace(launch_shell(l.inputs(std::nullopt), cx)); });
    // Builds the settings facts anew on each call, inside an update because that needs access to
    // the shell, and hands the flag out through a captured local.
    const auto autostart_fact = [&] {
        bool on = false;
        shell->update(t.app(),
                      [&](Shell& s, vela::Context<Shell>&) { on = build_settings_info(s).autostart; });
        return on;
    };
    const auto value = [&] {
        return registry.get(qv::os::RegistryRoot::current_user, qv::config::autostart_key_path(), "Tolvane");
    };
    EXPECT_FALSE(autostart_fact());
    ASSERT_TRUE(post_app_command(l.sender, cmd::SetAutostart{1}));
    // Waits on the registry value itself, so the fact is read after the write has happened.
    ASSERT_TRUE(t.run_until([&] { return value().has_value(); }, 5s));
    EXPECT_TRUE(autostart_fact());
    ASSERT_TRUE(post_app_command(l.sender, cmd::SetAutostart{0}));
    ASSERT_TRUE(t.run_until([&] { return !value().has_value(); }, 5s));
    EXPECT_FALSE(autostart_fact());
    // Turning off what is already off is no failure.
    qv::base::capture_logs()->take();
    ASSERT_TRUE(post_app_command(l.sender, cmd::SetAutostart{0}));
    // Queued behind the second "off", so once the app has quit, that command has been handled and
    // its log records are complete.
    ASSERT_TRUE(post_app_command(l.sender, cmd::Quit{}));
    ASSERT_TRUE(t.run_until([&] { return t.has_quit(); }, 5s));
    for (const auto& record : qv::base::capture_logs()->take())
        EXPECT_NE(record.level, LogLevel::warn) << record.message;
}

}  // namespace
