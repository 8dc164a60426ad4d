// The window side over a fake host with a virtual clock: the display connected for the
// first window and released after the last, the generations that make stale timers
// harmless, the overlay's waiting requests and the shell's timers.

#include "windows/window_side.h"
#include "agents/idle_agent_desk.h"
#include "desktop/tray.h"
#include "dictation/idle_dictation.h"
#include "qv-base/log_capture.h"
#include "qv-proto/response.h"

#include <gtest/gtest.h>

#include <map>

namespace window_side_test {
namespace {

using namespace std::chrono_literals;
using qv::shell::AppCommand;
using qv::shell::WindowKind;
using qv::shell::WindowSide;
namespace cmd = qv::shell::cmd;

using Clock = std::chrono::steady_clock;

// Terminals that hold nothing: requests are answered, nothing is shown.
class FakeTerminals final : public qv::shell::ShellTerminals {
  public:
    qv::proto::Response terminal_request(const qv::proto::Request&) override {
        return qv::proto::Response{true, std::nullopt, {}};
    }
    qv::shell::TypeResult type_into_terminal(const std::string&, bool) override { return "typed"; }
    void apply_terminal_settings(const qv::config::Settings&) override {}
    void apply_palette(bool) override {}
    void close_all_terminals() override {}
    // No hub exists here, so callers get null.
    const vela::Entity<qv::shell::Hub>* hub() const override { return nullptr; }
};

// Stands in for the framework. Errors and answers are fields the test sets, most requests leave a
// line in calls, and time stands still until fire_one or the fixture moves the clock. Callbacks
// given to after wait in timers, so none runs inside the call that set it.
class FakeHost final : public qv::shell::WindowHost {
  public:
    // --- what the test sets ---
    std::optional<std::string> windowed_error;  // every windowed switch fails with it
    // Makes the switch back to headless fail, which is how a failed release is staged.
    std::optional<std::string> headless_error;
    std::optional<std::string> open_error;
    std::optional<qv::shell::DisplayBounds> display = qv::shell::DisplayBounds{0, 0, 1600, 900};
    qv::shell::AgentQuestions questions;
    // Sizes are in kB: 102400 / 1024 gives the 100.0 MB that the release log shows.
    qv::shell::Mem mem{102400, 102400, 0, 0, 0};
    std::optional<std::uint64_t> native;  // the native handle of every window opened
    std::optional<std::string> front_error;
    std::vector<std::string> flags{"topmost", "toolwindow"};
    std::optional<std::string> flags_error;
    // Zero still sends the outcome through the timer queue, so a switch is pending until the test
    // next runs timers.
    std::chrono::nanoseconds switch_takes = 0ns;

    // --- what it saw ---
    std::vector<std::string> calls;
    std::vector<qv::shell::WindowRequest> opened;
    int windowed_switches = 0;
    int headless_switches = 0;

    Clock::time_point clock = Clock::time_point{} + 1000s;

    // Ordered by due time, then by the number taken when the timer was set. Timers due at the same
    // instant therefore fire in the order they were set.
    std::multimap<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> timers;
    std::uint64_t sequence = 0;

    void switch_windowing(bool windowed, std::function<void(qv::base::Status)> done) override {
        (windowed ? windowed_switches : headless_switches)++;
        // The outcome is fixed when the switch starts. Changing the error fields while it is
        // pending does not alter it.
        const auto& error = windowed ? windowed_error : headless_error;
        qv::base::Status outcome;
        if (error) outcome = qv::base::fail(*error);
        after(switch_takes, [done = std::move(done), outcome] { done(outcome); });
    }
    std::optional<qv::shell::DisplayBounds> primary_display() override { return display; }
    qv::base::Result<qv::shell::OpenedWindow> open_window(const qv::shell::WindowRequest& request) override {
        // A refused window leaves no trace in opened or calls, so the next one that succeeds takes
        // the next free number.
        if (open_error) return qv::base::fail(*open_error);
        opened.push_back(request);
        // The count after the push is the handle: the first window is 1, the second 2. Nothing is
        // taken out of opened when a window is removed, so a handle is not given twice and close
        // reports of old windows can be told from those of new ones.
        std::uint32_t handle = static_cast<std::uint32_t>(opened.size());
        calls.push_back("open " + std::string(qv::shell::window_kind_name(request.kind)) + " " +
                        std::to_string(handle));
        return qv::shell::OpenedWindow{handle, {handle, 1}, native};
    }
    qv::base::Status activate_window(std::uint64_t handle) override {
        calls.push_back("activate " + std::to_string(handle));
        return {};
    }
    qv::base::Status remove_window(std::uint64_t handle) override {
        calls.push_back("remove " + std::to_string(handle));
        return {};
    }
    qv::base::Status fit_to_own_display(std::uint64_t handle, std::uint32_t w, std::uint32_t h) override {
        calls.push_back("fit " + std::to_string(handle) + " " + std::to_string(w) + "x" + std::to_string(h));
        return {};
    }
    void start_overlay_to_front(std::uint64_t window, bool topmost) override {
        calls.push_back("settle " + std::to_string(window) + (topmost ? " topmost" : ""));
    }
    qv::base::Status bring_to_front(std::uint64_t window) override {
        calls.push_back("front " + std::to_string(window));
        // The attempt is recorded before the error is returned, so a refused raise still shows up
        // in calls.
        if (front_error) return qv::base::fail(*front_error);
        return {};
    }
    qv::base::Result<std::vector<std::string>> native_window_flags(std::uint64_t) override {
        if (flags_error) return qv::base::fail(*flags_error);
        return flags;
    }
    qv::base::Status select_settings_page(std::uint64_t handle, const std::string& page) override {
        calls.push_back("select " + std::to_string(handle) + " " + page);
        return {};
    }
    qv::base::Status refresh_speech_status(std::uint64_t handle) override {
        calls.push_back("refresh speech " + std::to_string(handle));
        return {};
    }
    qv::base::Status set_orb_phase(std::uint64_t handle, const qv::dictation::DictationSnapshot&) override {
        calls.push_back("orb phase " + std::to_string(handle));
        return {};
    }
    void after(std::chrono::nanoseconds delay, std::function<void()> then) override {
        timers.emplace(std::pair{clock + delay, sequence++}, std::move(then));
    }
    Clock::time_point now() override { return clock; }
    void set_up_kit() override { calls.push_back("kit"); }
    void bind_terminal_keys() override { calls.push_back("bind terminal keys"); }
    void bind_overlay_keys() override { calls.push_back("bind overlay keys"); }
    void apply_theme(qv::config::Theme theme) override {
        calls.push_back("theme " + std::to_string(static_cast<int>(theme)));
    }
    bool theme_is_dark() override { return false; }
    void agents_changed() override {}
    qv::shell::AgentQuestions agent_questions() override { return questions; }
    void trim_working_set() override {
        calls.push_back("trim");
        // Halves the memory figures, so a reading after the trim differs from one before it: 51200
        // / 1024 is 50.0 MB.
        mem.rss_kb = mem.pss_kb = 51200;
    }
    qv::shell::Mem read_mem() override { return mem; }
    qv::base::Status apply_settings_to_view(std::uint64_t, qv::shell::SettingsViewUpdate) override {
        return {};
    }
    qv::base::Status refresh_history_view(std::uint64_t) override { return {}; }
    qv::base::Result<qv::base::json::Value> scroll_history(std::uint64_t, std::optional<std::uint64_t>,
                                                           bool) override {
        return qv::base::json::Value{};
    }
    std::shared_ptr<qv::shell::ShellTerminals> make_terminals(qv::shell::HubInputs) override {
        return std::make_shared<FakeTerminals>();
    }
    void run_debug_command(const qv::shell::Shell&, qv::shell::WindowSide&, const std::string&,
                           const qv::base::json::Value&,
                           qv::shell::ReplyTo<qv::proto::Response> reply) override {
        (void)reply.send(qv::proto::Response{true, std::nullopt, {}});
    }

    // Runs the first timer due by `until`; false when none is.
    bool fire_one(Clock::time_point until) {
        // The first entry is the earliest due, so if it lies after the limit, no later one needs a
        // look.
        if (timers.empty() || timers.begin()->first.first > until) return false;
        // The timer leaves the map before it runs, because its callback may add timers of its own.
        // The node keeps the callback alive meanwhile.
        auto node = timers.extract(timers.begin());
        // Time moves forward to the due time and not back: a timer that was already overdue runs
        // at the present clock.
        clock = std::max(clock, node.key().first);
        node.mapped()();
        return true;
    }
};

// A real Shell and WindowSide over the fake host. Commands the shell posts gather in posted until
// drain hands them back, so a test decides when each step happens. The callbacks below capture
// this, so a fixture must stay where it was built.
struct Fixture {
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<WindowSide> side;
    qv::shell::AppReceiver posted;
    std::vector<std::string> notices;
    std::vector<std::string> threads;
    // Declared after the host, the window side and the vectors, so it is destroyed before them
    // while its callbacks can still reach what they write to.
    std::optional<qv::shell::Shell> shell;

    explicit Fixture(bool headless = false) {
        auto [tx, rx] = qv::shell::app_command_channel();
        posted = std::move(rx);
        qv::shell::ShellInputs in;
        in.commands = tx;
        // The window side needs the finished shell, so the shell is given a maker. The pointer is
        // kept here as well, which lets tests call the window side directly.
        in.windows = [this](const qv::shell::Shell& made) {
            side = std::make_shared<WindowSide>(host, made);
            return side;
        };
        in.dictation = qv::shell::testing::idle_dictation();
        in.agent_desk = qv::shell::testing::idle_agent_desk();
        in.headless = headless;
        // Reports success but drops the body, so the work of a started thread does not happen in
        // these tests.
        in.effects.start_thread = [this](std::string name, std::function<void()>) -> qv::base::Status {
            threads.push_back(name);
            return {};
        };
        in.effects.notify = [this](const qv::shell::Notice& notice, qv::shell::NotificationKind) {
            notices.push_back(notice.title + ": " + notice.body);
        };
        shell.emplace(std::move(in));
        // Discards what building the shell logged, so a test starts with an empty capture.
        qv::base::capture_logs()->take();
    }

    // The commands posted so far go through the handler, as the command loop does.
    void drain() {
        // Asks again after each command, so commands posted by a handler are handled in the same
        // pass.
        while (auto command = posted.try_recv())
            shell->handle_command(std::move(*command));
    }
    // What is due now, and what that posts, until nothing is left.
    void run() { advance(0ns); }
    // Plays time forward to one fixed limit. Commands are drained first and again after each
    // timer, so what a timer posts is handled at that timer's own time, and timers it sets still
    // run if due by the limit. With advance(100ms), a step due at 20 ms that sets another for 40
    // ms has both run. Finally the clock is put at the limit even if nothing was due.
    void advance(std::chrono::nanoseconds by) {
        auto until = host->clock + by;
        drain();
        while (host->fire_one(until))
            drain();
        host->clock = until;
    }
    // Handles one command and whatever is due at once, without letting time pass. Tests that need
    // something to stay pending call handle_command on the shell instead.
    void handle(AppCommand command) {
        shell->handle_command(std::move(command));
        run();
    }
    std::vector<std::string> log_lines(std::string_view target) {
        // Takes the whole capture, so records of other targets are lost too. Some tests call this
        // just to clear the log before the step they check.
        std::vector<std::string> lines;
        for (auto& record : qv::base::capture_logs()->take())
            if (record.target == target) lines.push_back(record.message);
        return lines;
    }
    // A tray whose host thread nobody runs: its state shows what was set.
    qv::base::Receiver<qv::shell::HostCommand> tray_queue;
    // The receiver is kept in tray_queue so that the channel stays open while commands are sent to
    // a host that does not run.
    void add_tray() {
        auto [tx, rx] = qv::base::unbounded_channel<qv::shell::HostCommand>();
        tray_queue = std::move(rx);
        shell->tray.emplace(
            qv::shell::WinHost(std::move(tx), std::make_shared<qv::shell::HostShared>(), nullptr), 0ns);
    }
    // The shell's step for each second of a recording, as the shell hands it to the tick.
    std::function<void(std::uint64_t)> tray_countdown() {
        return [this](std::uint64_t elapsed_secs) { shell->refresh_tray_recording(elapsed_secs); };
    }
    // The window must be open: both branches read through an optional slot without a check. The
    // overlay has a slot type of its own, hence the separate branch.
    qv::shell::WindowIdentity identity_of(WindowKind kind) {
        if (kind == WindowKind::overlay) return side->overlay_slot()->window.identity;
        return side->slot(kind)->identity;
    }
};

std::pair<qv::shell::ReplyTo<qv::proto::Response>, qv::base::ReplyReceiver<qv::proto::Response>>
reply_pair() {
    // The Ping is there to build a call with a reply end; the request itself is not handed to the
    // shell.
    auto [call, rx] = qv::shell::control_call(qv::proto::Request::Ping{});
    return {call.reply, std::move(rx)};
}

// Does not wait: "(none)" means that no answer has been sent so far. An encoded answer ends in a
// newline, which is why the expected texts do too.
std::string answer_of(qv::base::ReplyReceiver<qv::proto::Response>& rx) {
    auto got = rx.try_recv();
    if (!got) return "(none)";
    return qv::proto::encode_response(*got);
}

// --- the display ---

TEST(WindowSideDisplay, TwoOpenRequestsBeforeTheDisplayMakeOneSwitchAndOneWindow) {
    Fixture f;
    // The requests go straight to the shell with no timers run between them, so the second arrives
    // while the first one's switch is still pending.
    f.shell->handle_command(cmd::OpenHistory{});
    f.shell->handle_command(cmd::OpenHistory{});
    EXPECT_TRUE(f.side->display_switching());
    // Enough for the switch, which takes no time here, and for the second request, which waits in
    // short steps and then finds the window already open.
    f.advance(100ms);
    EXPECT_EQ(f.host->windowed_switches, 1);
    EXPECT_EQ(f.host->opened.size(), 1u);
    EXPECT_TRUE(f.side->display_connected());
    EXPECT_TRUE(f.side->slot(WindowKind::history).has_value());
    EXPECT_EQ(f.host->opened[0].title, "Tolvane history");
    EXPECT_EQ(f.host->opened[0].width, 760);
    EXPECT_EQ(f.host->opened[0].height, 680);

    // Closing it releases the display once, after release_after_secs.
    f.handle(cmd::WindowClosed{WindowKind::history, f.identity_of(WindowKind::history)});
    // The result is ignored: the call empties the capture, so the release message is later
    // compared alone.
    f.log_lines("mark");
    // The wait is five seconds: at 4.9 s nothing has been released, and the next 100 ms complete
    // it.
    f.advance(4900ms);
    EXPECT_EQ(f.host->headless_switches, 0);
    f.advance(100ms);
    EXPECT_EQ(f.host->headless_switches, 1);
    EXPECT_FALSE(f.side->display_connected());
    // The first figure of each pair is read before the trim and the second after it.
    EXPECT_EQ(f.log_lines("mark"),
              std::vector<std::string>{"display released: rss 100.0 MB -> 50.0 MB, pss 100.0 MB -> 50.0 MB"});
    // A minute more shows that the release is not repeated.
    f.advance(60s);
    EXPECT_EQ(f.host->headless_switches, 1);

    // The next request connects again.
    f.handle(cmd::OpenHistory{});
    EXPECT_EQ(f.host->windowed_switches, 2);
    EXPECT_EQ(f.host->opened.size(), 2u);
}

// The first window closes at 0 s, so a release is due at 5 s. The request at 3 s overtakes it, and
// the single windowed switch shows that the new window used the connection already there.
TEST(WindowSideDisplay, AWindowAskedForMeanwhileVoidsTheRelease) {
    Fixture f;
    f.handle(cmd::OpenHistory{});
    f.handle(cmd::WindowClosed{WindowKind::history, f.identity_of(WindowKind::history)});
    f.advance(3s);
    f.handle(cmd::OpenConnectors{});
    f.advance(10s);
    EXPECT_EQ(f.host->headless_switches, 0);
    EXPECT_TRUE(f.side->display_connected());
    EXPECT_EQ(f.host->windowed_switches, 1);

    // A stale ReleaseDisplay while the overlay is open releases nothing.
    std::uint64_t stale = f.side->release_generation();
    f.handle(cmd::WindowClosed{WindowKind::connectors, f.identity_of(WindowKind::connectors)});
    f.side->summon_overlay(std::nullopt);
    f.handle(cmd::ReleaseDisplay{stale});
    // This command carries the current generation, so the number does not stop it; the overlay
    // does. A matching generation is not enough to release the display while a window needs it.
    f.handle(cmd::ReleaseDisplay{f.side->release_generation()});
    f.advance(10s);
    EXPECT_EQ(f.host->headless_switches, 0);
    EXPECT_TRUE(f.side->overlay_slot().has_value());
}

// The first close at 0 s sets a timer for 5 s, the second close at 4 s one for 9 s. The first runs
// out at 5 s with an old generation and must change nothing: the display is still held at 8.9 s
// and released at 9 s, a full wait after the last close.
TEST(WindowSideDisplay, AnOvertakenTimerDoesNotShortenTheNextWait) {
    Fixture f;
    f.handle(cmd::OpenHistory{});
    f.handle(cmd::WindowClosed{WindowKind::history, f.identity_of(WindowKind::history)});
    f.advance(3s);
    f.handle(cmd::OpenConnectors{});
    f.advance(1s);
    f.handle(cmd::WindowClosed{WindowKind::connectors, f.identity_of(WindowKind::connectors)});
    f.advance(4900ms);  // the first timer ran out meanwhile
    EXPECT_EQ(f.host->headless_switches, 0);
    EXPECT_TRUE(f.side->display_connected());
    f.advance(100ms);
    EXPECT_EQ(f.host->headless_switches, 1);
}

TEST(WindowSideDisplay, ClosingTheLastWindowWhileTheOverlayOpensStartsNoRelease) {
    Fixture f;
    // With no wait, a release would start the moment the history window closes, before the
    // overlay's next 20 ms step could object.
    f.shell->settings.overlay.release_after_secs = 0;
    f.shell->handle_command(cmd::OpenHistory{});  // the connection starts
    f.side->summon_overlay(std::nullopt);         // waits for it in 20 ms steps
    // Long enough for the switch to end and the history window to open, yet short of the overlay's
    // step at 20 ms. That leaves the overlay asked for but not open, the gap this test is about.
    f.advance(5ms);
    ASSERT_TRUE(f.side->slot(WindowKind::history).has_value());
    EXPECT_TRUE(f.side->overlay_opening());
    f.handle(cmd::WindowClosed{WindowKind::history, f.identity_of(WindowKind::history)});
    // The overlay opens on the connection kept for it, so the count of windowed switches stays at
    // one.
    f.advance(100ms);
    EXPECT_EQ(f.host->headless_switches, 0);
    EXPECT_TRUE(f.side->overlay_slot().has_value());
    EXPECT_EQ(f.host->windowed_switches, 1);
}

TEST(WindowSideDisplay, ZeroSecondsReleasesAtOnce) {
    Fixture f;
    // The release timer is due immediately, so the run inside handle fires it and the switch that
    // follows without moving the clock.
    f.shell->settings.overlay.release_after_secs = 0;
    f.handle(cmd::OpenSettings{});
    f.handle(cmd::WindowClosed{WindowKind::settings, f.identity_of(WindowKind::settings)});
    EXPECT_EQ(f.host->headless_switches, 1);
    EXPECT_FALSE(f.side->display_connected());
}

// Auto makes one try, while a named backend is followed by a try with the other one. The message
// names the last backend tried: a setting of x11 ends with the error from Wayland, and the
// reverse. The fake fails both tries alike, so the count and that name are what reveal the second
// try.
TEST(WindowSideDisplay, FailedSwitchesAreReported) {
    struct Case {
        qv::config::WindowBackend backend;
        std::string log;
        int tries;
    };
    const std::vector<Case> cases = {
        {qv::config::WindowBackend::auto_,
         "cannot open History: There is no display to open a window on (Auto: no screen).", 1},
        {qv::config::WindowBackend::x11,
         "cannot open History: There is no display to open a window on (Wayland: no screen).", 2},
        {qv::config::WindowBackend::wayland,
         "cannot open History: There is no display to open a window on (X11: no screen).", 2},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.shell->settings.overlay.backend = c.backend;
        f.host->windowed_error = "no screen";
        f.handle(cmd::OpenHistory{});
        EXPECT_EQ(f.host->windowed_switches, c.tries);
        EXPECT_EQ(f.log_lines("qv_shell"), std::vector<std::string>{c.log});
        ASSERT_EQ(f.notices.size(), 1u);
        // Compares the title alone, the part before the first colon.
        EXPECT_EQ(f.notices[0].substr(0, f.notices[0].find(':')), "History could not be opened");
        EXPECT_FALSE(f.side->display_connected());
        // The switching state has to end on failure as well, or later requests would keep waiting
        // for a connection that is not coming.
        EXPECT_FALSE(f.side->display_switching());
        EXPECT_TRUE(f.host->opened.empty());
    }
}

// If the switch to headless fails, the side must go on counting the display as connected, since
// the windowed state was not left. The failure is logged, and the release is not retried until
// another window closes.
TEST(WindowSideDisplay, AFailedReleaseKeepsTheDisplay) {
    Fixture f;
    f.shell->settings.overlay.release_after_secs = 0;
    f.host->headless_error = "the window is busy";
    f.handle(cmd::OpenHistory{});
    f.log_lines("qv_shell");
    f.handle(cmd::WindowClosed{WindowKind::history, f.identity_of(WindowKind::history)});
    EXPECT_EQ(f.host->headless_switches, 1);
    EXPECT_TRUE(f.side->display_connected());
    EXPECT_FALSE(f.side->display_switching());
    EXPECT_EQ(f.log_lines("qv_shell"),
              std::vector<std::string>{"could not release the display: the window is busy"});
    // A later scheduling tries again.
    f.host->headless_error.reset();
    // Opens over the display that was kept; closing this window schedules the release that now
    // succeeds.
    f.handle(cmd::OpenHistory{});
    f.handle(cmd::WindowClosed{WindowKind::history, f.identity_of(WindowKind::history)});
    EXPECT_FALSE(f.side->display_connected());
}

// Headless, the window opens without any switch. The sum being zero means that neither count
// moved, even with a release wait of zero.
TEST(WindowSideDisplay, AHeadlessRunNeverConnectsOrReleases) {
    Fixture f(/*headless=*/true);
    f.shell->settings.overlay.release_after_secs = 0;
    f.handle(cmd::OpenSettings{});
    EXPECT_EQ(f.host->opened.size(), 1u);
    f.handle(cmd::WindowClosed{WindowKind::settings, f.identity_of(WindowKind::settings)});
    f.advance(10s);
    EXPECT_EQ(f.host->windowed_switches + f.host->headless_switches, 0);
}

// --- windows ---

TEST(WindowSideWindows, TheUiIsPreparedOnceTerminalKeysFirst) {
    // Two windows are opened but the preparation appears once. The exact list also fixes the
    // order: the kit first, terminal keys before overlay keys, then the theme.
    Fixture f;
    f.handle(cmd::OpenHistory{});
    f.handle(cmd::OpenConnectors{});
    std::vector<std::string> prep;
    for (auto& call : f.host->calls)
        if (call == "kit" || call.starts_with("bind") || call.starts_with("theme")) prep.push_back(call);
    EXPECT_EQ(prep, (std::vector<std::string>{"kit", "bind terminal keys", "bind overlay keys", "theme 0"}));
}

// A report counts only if its identity matches the window now in the slot. Otherwise a late report
// of the first window would clear the slot of the second and schedule a release under an open
// window. The unchanged generation shows that no release was scheduled.
TEST(WindowSideWindows, CloseReportsOfReplacedWindowsChangeNothing) {
    Fixture f;
    f.handle(cmd::OpenHistory{});
    auto first = f.identity_of(WindowKind::history);
    f.handle(cmd::WindowClosed{WindowKind::history, first});
    f.handle(cmd::OpenHistory{});
    auto generation = f.side->release_generation();
    f.handle(cmd::WindowClosed{WindowKind::history, first});  // late report of the old window
    EXPECT_TRUE(f.side->slot(WindowKind::history).has_value());
    EXPECT_EQ(f.side->release_generation(), generation);
    f.handle(cmd::WindowClosed{WindowKind::settings, first});  // an empty slot
    EXPECT_EQ(f.side->release_generation(), generation);
}

// The overlay and the orb closed by the platform: their slots clear only for their own
// window, and the orb's shared flag goes with its window.
TEST(WindowSideWindows, CloseReportsOfTheOverlayAndTheOrbMatchTheirWindow) {
    // The overlay is hidden and summoned again so that a report of the first window can arrive
    // while the second is open.
    Fixture f;
    f.side->summon_overlay(std::nullopt);
    f.run();
    auto first = f.identity_of(WindowKind::overlay);
    f.side->hide_overlay();
    f.side->summon_overlay(std::nullopt);
    f.run();
    auto generation = f.side->release_generation();
    f.handle(cmd::WindowClosed{WindowKind::overlay, first});  // the hidden one, reported late
    EXPECT_TRUE(f.side->overlay_slot().has_value());
    EXPECT_EQ(f.side->release_generation(), generation);
    f.handle(cmd::WindowClosed{WindowKind::overlay, f.identity_of(WindowKind::overlay)});
    EXPECT_FALSE(f.side->overlay_slot().has_value());
    // The last window is gone, so a release was scheduled, which raises the generation.
    EXPECT_GT(f.side->release_generation(), generation);

    f.handle(cmd::ShowOrb{1});
    ASSERT_TRUE(f.shell->orb_shown->load());
    // The identity is that of the old overlay, not of the orb, so both the slot and the shared
    // flag must stay.
    f.handle(cmd::WindowClosed{WindowKind::orb, first});
    EXPECT_TRUE(f.shell->orb_shown->load());
    f.handle(cmd::WindowClosed{WindowKind::orb, f.identity_of(WindowKind::orb)});
    EXPECT_FALSE(f.side->slot(WindowKind::orb).has_value());
    EXPECT_FALSE(f.shell->orb_shown->load());
    f.handle(cmd::ShowOrb{2});  // toggled while closed: a new orb
    EXPECT_TRUE(f.side->slot(WindowKind::orb).has_value());
}

// The second request finds the slot filled and activates window 1 rather than opening another.
TEST(WindowSideWindows, AnOpenWindowIsBroughtForward) {
    Fixture f;
    f.handle(cmd::OpenHistory{});
    f.handle(cmd::OpenHistory{});
    EXPECT_EQ(f.host->opened.size(), 1u);
    EXPECT_EQ(f.host->calls.back(), "activate 1");
}

// The page is asked for before there is a view to show it, so it is held as pending and selected
// after the window opens. It is then cleared, which keeps the second request from selecting
// "speech" again.
TEST(WindowSideWindows, APendingSettingsPageIsSelectedOnceTheViewExists) {
    Fixture f;
    f.handle(cmd::OpenSettingsPage{"speech"});
    EXPECT_EQ(f.host->calls.back(), "select 1 speech");
    EXPECT_FALSE(f.side->pending_settings_page().has_value());
    f.handle(cmd::OpenSettingsPage{"general"});
    EXPECT_EQ(f.host->calls.back(), "select 1 general");
    EXPECT_EQ(std::count(f.host->calls.begin(), f.host->calls.end(), "select 1 speech"), 1);

    // A failed build drops the page.
    Fixture g;
    // The page is dropped with the failed window, so a later opening is not sent to a page from an
    // old request.
    g.host->open_error = "out of windows";
    g.handle(cmd::OpenSettingsPage{"speech"});
    EXPECT_FALSE(g.side->pending_settings_page().has_value());
    EXPECT_EQ(g.notices, std::vector<std::string>{"Settings could not be opened: out of windows"});
}

// --- the overlay ---

TEST(WindowSideOverlay, ThreeSummonsMakeOneWindowAndThreeEqualAnswers) {
    Fixture f;
    // Keeps the display pending long enough for the three requests to join one opening.
    f.host->switch_takes = 30ms;
    std::vector<qv::base::ReplyReceiver<qv::proto::Response>> waiting;
    for (int i = 0; i < 3; ++i) {
        auto [reply, rx] = reply_pair();
        f.shell->windows->summon_overlay(reply);
        waiting.push_back(std::move(rx));
    }
    f.advance(30ms);
    EXPECT_EQ(f.host->opened.size(), 1u);
    // The window is open at 30 ms, but the answer waits for the first paint.
    EXPECT_EQ(answer_of(waiting[0]), "(none)");
    f.advance(20ms);
    // The paint comes at 50 ms. Both times count from the summons: open_ms is 30.0 for the switch
    // and first_paint_ms is 50.0, not the 20 ms since the opening.
    f.handle(cmd::OverlayPainted{});
    std::string first = answer_of(waiting[0]);
    EXPECT_EQ(first,
              "{\"ok\":true,\"data\":{\"overlay\":\"shown\",\"painted\":true,\"open_ms\":30.0,"
              "\"first_paint_ms\":50.0}}\n");
    EXPECT_EQ(answer_of(waiting[1]), first);
    EXPECT_EQ(answer_of(waiting[2]), first);

    // Open: answered at once, nothing changes.
    auto generation = f.side->release_generation();
    auto [reply, rx] = reply_pair();
    f.side->summon_overlay(reply);
    EXPECT_EQ(answer_of(rx), "{\"ok\":true,\"data\":{\"overlay\":\"shown\",\"already_open\":true}}\n");
    EXPECT_EQ(f.side->release_generation(), generation);
    // Summoning an open overlay must not reset the measured paint time.
    EXPECT_EQ(f.side->overlay_first_paint_ms(), 50.0);

    // Toggle hides it.
    auto [toggle, toggled] = reply_pair();
    f.side->toggle_overlay(toggle);
    EXPECT_EQ(answer_of(toggled), "{\"ok\":true,\"data\":{\"overlay\":\"hidden\"}}\n");
    EXPECT_FALSE(f.side->overlay_slot().has_value());
    EXPECT_EQ(f.host->calls.back(), "remove 1");

    // Summoned again: a new window, painted again.
    auto [again, again_rx] = reply_pair();
    f.side->summon_overlay(again);
    f.run();
    EXPECT_EQ(f.host->opened.size(), 2u);
    f.handle(cmd::OverlayPainted{});
    EXPECT_NE(answer_of(again_rx).find("\"painted\":true"), std::string::npos);
}

// The overlay's after-open step and the raise of an open one, by what the platform knows.
TEST(WindowSideOverlay, TheOpenedOverlayIsSizedOnItsDisplayAndBroughtInFront) {
    // The columns after_open and raise are full call lists, so an extra call or a changed order
    // fails the case as much as a missing one.
    struct Case {
        const char* name;
        bool primary;
        std::optional<std::uint64_t> native;
        bool always_on_top;
        std::vector<std::string> after_open;  // the host's calls from the opening on
        std::vector<std::string> raise;       // a summon while it is open
    };
    // Without a primary display the size in pixels is unknown at opening, so the percentages,
    // 70x40, are passed on to fit the window to its own display. The numbers after "settle" and
    // "front" are native handles in decimal: 0x1234 is 4660. The handle with high bits shows that
    // the value passes through as unsigned 64 bits, neither cut short nor turned negative.
    const Case cases[] = {
        {"a primary display, no native window",
         true,
         std::nullopt,
         true,
         {"open overlay 1", "activate 1"},
         {"activate 1"}},
        {"no primary display",
         false,
         std::nullopt,
         true,
         {"open overlay 1", "fit 1 70x40", "activate 1"},
         {"activate 1"}},
        {"a native window kept on top",
         true,
         0x1234u,
         true,
         {"open overlay 1", "settle 4660 topmost", "activate 1"},
         {"activate 1", "front 4660"}},
        {"a native window not on top",
         true,
         0x1234u,
         false,
         {"open overlay 1", "settle 4660", "activate 1"},
         {"activate 1", "front 4660"}},
        {"a native window whose handle has high bits",
         true,
         0xFFFFFFFF80001234u,
         true,
         {"open overlay 1", "settle 18446744071562072628 topmost", "activate 1"},
         {"activate 1", "front 18446744071562072628"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (!c.primary) f.host->display.reset();
        f.host->native = c.native;
        // Affects bring_to_front alone. The step after opening uses start_overlay_to_front, which
        // returns no status.
        f.host->front_error = "Windows would not bring the window to the front";
        f.shell->settings.overlay.width_percent = 70;
        f.shell->settings.overlay.height_percent = 40;
        f.shell->settings.overlay.always_on_top = c.always_on_top;
        f.side->summon_overlay(std::nullopt);
        f.run();
        // The kit, key and theme calls come before the opening, so the comparison starts at the
        // open call.
        auto opened = std::find(f.host->calls.begin(), f.host->calls.end(), "open overlay 1");
        ASSERT_NE(opened, f.host->calls.end());
        EXPECT_EQ(std::vector<std::string>(opened, f.host->calls.end()), c.after_open);
        ASSERT_TRUE(f.side->overlay_slot().has_value());
        EXPECT_EQ(f.side->overlay_slot()->native, c.native);

        // Open: raised, and a refused native raise still answers "already open".
        f.host->calls.clear();
        auto [reply, rx] = reply_pair();
        f.side->summon_overlay(reply);
        // Checked without running timers: the raise happens within the summon itself.
        EXPECT_EQ(f.host->calls, c.raise);
        EXPECT_EQ(answer_of(rx), "{\"ok\":true,\"data\":{\"overlay\":\"shown\",\"already_open\":true}}\n");
    }
}

// The flags are read at the first paint and only if there is a native window, so the case without
// one logs nothing. A failed read is logged and does not stop the paint from being handled.
TEST(WindowSideOverlay, TheFirstPaintLogsTheNativeWindowsFlags) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> native;
        std::optional<std::string> error;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"no native window", std::nullopt, std::nullopt, {}},
        {"read", 7u, std::nullopt, {"overlay _NET_WM_STATE: [\"topmost\", \"toolwindow\"]"}},
        {"not readable",
         7u,
         "native windows are not available on Linux",
         {"cannot read _NET_WM_STATE: native windows are not available on Linux"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.host->native = c.native;
        f.host->flags_error = c.error;
        f.side->summon_overlay(std::nullopt);
        f.run();
        // Messages logged while opening would otherwise be compared with the expected lines.
        qv::base::capture_logs()->take();
        f.handle(cmd::OverlayPainted{});
        std::vector<std::string> lines;
        for (auto& record : qv::base::capture_logs()->take())
            if (record.target == "qv_shell") lines.push_back(record.message);
        EXPECT_EQ(lines, c.lines);
    }
}

// The request must not wait forever for a frame: nothing is sent at 2499 ms, and 2500 ms brings an
// answer with painted false. open_ms is 0.0 because the switch takes no time here.
TEST(WindowSideOverlay, NoFirstFrameIn2500MsAnswersNotPainted) {
    Fixture f;
    auto [reply, rx] = reply_pair();
    f.side->summon_overlay(reply);
    f.advance(2499ms);
    EXPECT_EQ(answer_of(rx), "(none)");
    f.advance(1ms);
    EXPECT_EQ(answer_of(rx),
              "{\"ok\":true,\"data\":{\"overlay\":\"shown\",\"painted\":false,\"open_ms\":0.0,"
              "\"first_paint_ms\":null}}\n");
    f.advance(500ms);
    // A frame that comes after the answer is still measured: 2500 ms + 500 ms gives 3000.0.
    f.handle(cmd::OverlayPainted{});
    EXPECT_EQ(f.side->overlay_first_paint_ms(), 3000.0);
}

// No timer is run before the answer is read, so it is sent within the summon: a headless run does
// not wait for a paint.
TEST(WindowSideOverlay, AHeadlessRunAnswersAtOnceUnpainted) {
    Fixture f(/*headless=*/true);
    auto [reply, rx] = reply_pair();
    f.side->summon_overlay(reply);
    EXPECT_NE(answer_of(rx).find("\"painted\":false"), std::string::npos);
}

// Two requests share one failed connection and must both be answered, or a caller would be left
// waiting. The error goes back in the replies, so no notice is shown. The headless fixture skips
// the connection and fails at the window itself, which has its own wording and answers within the
// call.
TEST(WindowSideOverlay, AFailedOpeningFailsEveryWaitingRequest) {
    Fixture f;
    f.host->windowed_error = "no screen";
    auto [one, one_rx] = reply_pair();
    auto [two, two_rx] = reply_pair();
    f.side->summon_overlay(one);
    f.side->summon_overlay(two);
    f.run();
    std::string failed = "{\"ok\":false,\"error\":\"cannot connect to a display: Wayland: no screen\"}\n";
    EXPECT_EQ(answer_of(one_rx), failed);
    EXPECT_EQ(answer_of(two_rx), failed);
    EXPECT_TRUE(f.notices.empty());

    Fixture g(/*headless=*/true);
    g.host->open_error = "out of windows";
    auto [three, three_rx] = reply_pair();
    g.side->summon_overlay(three);
    EXPECT_EQ(answer_of(three_rx),
              "{\"ok\":false,\"error\":\"cannot open the overlay window: out of windows\"}\n");
}

TEST(WindowSideOverlay, AgentQuestionsOpenAndHideTheOverlay) {
    Fixture f;
    // The first value tells one question from another. The overlay opens for a number it has not
    // yet opened for.
    f.host->questions = {7, true};
    f.handle(cmd::AgentsChanged{});
    EXPECT_TRUE(f.side->overlay_slot().has_value());
    // Hidden by the user: no reopening without a new question.
    f.handle(cmd::HideOverlay{});
    // Question 7 is still waiting, but it has had its opening, so hiding the overlay by hand
    // holds. Number 8 below opens it again, and once no question is left the overlay hides by
    // itself.
    f.handle(cmd::AgentsChanged{});
    EXPECT_FALSE(f.side->overlay_slot().has_value());
    f.host->questions = {8, true};
    f.handle(cmd::AgentsChanged{});
    EXPECT_TRUE(f.side->overlay_slot().has_value());
    f.host->questions = {std::nullopt, false};
    f.handle(cmd::AgentsChanged{});
    EXPECT_FALSE(f.side->overlay_slot().has_value());

    // An overlay the user opened stays.
    f.handle(cmd::HideOverlay{});
    f.side->summon_overlay(std::nullopt);
    f.run();
    // Question 9 finds the overlay already open by request, so its opening is not credited to the
    // question, and the end of the question does not hide it.
    f.host->questions = {9, true};
    f.handle(cmd::AgentsChanged{});
    f.host->questions = {std::nullopt, false};
    f.handle(cmd::AgentsChanged{});
    EXPECT_TRUE(f.side->overlay_slot().has_value());
}

// The question disappears while there is no window to hide yet. The auto-opened mark survives
// until the window opens and is what makes it hide straight away; it is then cleared so that it
// does not affect a later opening.
TEST(WindowSideOverlay, AQuestionAnsweredBeforeTheWindowOpensHidesItAtOnce) {
    Fixture f;
    f.host->questions = {3, true};
    f.shell->handle_command(cmd::AgentsChanged{});  // the opening waits for the display
    f.host->questions = {std::nullopt, false};
    f.shell->handle_command(cmd::AgentsChanged{});
    EXPECT_TRUE(f.side->overlay_auto_opened());
    f.run();
    EXPECT_EQ(f.host->opened.size(), 1u);
    EXPECT_FALSE(f.side->overlay_slot().has_value());
    EXPECT_FALSE(f.side->overlay_auto_opened());
}

// --- the orb and the timers ---

TEST(WindowSideTimers, TheOrbOpensOnceAndAStaleHideTimerDoesNothing) {
    // A second request while the orb is open does not open another. The hide timer carries the
    // generation it was set for, and one that does not match, here one too high, is ignored.
    Fixture f;
    f.handle(cmd::ShowOrb{2});
    f.shell->handle_command(cmd::ShowOrb{1});
    EXPECT_EQ(f.host->opened.size(), 1u);
    EXPECT_TRUE(f.shell->orb_shown->load());
    f.handle(cmd::OrbHideTimer{f.shell->orb_generation + 1});
    EXPECT_TRUE(f.side->slot(WindowKind::orb).has_value());
    // With the current generation the timer works: the orb is there at 7999 ms and gone at 8000
    // ms, and the shared flag goes with it.
    f.side->start_orb_hide_timer(f.shell->orb_generation, 8s);
    f.advance(7999ms);
    EXPECT_TRUE(f.side->slot(WindowKind::orb).has_value());
    f.advance(1ms);
    EXPECT_FALSE(f.side->slot(WindowKind::orb).has_value());
    EXPECT_FALSE(f.shell->orb_shown->load());
}

// The first note, at 0 s, sets a reset for 6 s, and the second, at 4 s, one for 10 s. The reset at
// 6 s belongs to the older note and must leave the newer one alone, which stays through 9.999 s
// and is cleared at 10 s.
TEST(WindowSideTimers, ATrayNoteIsClearedSixSecondsAfterTheNewestNote) {
    Fixture f;
    f.add_tray();
    f.shell->show_tray_note("copied");
    f.advance(4s);
    f.shell->show_tray_note("nothing heard");
    f.advance(2s);  // the first note's reset is overtaken
    EXPECT_EQ(f.shell->tray->state().note, "nothing heard");
    f.advance(3999ms);
    EXPECT_EQ(f.shell->tray->state().note, "nothing heard");
    f.advance(1ms);
    EXPECT_EQ(f.shell->tray->state().note, std::nullopt);
}

// The count changes at each full second and not before: it is 0 at 999 ms, 1 at 1000 ms, 1 at 1999
// ms and 2 at 2000 ms.
TEST(WindowSideTimers, TheRecordingTickCountsWholeSeconds) {
    Fixture f;
    f.add_tray();
    f.side->start_recording_tick(f.tray_countdown());
    f.advance(999ms);
    EXPECT_EQ(f.shell->tray->state().elapsed_secs, 0u);
    f.advance(1ms);
    EXPECT_EQ(f.shell->tray->state().elapsed_secs, 1u);
    f.advance(999ms);
    EXPECT_EQ(f.shell->tray->state().elapsed_secs, 1u);
    f.advance(1ms);
    EXPECT_EQ(f.shell->tray->state().elapsed_secs, 2u);
    // A new start replaces the running tick; a stop ends it.
    f.side->start_recording_tick(f.tray_countdown());
    // The count begins again at 1. Had the old tick kept running, it would have reported 3 at this
    // same moment.
    f.advance(1s);
    EXPECT_EQ(f.shell->tray->state().elapsed_secs, 1u);
    f.side->stop_recording_tick();
    f.advance(5s);
    EXPECT_EQ(f.shell->tray->state().elapsed_secs, 1u);
    // An empty queue shows that the stopped tick does not keep setting itself again.
    EXPECT_TRUE(f.host->timers.empty());
}

// Timers can outlast the shell, so their callbacks must cope with it being gone. Here four are
// pending when the fixture is destroyed, and they are fired afterwards.
TEST(WindowSideTimers, AReleasedShellEndsWaitingTasksWithoutEffect) {
    std::shared_ptr<FakeHost> host;
    {
        Fixture f;
        // This copy keeps the host and its timers alive past the end of the fixture.
        host = f.host;
        host->switch_takes = 50ms;
        f.shell->handle_command(cmd::OpenHistory{});   // the connection starts
        f.shell->handle_command(cmd::OpenSettings{});  // waits in 20 ms steps
        f.side->start_orb_hide_timer(0, 2s);
        f.side->start_tray_note_reset(0, [](std::uint64_t) {});
        // The four are the end of the switch, the settings request's next step, the orb's hide
        // timer and the reset of the tray note.
        EXPECT_EQ(host->timers.size(), 4u);
    }
    // Fires whatever is left, with the limit moving along with the clock. The loop ends because no
    // callback sets a new timer once the shell is gone.
    while (host->fire_one(host->clock + 60s)) {
    }
    EXPECT_TRUE(host->opened.empty());
    // The one switch was started before the shell went; its end opens no window and starts no
    // second try.
    EXPECT_EQ(host->windowed_switches, 1);
}

}  // namespace
}  // namespace window_side_test
