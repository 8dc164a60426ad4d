// The command handler with recording fakes of its neighbours.

#include "shell/shell.h"
#include "agents/agent_service.h"
#include "qv-base/json_writer.h"
#include "qv-base/log_capture.h"
#include "qv-base/path_text.h"
#include "qv-config/settings_file.h"
#include "qv-config/settings_writer.h"
#include "qv-os/env.h"
#include "qv-testing/testing.h"
#include "shell/shell_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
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
    // Held by add and take whenever they touch the list, so a fake may record a call on one thread
    // while the test reads on another.
    std::mutex mutex;
    std::vector<std::string> list;
    void add(std::string call) {
        std::lock_guard lock(mutex);
        list.push_back(std::move(call));
    }
    // Hands out the calls recorded so far and leaves the list empty, so a test sees just what
    // happened since its previous take. A test that must ignore its own setup calls take once and
    // drops the result.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(list, {});
    }
};

// Dictation service that records presses and settings changes but records no sound. Tests steer it
// through the public fields: activity is what the handler reads back, fail turns presses and stops
// into errors.
class FakeDictation final : public DictationService {
  public:
    explicit FakeDictation(Calls& calls) : calls_(calls) {}
    // The call is noted before fail is looked at, so a refused stop still shows in the list. On
    // success only the receiving half leaves; the sending half dies with the temporary pair, so no
    // transcript or status ever arrives on it.
    qv::base::Result<qv::base::ReplyReceiver<qv::base::json::Value>> stop_any_recording() override {
        calls_.add("stop");
        if (fail) return qv::base::fail("nothing is recording");
        return qv::base::reply_channel<qv::base::json::Value>().second;
    }
    // Not recorded, so the handler may ask for the activity as often as it likes without changing
    // the expected call lists.
    DictationActivity dictation_phase() override { return activity; }
    qv::base::Status toggle_recording(qv::dictation::DictationTarget target) override {
        // The target goes into the list as its enum number. A DictationToggle request arrives as
        // "toggle 2"; reordering DictationTarget would change that text.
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
    std::optional<std::string> last_speech_device() override { return device; }
    std::size_t recover_interrupted_entries() override { return 0; }
    std::shared_ptr<qv::dictation::MirrorService> mirror_service() override { return nullptr; }

    DictationActivity activity = DictationActivity::idle;
    // Makes stop_any_recording, toggle_recording and start_recording return an error. The other
    // methods ignore it.
    bool fail = false;
    // The speech device reported to the settings view; empty until a test sets it.
    std::optional<std::string> device;

  private:
    // A reference, so the Calls object has to outlive the fake. Fixture ensures this by declaring
    // its calls member before the fakes.
    Calls& calls_;
};

// Agent desk with no hub, no broker and no tabs behind it. It remembers one piece of state,
// whether the emergency stop was hit, and gives it back in agent_snapshot.
class FakeDesk final : public AgentDesk {
  public:
    explicit FakeDesk(Calls& calls) : calls_(calls) {}
    // Takes no request for itself. With this answer in place the tests expect HubCut and
    // AgentStatus to come back as refusals.
    std::optional<Response> handle_agent_control(const Request&) override { return std::nullopt; }
    qv::proto::GateReply handle_agent_request(std::uint64_t, const std::string&, bool,
                                              const std::optional<std::string>&) override {
        return {};
    }
    void stop_hub() override { calls_.add("stop_hub"); }
    void start_hub_if_enabled(const qv::config::Settings&) override {}
    // Sets the flag that agent_snapshot reports as "estop". A snapshot taken before this call says
    // false, one taken after it says true, which lets a test tell the order of the two.
    void emergency_stop() override {
        calls_.add("emergency_stop");
        stopped = true;
    }
    qv::base::json::Value agent_snapshot() override {
        qv::base::json::Object snapshot;
        snapshot.push_back({"estop", qv::base::json::Value(stopped)});
        return qv::base::json::Value(std::move(snapshot));
    }
    void update_agent_settings(const qv::config::Settings&) override { calls_.add("update_agent_settings"); }
    void commit_tab_send(std::uint64_t tab, const std::string& text, bool enter) override {
        calls_.add("commit_tab_send " + std::to_string(tab) + " " + text + (enter ? " +enter" : ""));
    }
    void set_approval_timeout(std::chrono::seconds timeout) override {
        calls_.add("set_approval_timeout " + std::to_string(timeout.count()));
    }
    std::string kelda_status_line() override { return "KELDA: fine"; }
    // The age is cut down to whole seconds for the list, so ten seconds reads
    // "refresh_kelda_health 10". The result says whether the health changed, and with it whether
    // the handler posts AgentsChanged.
    bool refresh_kelda_health(std::chrono::nanoseconds max_age) override {
        calls_.add("refresh_kelda_health " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(max_age).count()));
        return kelda_changed;
    }
    // Stands for the question whether a check is due. It leaves no trace in the list; a granted
    // claim shows up as the "thread kelda-health" that follows.
    bool claim_kelda_health_check(std::chrono::nanoseconds) override { return kelda_due; }
    std::shared_ptr<qv::agents::AgentKit> agent_kit() override { return nullptr; }
    std::shared_ptr<AgentTabSet> agent_tab_set() override { return nullptr; }
    qv::base::Status save_hub_enabled(bool) override { return qv::base::fail("no hub in this test"); }
    qv::base::Result<qv::base::json::Value> connectors_hub_operation(const ConnectorsOp&) override {
        return qv::base::fail("no hub in this test");
    }
    std::shared_ptr<qv::agents::Broker> agent_broker() override { return nullptr; }
    bool stopped = false;
    bool kelda_changed = false;
    // True from the start, so a status report in a test that does not care about this still queues
    // a health check, which stays unrun until run_threads.
    bool kelda_due = true;

  private:
    Calls& calls_;
};

// Window side that opens nothing. Showing a window is recorded but does not add it to open; a test
// that needs a window to count as open puts its kind into that field itself.
class FakeWindows final : public ShellWindows {
  public:
    explicit FakeWindows(Calls& calls) : calls_(calls) {}
    // The reply is unnamed and dropped without an answer, so a requester waiting on it through
    // this fake hears nothing. The same holds for toggle_overlay.
    void summon_overlay(std::optional<ReplyTo<Response>>) override { calls_.add("summon"); }
    void hide_overlay() override { calls_.add("hide"); }
    void toggle_overlay(std::optional<ReplyTo<Response>>) override { calls_.add("toggle_overlay"); }
    void show_window(WindowKind kind) override {
        calls_.add(std::string("show ") + std::string(window_kind_name(kind)));
    }
    void handle_window_command(WindowCommand command) override {
        calls_.add(std::string("window command ") + std::string(window_command_name(command)));
    }
    // Looks in the list the test filled. The handler uses the answer to decide whether a view is
    // refreshed or the overlay summoned.
    bool is_open(WindowKind kind) override { return std::ranges::find(open, kind) != open.end(); }
    WindowFacts window_facts() const override { return facts; }
    WindowFacts facts;
    // Records the request's name first and then looks at terminal_error, so a request that fails
    // is still in the list. That is how a test can see that a failed send reached the terminal but
    // was not committed.
    Response terminal_request(const Request& request) override {
        calls_.add(std::string("terminal ") + std::string(request.name()));
        if (terminal_error) return Response{false, *terminal_error, {}};
        return Response{true, std::nullopt, {}};
    }
    std::optional<std::string> terminal_error;
    void close_all_terminals() override { calls_.add("close_all_terminals"); }
    // As with terminal_request, the attempt is recorded before type_error decides the outcome. The
    // success text is the exact value the dictation's waiter receives.
    TypeResult type_into_terminal(const std::string& text, bool enter) override {
        calls_.add("type " + text + (enter ? " +enter" : ""));
        if (type_error) return std::unexpected(*type_error);
        return "pasted into the terminal";
    }
    std::optional<std::string> type_error;
    void show_orb(const qv::dictation::DictationSnapshot& state) override {
        // Keeps the first four characters of the state's debug text, enough to tell the phases
        // apart without tying the lists to its details: Recording becomes "Reco", Error becomes
        // "Erro", Busy stays whole.
        calls_.add("show_orb " + qv::dictation::debug_text(state).substr(0, 4));
    }
    void close_orb() override { calls_.add("close_orb"); }
    void refresh_history_view() override { calls_.add("refresh_history_view"); }
    // Records the generation and the delay in milliseconds, and starts no timer. A generation of 3
    // and a delay of four seconds read "orb_hide_timer 3 4000".
    void start_orb_hide_timer(std::uint64_t generation, std::chrono::nanoseconds delay) override {
        calls_.add("orb_hide_timer " + std::to_string(generation) + " " +
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()));
    }
    // The tick function is dropped, so no tick arrives during a test and the elapsed time does not
    // move on by itself. The returned time is the real clock's, which is why tests check that a
    // start exists and not its value.
    std::chrono::steady_clock::time_point start_recording_tick(std::function<void(std::uint64_t)>) override {
        calls_.add("start_tick");
        return std::chrono::steady_clock::now();
    }
    void stop_recording_tick() override { calls_.add("stop_tick"); }
    // Records the generation and drops the callback, so a tray note stays in place until the next
    // state replaces it.
    void start_tray_note_reset(std::uint64_t generation, std::function<void(std::uint64_t)>) override {
        calls_.add("tray_note_reset " + std::to_string(generation));
    }
    void apply_theme(qv::config::Theme theme) override {
        calls_.add("apply_theme " + std::string(qv::config::to_text(theme)));
    }
    void apply_terminal_settings(const qv::config::Settings&) override {
        calls_.add("apply_terminal_settings");
    }
    // Keeps the whole update besides the call, so tests can look at the settings, device, notice
    // and facts that the view would have received.
    void apply_settings_to_view(SettingsViewUpdate update) override {
        calls_.add("apply_settings_to_view");
        views.push_back(std::move(update));
    }
    // Answers at once with a plain success, which is why a debug request through the fixture gets
    // its reply without a thread having to run.
    void run_debug_command(const std::string& op, const qv::base::json::Value&,
                           ReplyTo<Response> reply) override {
        calls_.add("debug " + op);
        (void)reply.send(Response{true, std::nullopt, {}});
    }
    // The windows that count as open. Tests assign it; no method of the fake changes it.
    std::vector<WindowKind> open;
    std::vector<SettingsViewUpdate> views;

  private:
    Calls& calls_;
};

// Sign-in entry and import in memory. The on field plays the system's own record: it changes when
// enabling or disabling succeeds and stays as it was when fail is set.
class FakeSignIn final : public SignInAndImport {
  public:
    explicit FakeSignIn(Calls& calls) : calls_(calls) {}
    bool query_autostart() override { return on; }
    // The program path is part of the recorded call, so a test can check that the handler
    // registers the path it was given in its inputs.
    qv::base::Status enable_autostart(const std::filesystem::path& program) override {
        calls_.add("enable_autostart " + program.string());
        if (fail) return qv::base::fail("access is denied");
        on = true;
        return {};
    }
    qv::base::Status disable_autostart() override {
        calls_.add("disable_autostart");
        if (fail) return qv::base::fail("access is denied");
        on = false;
        return {};
    }
    // Returns two lines on success, so a test can see how the handler joins several lines into one
    // notice. It writes no settings; a test that wants imported settings saves them to the folder
    // beforehand.
    qv::base::Result<std::vector<std::string>> run_import(const qv::config::Dirs&, bool switch_off) override {
        calls_.add(std::string("run_import") + (switch_off ? " switch_off" : ""));
        if (fail) return qv::base::fail("no earlier program found");
        return std::vector<std::string>{"Imported 3 recordings.", "Settings taken over."};
    }
    void dismiss_import(const qv::config::Dirs&) override { calls_.add("dismiss_import"); }
    bool on = false;
    bool fail = false;

  private:
    Calls& calls_;
};

// A Shell wired to the fakes, with threads, sleeps, notices and shortcuts replaced by records.
// Member order matters: calls comes first because the fakes refer to it, and shell comes last so
// that it is destroyed before anything its callbacks capture.
struct Fixture {
    Calls calls;
    qv::testing::TempDir folder;
    std::shared_ptr<FakeSignIn> sign_in = std::make_shared<FakeSignIn>(calls);
    std::shared_ptr<FakeDictation> dictation = std::make_shared<FakeDictation>(calls);
    std::shared_ptr<FakeDesk> desk = std::make_shared<FakeDesk>(calls);
    // Receiving end of the queue the handler posts to. Nothing handles these commands by itself: a
    // test reads their names with posted_names and sends the follow-up command by hand where it
    // wants one.
    qv::shell::AppReceiver posted;
    std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>(calls);
    std::deque<std::function<void()>> threads;  // press threads, run by the test
    // Makes start_thread fail the way a system out of threads would, before anything is recorded
    // or queued.
    bool thread_fails = false;
    std::vector<std::string> notices;
    // The callback from the latest registration, kept so that a test can play the shortcut backend
    // and report a press.
    ShortcutCallback shortcut_callback;
    // Keeps the receiving half of the tray's command channel alive for as long as the fixture, so
    // the tray has somewhere to send.
    qv::base::Receiver<HostCommand> host_queue;
    // Optional because a Shell needs complete inputs and the constructor body first has to build
    // them.
    std::optional<Shell> shell;

    Fixture() {
        auto [tx, rx] = app_command_channel();
        posted = std::move(rx);
        ShellInputs in;
        in.commands = tx;
        in.dictation = dictation;
        in.agent_desk = desk;
        // The inputs take a function that makes the window side, not the object itself. The lambda
        // holds its own shared pointer to the fake, while the fixture's pointer lets tests change
        // open, facts and errors afterwards.
        in.windows = [windows = windows](const Shell&) { return windows; };
        in.sign_in = sign_in;
        // The folders lie inside the test's temporary folder, so loading and saving in a test
        // cannot touch the settings of the user who runs it.
        in.dirs.config = folder / "config";
        in.dirs.data = folder / "data";
        in.dirs.state = folder / "state";
        in.dirs.runtime = folder / "run";
        in.program_path = "/opt/tolvane/tolvane";
        // Records how many bindings were handed over and keeps the callback. The registration it
        // returns is empty, yet the handler still has to pass it to release_shortcuts before
        // registering anew.
        in.effects.apply_shortcuts = [this](const std::vector<qv::config::ShortcutBinding>& bindings,
                                            ShortcutCallback callback) {
            calls.add("apply_shortcuts " + std::to_string(bindings.size()));
            shortcut_callback = std::move(callback);
            return ShortcutRegistration(nullptr);
        };
        in.effects.release_shortcuts = [this](const ShortcutRegistration&) {
            calls.add("release_shortcuts");
        };
        in.effects.quit_app = [this] { calls.add("quit_app"); };
        // Queues the body instead of running it, so a test can check what the handler did before
        // the thread had a chance to act. A failed start leaves no "thread" entry in the list.
        in.effects.start_thread = [this](std::string name, std::function<void()> body) -> qv::base::Status {
            if (thread_fails) return qv::base::fail("Resource temporarily unavailable (os error 11)");
            calls.add("thread " + name);
            threads.push_back(std::move(body));
            return {};
        };
        // Notes the wait in milliseconds and returns at once, so a three second delay costs the
        // test nothing and can be checked exactly.
        in.effects.sleep = [this](std::chrono::nanoseconds wait) {
            calls.add("sleep " +
                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
        };
        // A notice becomes one string: the number of its kind, the title, a colon and the body.
        // Dictation failures appear with 0 in front, the limit warning with 1.
        in.effects.notify = [this](const Notice& notice, NotificationKind kind) {
            notices.push_back(std::to_string(static_cast<int>(kind)) + " " + notice.title + ": " +
                              notice.body);
        };
        shell.emplace(std::move(in));
        // Drops what was logged up to the end of construction, so a test that compares log records
        // sees only what its own commands caused.
        qv::base::capture_logs()->take();
    }

    // A tray whose host thread is this test: its state shows what the handler set.
    void add_tray() {
        // Called by the tests that look at the tray's phase, note or countdown. Without it
        // shell->tray stays empty, and the status and settings facts call the tray "failed".
        auto [tx, rx] = qv::base::unbounded_channel<HostCommand>();
        host_queue = std::move(rx);
        shell->tray.emplace(WinHost(std::move(tx), std::make_shared<HostShared>(), nullptr), 0ns);
    }

    void run_threads() {
        // Runs until the queue is empty, so a body that starts another thread has that one run
        // too. The body is moved out and popped before it runs, so a new entry is added to a queue
        // that no longer holds the running one.
        while (!threads.empty()) {
            auto body = std::move(threads.front());
            threads.pop_front();
            body();
        }
    }

    void report(qv::dictation::DictationEvent event) {
        shell->handle_command(cmd::Dictation{std::move(event)});
    }
    void report_state(qv::dictation::DictationSnapshot state) {
        report(qv::dictation::event::State{std::move(state)});
    }

    // Sends a request through the handler; the answer, when one came.
    std::optional<Response> control(Request request) {
        // The call carries the reply end into the handler; waiter is the end the test reads.
        auto [call, waiter] = control_call(std::move(request));
        shell->handle_command(cmd::Control{std::move(call)});
        // Dictation presses are answered from their thread, so the queued bodies have to run
        // before the answer is looked for. Without this step DictationToggle would seem to get no
        // answer.
        run_threads();
        auto answer = waiter.try_recv();
        if (!answer) return std::nullopt;
        return std::move(*answer);
    }

    std::vector<std::string> posted_names() {
        std::vector<std::string> names;
        // Empties the queue, so a second call reports only commands posted since the first.
        // TrayState gets its phase number appended because the name alone would not tell an error
        // from the return to ready.
        while (auto command = posted.try_recv()) {
            std::string name(app_command_name(*command));
            if (auto* tray = std::get_if<cmd::TrayState>(&*command))
                name += " " + std::to_string(static_cast<int>(tray->phase));
            names.push_back(name);
        }
        return names;
    }
};

// A failed answer with empty data, for comparing whole responses.
Response refused(std::string text) {
    return Response{false, std::move(text), {}};
}

TEST(ShellControl, RequestsAndTheirAnswers) {
    Fixture f;
    // Window names are matched with their case: "History" is refused before the window side is
    // asked, as the empty call list shows, while "history" opens the window.
    EXPECT_EQ(f.control(Request::Window{"History"}),
              refused("no window History; use history, settings or connectors"));
    EXPECT_TRUE(f.calls.take().empty());
    EXPECT_EQ(f.control(Request::Window{"history"}), Response(true, std::nullopt, {}));
    EXPECT_EQ(f.calls.take(), std::vector<std::string>{"show history"});

    EXPECT_EQ(f.control(Request::Debug{"tabs", {}}),
              refused("debug commands are off (start the app with QV_DEBUG=1)"));
    // The setting switches debug commands on for the running shell, with no restart in between.
    f.shell->settings.general.debug_control = true;
    // This only shows that the refusal is gone; the recorded "debug tabs" on the next check shows
    // that the command really reached the window side.
    EXPECT_NE(f.control(Request::Debug{"tabs", {}}),
              refused("debug commands are off (start the app with QV_DEBUG=1)"));
    EXPECT_EQ(f.calls.take(), std::vector<std::string>{"debug tabs"});

    EXPECT_EQ(f.control(Request::TabOpen{}), Response(true, std::nullopt, {}));
    EXPECT_EQ(f.calls.take(), std::vector<std::string>{"terminal tab-open"});
    EXPECT_EQ(f.control(Request::HubCut{}), refused("not a hub request"));
    EXPECT_EQ(f.control(Request::AgentStatus{}), refused("not an agent request"));
}

TEST(ShellControl, QuitAnswersBeforeQuitIsPosted) {
    Fixture f;
    // Built by hand instead of through control, so that the answer is checked before any queued
    // thread body runs.
    auto [call, waiter] = control_call(Request::Quit{});
    f.shell->handle_command(cmd::Control{std::move(call)});
    EXPECT_EQ(waiter.try_recv().value(), Response(true, std::nullopt, {}));
    // Quitting is a second command, not part of the request. The requester therefore has its
    // answer before the hub and the terminals are shut down.
    EXPECT_EQ(f.posted_names(), std::vector<std::string>{"Quit"});

    f.shell->handle_command(cmd::Quit{});
    // The order is part of the contract: the hub stops first, then the terminals close, and the
    // app is told to quit last.
    EXPECT_EQ(f.calls.take(), (std::vector<std::string>{"stop_hub", "close_all_terminals", "quit_app"}));
    auto logged = qv::base::capture_logs()->take();
    EXPECT_EQ(logged, (std::vector<CapturedRecord>{{LogLevel::info, "qv_shell", "quitting"}}));
}

TEST(ShellControl, AgentStopWithAReplyCarriesTheStoppedState) {
    Fixture f;
    auto answer = f.control(Request::Action{qv::config::Action::agent_stop});
    ASSERT_TRUE(answer);
    // The fake starts with estop false, so true in the reply proves that the snapshot was taken
    // after the emergency stop. The text is compared in encoded form, including the closing line
    // break.
    EXPECT_EQ(qv::proto::encode_response(*answer), "{\"ok\":true,\"data\":{\"estop\":true}}\n");
    EXPECT_EQ(f.calls.take(), std::vector<std::string>{"emergency_stop"});
}

TEST(ShellDictation, PressesAndTheirFailures) {
    Fixture f;
    EXPECT_EQ(f.control(Request::DictationToggle{}), Response(true, std::nullopt, {}));
    EXPECT_EQ(f.calls.take(), (std::vector<std::string>{"thread dictation-press", "toggle 2"}));

    f.dictation->fail = true;
    // The press fails inside its thread, and the requester gets the service's own words as the
    // refusal.
    EXPECT_EQ(f.control(Request::DictationStart{}), refused("the microphone is busy"));
    EXPECT_EQ(f.calls.take(), (std::vector<std::string>{"thread dictation-press", "start", "sleep 3000"}));
    // The error phase is posted, the thread sleeps three seconds, then ready is posted. The queue
    // was not read after the first press, so this list also shows that a successful press posts no
    // tray phase.
    EXPECT_EQ(f.posted_names(), (std::vector<std::string>{"TrayState 3", "TrayState 0"}));
    auto logged = qv::base::capture_logs()->take();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0],
              (CapturedRecord{LogLevel::warn, "qv_shell", "dictation press: the microphone is busy"}));

    // With no thread to answer, the handler itself has to refuse. The same text goes to the
    // requester and to the log, and no press reaches the dictation, so the queue cannot leave the
    // requester waiting.
    f.thread_fails = true;
    std::string why = "cannot start a dictation press: Resource temporarily unavailable (os error 11)";
    EXPECT_EQ(f.control(Request::DictationToggle{}), refused(why));
    logged = qv::base::capture_logs()->take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], (CapturedRecord{LogLevel::error, "qv_shell", why}));
}

// After an error, Ready from the dictation shows what the dictation is doing, every
// activity in its own phase.
TEST(ShellDictation, TrayReadyAfterAnErrorShowsTheDictationsActivity) {
    const std::pair<DictationActivity, TrayPhase> cases[] = {
        {DictationActivity::idle, TrayPhase::Ready},
        {DictationActivity::recording, TrayPhase::Recording},
        {DictationActivity::busy, TrayPhase::Working},
    };
    for (const auto& [activity, shown] : cases) {
        // A fresh shell for each activity, so that the phase left by one case cannot decide the
        // next.
        Fixture f;
        f.shell->handle_command(cmd::TrayState{TrayPhase::Error});
        f.dictation->activity = activity;
        f.shell->handle_command(cmd::TrayState{TrayPhase::Ready});
        EXPECT_EQ(f.shell->tray_phase, shown) << static_cast<int>(activity);
    }
}

TEST(ShellDictation, TrayReadyWhileADictationRuns) {
    Fixture f;
    f.shell->handle_command(cmd::TrayState{TrayPhase::Error});
    EXPECT_EQ(f.shell->tray_phase, TrayPhase::Error);
    // The dictation resumed while the error was showing. Ready then means "the error is over", and
    // the handler asks the service what to show, which gives Recording.
    f.dictation->activity = DictationActivity::recording;
    f.shell->handle_command(cmd::TrayState{TrayPhase::Ready});
    EXPECT_EQ(f.shell->tray_phase, TrayPhase::Recording);
    f.shell->handle_command(cmd::TrayState{TrayPhase::Ready});  // showing Recording: nothing changes
    EXPECT_EQ(f.shell->tray_phase, TrayPhase::Recording);
    f.dictation->activity = DictationActivity::idle;
    f.shell->handle_command(cmd::TrayState{TrayPhase::Ready});
    EXPECT_EQ(f.shell->tray_phase, TrayPhase::Ready);

    // With the dictation idle there is nothing to stop, so no press thread is started.
    f.shell->handle_command(cmd::StopDictation{});
    EXPECT_TRUE(f.calls.take().empty());
    f.dictation->activity = DictationActivity::recording;
    f.shell->handle_command(cmd::StopDictation{});
    f.shell->handle_command(cmd::StartDictation{});
    // A single thread for two commands: stopping a running recording starts one, and starting
    // during a recording is ignored with a log line. The body is left in the queue, so no "stop"
    // appears in the list.
    EXPECT_EQ(f.calls.take(), std::vector<std::string>{"thread dictation-press"});
    auto logged = qv::base::capture_logs()->take();
    EXPECT_EQ(logged.back(), (CapturedRecord{LogLevel::info, "qv_shell::tray",
                                             "Start dictation ignored: a dictation is already going on"}));
}

namespace ph = qv::dictation::phase;
namespace ev = qv::dictation::event;
using Strings = std::vector<std::string>;

// A finished dictation with fixed text and length, varying only in how the text was delivered. The
// text "hello there" has 11 bytes, the number the log mark must show.
ph::Done done(std::string delivered) {
    return ph::Done{"hello there", std::move(delivered), 3, std::nullopt, std::nullopt};
}

// Follows one shell through a chain of states, and later numbers depend on earlier steps. The
// orb's generation grows by one per shown state: Recording 1, Busy 2, then the Done states 3, 4
// and 5. Inserting a state in the middle shifts the numbers after it.
TEST(ShellDictation, StatesMoveTheTrayTheOrbAndTheNotes) {
    Fixture f;
    f.add_tray();
    f.report_state(ph::Recording{1'700'000'000'000});
    EXPECT_EQ(f.shell->tray->state().phase, TrayPhase::Recording);
    EXPECT_TRUE(f.shell->recording_started.has_value());
    // The tick is stopped even though none is running yet, so that a new recording cannot end up
    // with two ticks.
    EXPECT_EQ(f.calls.take(), (Strings{"stop_tick", "start_tick", "show_orb Reco"}));
    EXPECT_EQ(f.shell->orb_generation, 1u);

    f.report_state(ph::Busy{});
    EXPECT_EQ(f.shell->tray_phase, TrayPhase::Working);
    EXPECT_EQ(f.shell->tray->state().phase, TrayPhase::Working);
    EXPECT_EQ(f.calls.take(), (Strings{"stop_tick", "show_orb Busy"}));

    // Clears the records of the earlier states, so that the first one left is the mark for Done.
    qv::base::capture_logs()->take();
    f.report_state(done("nothing"));
    EXPECT_EQ(f.shell->tray->state().phase, TrayPhase::Ready);
    EXPECT_EQ(f.shell->tray->state().note, "nothing heard");
    // The note's reset has a generation of its own, separate from the orb's: it is 1 here although
    // the orb is already at 3.
    EXPECT_EQ(f.calls.take(),
              (Strings{"stop_tick", "tray_note_reset 1", "show_orb Done", "orb_hide_timer 3 4000"}));
    EXPECT_EQ(f.shell->dictation_state, qv::dictation::DictationSnapshot(done("nothing")));
    auto logged = qv::base::capture_logs()->take();
    ASSERT_FALSE(logged.empty());
    // The mark gives the text's length, never the text.
    EXPECT_EQ(logged[0], (CapturedRecord{LogLevel::info, "mark",
                                         "phase Done { text: 11 bytes, delivered: \"nothing\", seconds: 3, "
                                         "notice: None, device: None }"}));

    // The preview time is held within bounds: 30 seconds comes out as 10000 milliseconds, and 0
    // further down as 2000.
    f.shell->settings.dictation.preview_seconds = 30;
    f.report_state(done("pasted"));
    // Text that was pasted needs no note, so the earlier "nothing heard" is cleared and no reset
    // is started. That is why the next note, "copied", gets reset number 2.
    EXPECT_EQ(f.shell->tray->state().note, std::nullopt);
    EXPECT_EQ(f.calls.take(), (Strings{"stop_tick", "show_orb Done", "orb_hide_timer 4 10000"}));
    f.shell->settings.dictation.preview_seconds = 0;
    f.report_state(done("copied"));
    EXPECT_EQ(f.shell->tray->state().note, "copied");
    EXPECT_EQ(f.calls.take(),
              (Strings{"stop_tick", "tray_note_reset 2", "show_orb Done", "orb_hide_timer 5 2000"}));

    f.report_state(ph::Idle{});
    EXPECT_EQ(f.calls.take(), (Strings{"stop_tick", "close_orb"}));
    // With the orb set to always, Idle shows it in its idle look instead of closing it.
    f.shell->settings.orb.visible = qv::config::OrbVisible::always;
    f.report_state(ph::Idle{});
    EXPECT_EQ(f.calls.take(), (Strings{"stop_tick", "show_orb Idle"}));
    // With the orb set to never, a recording still starts its tick, because the tray needs the
    // elapsed time as well, but no orb call is made.
    f.shell->settings.orb.visible = qv::config::OrbVisible::never;
    f.report_state(ph::Recording{1});
    EXPECT_EQ(f.calls.take(), (Strings{"stop_tick", "start_tick"}));
    EXPECT_TRUE(f.notices.empty());
}

TEST(ShellDictation, AnErrorShowsForAWhileAndIsNotifiedOnlyWithoutTheOrb) {
    Fixture f;
    f.report_state(ph::Error{"the microphone is gone"});
    EXPECT_EQ(f.shell->tray_phase, TrayPhase::Error);
    // Two separate delays: the orb hides after 8000 milliseconds, while the tray leaves the error
    // phase after the thread's sleep of 3000.
    EXPECT_EQ(f.calls.take(),
              (Strings{"stop_tick", "thread tray-reset", "show_orb Erro", "orb_hide_timer 1 8000"}));
    // The orb already shows the message, so a notice would say the same thing twice.
    EXPECT_TRUE(f.notices.empty());
    f.run_threads();
    EXPECT_EQ(f.calls.take(), (Strings{"sleep 3000"}));
    EXPECT_EQ(f.posted_names(), (Strings{"TrayState 0"}));

    f.shell->settings.orb.visible = qv::config::OrbVisible::never;
    f.thread_fails = true;  // ignored
    f.report_state(ph::Error{"the microphone is gone"});
    EXPECT_EQ(f.notices, (Strings{"0 Dictation did not work: the microphone is gone"}));
    // Neither a tray-reset thread nor an orb call is in the list: the thread could not be started
    // and the orb is off. The notice above is what still tells the user.
    EXPECT_EQ(f.calls.take(), (Strings{"stop_tick"}));
}

TEST(ShellDictation, AStopAtTheLimitIsNotifiedOnceWithTheNextResult) {
    for (bool failed : {false, true}) {
        Fixture f;
        // With the orb off, an error would normally raise a notice of its own. This makes the
        // failed case meaningful: the limit notice must take the place of that one, not join it.
        f.shell->settings.orb.visible = qv::config::OrbVisible::never;
        f.report(ev::StoppedAtLimit{5});
        // Busy comes between the stop and its result and must not use up the pending notice.
        f.report_state(ph::Busy{});
        EXPECT_TRUE(f.notices.empty());
        // The expected text comes from the same function the handler uses, so the test fixes when
        // the notice is sent and with which values, not its wording. Either the delivery or the
        // error is given.
        Notice expected = failed ? limit_reached_notice(5, std::nullopt, "the speech helper stopped")
                                 : limit_reached_notice(5, "pasted", std::nullopt);
        if (failed) {
            f.report_state(ph::Error{"the speech helper stopped"});
        } else {
            f.report_state(done("pasted"));
        }
        EXPECT_EQ(f.notices, (Strings{"0 " + expected.title + ": " + expected.body})) << failed;
        EXPECT_FALSE(f.shell->limit_stop_pending);
        f.notices.clear();
        // A second result after the same stop brings no notice, because the first one cleared
        // limit_stop_pending.
        f.report_state(done("pasted"));
        EXPECT_TRUE(f.notices.empty());
    }
}

TEST(ShellDictation, LimitWarningProgressAndHistory) {
    Fixture f;
    f.add_tray();
    f.report_state(ph::Recording{1});
    // The remaining time is 29 seconds and 500000000 nanoseconds, that is 29.5 seconds. It is
    // rounded up, so both the tray's countdown and the notice say 30.
    f.report(ev::LimitWarning{29, 500'000'000, 5});
    ASSERT_TRUE(f.shell->recording_deadline.has_value());
    EXPECT_EQ(f.shell->tray->state().countdown_secs, 30u);
    EXPECT_EQ(f.shell->tray->state().elapsed_secs, 0u);
    Notice warning = limit_warning_notice(5, 30);
    EXPECT_EQ(f.notices, (Strings{"1 " + warning.title + ": " + warning.body}));

    f.report_state(ph::Busy{});  // a new state forgets the deadline
    EXPECT_FALSE(f.shell->recording_deadline.has_value());
    f.report(ev::Progress{42});
    EXPECT_EQ(f.shell->tray->state().progress, 42u);

    // Drops the calls made by the states above, so that the check below concerns the history event
    // alone.
    f.calls.take();
    f.report(ev::HistoryChanged{});
    // With the history window closed there is no view to refresh; it takes effect once the window
    // is listed as open.
    EXPECT_TRUE(f.calls.take().empty());
    f.windows->open = {WindowKind::history};
    f.report(ev::HistoryChanged{});
    EXPECT_EQ(f.calls.take(), (Strings{"refresh_history_view"}));
}

TEST(ShellDictation, TypingIntoTheTerminalTakesTheClaim) {
    Fixture f;
    auto [tx, rx] = qv::base::reply_channel<TypeResult>();
    cmd::TypeIntoTerminal typed{"ls", true, ReplyTo<TypeResult>(std::move(tx)), TypeClaim()};
    // Copies of a claim share one state, and whoever takes it first may deliver the text. This
    // copy stands for the dictation's side and shows afterwards whether the handler took it.
    TypeClaim claim = typed.claim;
    f.shell->handle_command(typed);
    EXPECT_EQ(f.calls.take(), (Strings{"type ls +enter"}));
    EXPECT_EQ(rx.try_recv().value(), TypeResult("pasted into the terminal"));
    // The text was typed, so the claim is spent and the dictation's fallback cannot deliver the
    // same text a second time.
    EXPECT_FALSE(claim.take());

    // The dictation's fallback took it first: nothing is typed, nothing sent.
    auto [tx2, rx2] = qv::base::reply_channel<TypeResult>();
    cmd::TypeIntoTerminal late{"ls", true, ReplyTo<TypeResult>(std::move(tx2)), TypeClaim()};
    ASSERT_TRUE(late.claim.take());
    // Moved in, so the test keeps no reply end of its own. The handler drops the reply unanswered,
    // and the waiter sees a closed channel instead of an empty one.
    f.shell->handle_command(std::move(late));
    EXPECT_TRUE(f.calls.take().empty());
    EXPECT_EQ(rx2.try_recv().error(), qv::base::RecvError::disconnected);
}

TEST(ShellDictation, ATextThatCouldNotBeTypedIsLeftToTheDictationsFallback) {
    Fixture f;
    f.windows->type_error = "no terminal to paste into";
    auto [tx, rx] = qv::base::reply_channel<TypeResult>();
    cmd::TypeIntoTerminal typed{"ls", true, ReplyTo<TypeResult>(std::move(tx)), TypeClaim()};
    TypeClaim claim = typed.claim;
    f.shell->handle_command(std::move(typed));
    EXPECT_EQ(f.calls.take(), (Strings{"type ls +enter"}));
    EXPECT_EQ(rx.try_recv().value(), TypeResult(std::unexpected("no terminal to paste into")));
    // Nothing was typed, so the fallback (the clipboard) may still deliver it.
    EXPECT_TRUE(claim.take());
}

TEST(ShellDictation, TheOverlayIsSummonedOnlyWhenNotOpen) {
    Fixture f;
    f.shell->handle_command(cmd::ShowOverlayForDictation{});
    EXPECT_EQ(f.calls.take(), (Strings{"summon"}));
    f.windows->open = {WindowKind::overlay};
    f.shell->handle_command(cmd::ShowOverlayForDictation{});
    EXPECT_TRUE(f.calls.take().empty());
}

// The settings as a new start of the program would read them, independent of the shell's copy. A
// failed load marks the test as failed and returns defaults, so the caller can go on without
// reading an empty result.
qv::config::Settings on_disk(const Fixture& f) {
    auto loaded = qv::config::load_user_settings(f.shell->dirs);
    EXPECT_TRUE(loaded) << loaded.error().to_string();
    return loaded ? loaded->settings : qv::config::Settings{};
}

// Takes the settings by value and wraps them in a shared constant copy, so a test can go on
// editing its own object and send it again.
void change_settings(Fixture& f, qv::config::Settings settings) {
    f.shell->handle_command(
        cmd::SettingsChanged{std::make_shared<const qv::config::Settings>(std::move(settings))});
}

TEST(ShellSettings, AChangeReachesEveryCopyTheFileAndTheView) {
    Fixture f;
    qv::config::Settings changed = f.shell->settings;
    changed.appearance.theme = qv::config::Theme::dark;
    changed.agents.approval_timeout_secs = 45;
    change_settings(f, changed);  // no window built yet: the theme waits for the first build
    // There is no "apply_theme" although the theme changed, because the window side has not
    // reported ui_ready. The saved file and the shell's copy still carry the new theme.
    EXPECT_EQ(f.calls.take(), (Strings{"update_agent_settings", "set_approval_timeout 45",
                                       "apply_terminal_settings", "apply settings"}));
    EXPECT_EQ(on_disk(f).appearance.theme, qv::config::Theme::dark);
    EXPECT_EQ(f.shell->settings, changed);

    f.windows->facts.ui_ready = true;
    change_settings(f, changed);  // the same theme
    // A changed theme is applied before everything else, so a list that starts with the agent
    // settings shows that an unchanged theme is not applied again.
    EXPECT_EQ(f.calls.take().front(), "update_agent_settings");
    changed.appearance.theme = qv::config::Theme::light;
    f.windows->open = {WindowKind::settings};
    f.dictation->device = "CPU · tiny";
    f.shell->settings_notice = "imported";
    change_settings(f, changed);
    // The view is updated last, after the other receivers have the new settings, and only because
    // the settings window is now open.
    EXPECT_EQ(f.calls.take(),
              (Strings{"apply_theme light", "update_agent_settings", "set_approval_timeout 45",
                       "apply_terminal_settings", "apply settings", "apply_settings_to_view"}));
    ASSERT_EQ(f.windows->views.size(), 1u);
    EXPECT_EQ(f.windows->views[0].settings, changed);
    EXPECT_EQ(f.windows->views[0].device, "CPU · tiny");
    EXPECT_EQ(f.windows->views[0].notice, "imported");
}

TEST(ShellSettings, TheFacts) {
    Fixture f;
    // Headless wins over the shortcut backend's name: window_backend reads "headless" while
    // shortcut_backend still reads "windows".
    f.shell->headless = true;
    f.shell->render_setup.description = "headless (no GPU)";
    f.shell->startup_warnings = {"shortcuts.dictate: not a shortcut"};
    auto trigger = qv::config::parse_trigger("Ctrl+Space");
    ASSERT_TRUE(trigger);
    f.shell->shortcuts = {
        {*trigger, std::string("taken"), ShortcutState::failed, qv::config::Action::dictate}};
    f.shell->shortcut_backend = "windows";
    f.sign_in->on = true;
    SettingsInfo info = build_settings_info(*f.shell);
    EXPECT_EQ(info.shortcut_backend, "windows");
    ASSERT_EQ(info.shortcuts.size(), 1u);
    EXPECT_EQ(info.shortcuts[0].state, "failed");
    EXPECT_EQ(info.shortcuts[0].detail, "taken");
    EXPECT_TRUE(info.autostart);
    EXPECT_EQ(info.window_backend, "headless");
    EXPECT_EQ(info.gpu, "headless (no GPU)");
    // No tray was added and tray_off is not set, so the tray counts as failed, not as switched
    // off.
    EXPECT_EQ(info.tray, "failed");
    EXPECT_EQ(info.settings_file, qv::base::path_text(qv::config::settings_path(f.shell->dirs)));
    EXPECT_EQ(info.warnings, f.shell->startup_warnings);

#ifndef _WIN32
    // Bytes that are not UTF-8 in a file name.
    f.shell->dirs.config = std::string("/tmp/caf\xe9");
    // The byte e9 alone is not valid UTF-8, so it turns into one replacement character, whose
    // UTF-8 form is the three bytes ef bf bd. The rest of the path is kept.
    EXPECT_EQ(build_settings_info(*f.shell).settings_file, "/tmp/caf\xef\xbf\xbd/tolvane/settings.toml");
#endif
}

TEST(ShellSettings, SavesKeepTheHubSwitchAnotherWriterSet) {
    Fixture f;
    // Taken before the other writer's edit, so this copy does not know that the hub was switched
    // on.
    qv::config::Settings older = f.shell->settings;
    ASSERT_TRUE(qv::config::edit_user_settings(f.shell->dirs, [](auto& s) { s.hub.enabled = true; }));
    older.dictation.preview_seconds = 7;
    change_settings(f, older);
    // A save takes the hub switch from the file and the remaining changes from the new settings.
    // Writing the older copy as it stands would have switched the hub off again.
    EXPECT_TRUE(on_disk(f).hub.enabled);
    EXPECT_EQ(on_disk(f).dictation.preview_seconds, 7u);

    f.windows->open = {WindowKind::settings};
    f.calls.take();
    // Makes the shell's own copy disagree with the file, so the next check shows which of the two
    // an orb save follows.
    f.shell->settings.hub.enabled = false;
    // The two numbers are the orb's new position; negative values are kept.
    f.shell->handle_command(cmd::SaveSettings{120, -4});
    EXPECT_TRUE(f.calls.take().empty());  // an orb drag does not refresh the settings view
    qv::config::Settings saved = on_disk(f);
    EXPECT_TRUE(saved.hub.enabled);
    EXPECT_EQ(saved.orb.x, 120);
    EXPECT_EQ(saved.orb.y, -4);
}

// Two writers edit the same file at once, one through edit_user_settings and one through the
// handler. Each has its own field, and neither may undo the other's: the hub switch belongs to the
// toggler, the orb position to the handler.
TEST(ShellSettings, AToggleUnderTheLockDuringChangesIsNeverLost) {
    Fixture f;
    // A copy for the second thread, so that it does not read from the shell while the handler is
    // working on it.
    const qv::config::Dirs dirs = f.shell->dirs;
    std::atomic<bool> last{false};
    std::thread toggler([&] {
        for (int i = 0; i < 100; ++i) {
            auto edited = qv::config::edit_user_settings(dirs, [&](qv::config::Settings& s) {
                s.hub.enabled = !s.hub.enabled;
                // Set inside the edit, so it holds the value that this edit is about to save.
                // After the last round it is what the file must show.
                last = s.hub.enabled;
            });
            EXPECT_TRUE(edited) << edited.error().message;
        }
    });
    qv::config::Settings changed = f.shell->settings;
    for (std::int32_t i = 0; i < 100; ++i) {
        changed.orb.x = i;
        change_settings(f, changed);
        // Reads while the other thread may be writing, so a half-written file would show up as a
        // failed load in that round.
        ASSERT_TRUE(qv::config::load_user_settings(dirs)) << i;
    }
    // The comparison needs the toggler's last edit to be finished; before the join the file could
    // still change.
    toggler.join();
    EXPECT_EQ(on_disk(f).hub.enabled, last.load());
    EXPECT_EQ(on_disk(f).orb.x, 99);
}

TEST(ShellSettings, AFailedSaveKeepsTheNewSettingsAndIsLogged) {
    Fixture f;
    // A plain file sits where the config folder should be, so the folder cannot be created and the
    // save has to fail.
    qv::testing::write_file(f.folder / "config", "a file where the folder should be");
    qv::config::Settings changed = f.shell->settings;
    changed.orb.margin = 3;
    change_settings(f, changed);
    // The running program goes on with the new value even though the file could not be written.
    EXPECT_EQ(f.shell->settings.orb.margin, 3);
    auto logged = qv::base::capture_logs()->take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, LogLevel::warn);
    // Only the beginning is compared, because the rest is the system's error text and differs
    // between platforms.
    EXPECT_TRUE(logged[0].message.starts_with("cannot save settings.toml: ")) << logged[0].message;
}

TEST(ShellSettings, ShortcutsAreRegisteredAgainAfterTheOldRegistrationIsReleased) {
    Fixture f;
    // A trigger that cannot be read gives one warning but does not stop the registration: five
    // bindings are still handed over.
    f.shell->settings.shortcuts.dictate = "Ctrl+Nowhere";
    f.shell->handle_command(cmd::ReapplyShortcuts{});
    // Nothing was registered before, so there is nothing to release. The second round must release
    // first, since the old registration would otherwise still hold the same keys.
    EXPECT_EQ(f.calls.take(), (Strings{"apply_shortcuts 5"}));
    auto logged = qv::base::capture_logs()->take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, LogLevel::warn);
    EXPECT_EQ(logged[0].message, qv::config::resolve_shortcuts(f.shell->settings.shortcuts).warnings.at(0));
    f.shell->handle_command(cmd::ReapplyShortcuts{});
    EXPECT_EQ(f.calls.take(), (Strings{"release_shortcuts", "apply_shortcuts 5"}));
    // The callback posts a command instead of acting on the press, so the work is done where the
    // other commands are handled.
    f.shortcut_callback(shortcut::Pressed{qv::config::Action::overlay});
    EXPECT_EQ(f.posted_names(), (Strings{"Shortcut"}));
}

// The number in SetAutostart picks the action: 0 switches off, 1 switches on and 2 turns the
// current state around. Starting from off, the sequence 2, 2, 1, 0 gives enable, disable, enable,
// disable, and the open settings window is updated after each.
TEST(ShellSettings, StartAtSignIn) {
    Fixture f;
    f.windows->open = {WindowKind::settings};
    f.shell->handle_command(cmd::SetAutostart{2});
    f.shell->handle_command(cmd::SetAutostart{2});
    f.shell->handle_command(cmd::SetAutostart{1});
    f.shell->handle_command(cmd::SetAutostart{0});
    EXPECT_EQ(f.calls.take(),
              (Strings{"enable_autostart /opt/tolvane/tolvane", "apply_settings_to_view", "disable_autostart",
                       "apply_settings_to_view", "enable_autostart /opt/tolvane/tolvane",
                       "apply_settings_to_view", "disable_autostart", "apply_settings_to_view"}));
    EXPECT_FALSE(f.windows->views.back().info.autostart);
    f.sign_in->fail = true;
    f.shell->handle_command(cmd::SetAutostart{1});
    EXPECT_EQ(qv::base::capture_logs()->take(),
              (std::vector<CapturedRecord>{{LogLevel::warn, "qv_shell", "autostart: access is denied"}}));

    f.windows->open = {};
    f.calls.take();
    f.shell->handle_command(cmd::SetAutostart{1});  // a closed settings window gets nothing
    EXPECT_EQ(f.calls.take(), (Strings{"enable_autostart /opt/tolvane/tolvane"}));
}

TEST(ShellSettings, TheImportAndDecliningIt) {
    Fixture f;
    f.windows->open = {WindowKind::settings, WindowKind::history};
    qv::config::Settings imported = f.shell->settings;
    imported.dictation.preview_seconds = 9;
    ASSERT_TRUE(qv::config::save_user_settings(imported, f.shell->dirs));  // as the import writes it
    f.shell->handle_command(cmd::RunImport{true});
    // The settings are read again from the file and handed to the dictation, then the two open
    // windows are refreshed. This list is shorter than the one for SettingsChanged: the agent desk
    // and the terminals are not told.
    EXPECT_EQ(f.calls.take(), (Strings{"run_import switch_off", "apply settings", "apply_settings_to_view",
                                       "refresh_history_view"}));
    EXPECT_EQ(f.shell->settings.dictation.preview_seconds, 9u);
    // The import's lines become one notice, joined by line breaks.
    EXPECT_EQ(f.windows->views.back().notice, "Imported 3 recordings.\nSettings taken over.");

    f.sign_in->fail = true;
    // The array is never closed, so the file does not parse. With no settings to take over, "apply
    // settings" is missing from the list, while the views are still refreshed to show the failure.
    qv::testing::write_file(qv::config::settings_path(f.shell->dirs), "version = [");
    f.shell->handle_command(cmd::RunImport{false});
    EXPECT_EQ(f.calls.take(), (Strings{"run_import", "apply_settings_to_view", "refresh_history_view"}));
    EXPECT_EQ(f.shell->settings.dictation.preview_seconds, 9u);  // a failed reload keeps the copy
    EXPECT_EQ(f.shell->settings_notice, "The import failed: no earlier program found");

    f.shell->handle_command(cmd::DismissImport{});
    EXPECT_EQ(f.calls.take(), (Strings{"dismiss_import", "apply_settings_to_view"}));
    EXPECT_EQ(f.windows->views.back().notice, "Not importing.");
}

TEST(ShellControl, ASentTextIsCommittedOnlyAfterTheSendSucceeded) {
    Fixture f;
    EXPECT_EQ(f.control(Request::TabSend{7, "make test", true, std::nullopt}),
              Response(true, std::nullopt, {}));
    // The commit carries the tab, the text and the enter key, and follows the terminal's success.
    EXPECT_EQ(f.calls.take(), (Strings{"terminal tab-send", "commit_tab_send 7 make test +enter"}));

    // The requester gave up waiting: the text is in the tab all the same.
    {
        auto [call, waiter] = control_call(Request::TabSend{7, "ls", false, std::nullopt});
        { auto gone = std::move(waiter); }
        f.shell->handle_command(cmd::Control{std::move(call)});
    }
    EXPECT_EQ(f.calls.take(), (Strings{"terminal tab-send", "commit_tab_send 7 ls"}));

    f.windows->terminal_error = "no tab 9";
    EXPECT_EQ(f.control(Request::TabSend{9, "ls", true, std::nullopt}), refused("no tab 9"));
    // The terminal refused the text, so nothing was sent and nothing may be committed.
    EXPECT_EQ(f.calls.take(), (Strings{"terminal tab-send"}));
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
    // A shortcut that works is logged as information, one that failed as a warning with the reason
    // in brackets.
    EXPECT_EQ(logged, (std::vector<CapturedRecord>{
                          {LogLevel::info, "qv_shell::shortcuts", "dictate = Ctrl+Space: registered"},
                          {LogLevel::warn, "qv_shell::shortcuts",
                           "overlay = Ctrl+Space: failed (taken by another program)"}}));
    EXPECT_EQ(f.shell->shortcut_backend, "windows");
    // The failed shortcut is kept as well, so the settings view and the status can show it with
    // its state.
    EXPECT_EQ(f.shell->shortcuts.size(), 2u);
}

// The status with the values that change from run to run set to 0, after their types
// were checked.
std::string masked_status(Shell& shell) {
    qv::base::json::Value status = status_report(shell);
    auto& members = *status.as_object();
    for (auto& [key, value] : members) {
        // The type is checked before the value is replaced; afterwards a wrong type could no
        // longer be noticed.
        if (key == "pid" || key == "uptime_secs") {
            EXPECT_EQ(value.kind(), qv::base::json::Kind::u64) << key;
            value = qv::base::json::Value(std::uint64_t{0});
        }
        if (key == "memory") {
            std::vector<std::string> keys;
            EXPECT_TRUE(value.is_object());
            // The failure is already noted; skipping the rest keeps the loop below from going
            // through an object that is not there.
            if (!value.is_object()) continue;
            for (auto& [name, figure] : *value.as_object()) {
                keys.push_back(name);
                EXPECT_EQ(figure.kind(), qv::base::json::Kind::u64) << name;
                figure = qv::base::json::Value(std::uint64_t{0});
            }
            // Names and order are both checked, since a reader of the status may rely on either.
            EXPECT_EQ(keys, (Strings{"rss_kb", "pss_kb", "anon_kb", "swap_kb", "threads"}));
        }
    }
    std::string text;
    qv::base::json::Writer(text).value(status);
    return text;
}

TEST(ShellStatus, TheReportBeforeAndAfterTheShortcutsRegistered) {
    Fixture f;
    f.shell->headless = true;
    f.shell->render_setup.description = "headless";
    f.shell->tray_off = true;
    // The whole report is compared as text, so a renamed, added or moved member fails the test.
    // Before the backend has reported, shortcut_backend is "starting" and the shortcut list is
    // empty.
    EXPECT_EQ(
        masked_status(*f.shell),
        R"({"pid":0,"version":"0.1.0","uptime_secs":0,"window_backend":"headless","overlay_open":false,)"
        R"("tabs":0,"panes":0,"dictation":"idle","shortcut_backend":"starting","shortcuts":[],"tray":"off",)"
        R"("memory":{"rss_kb":0,"pss_kb":0,"anon_kb":0,"swap_kb":0,"threads":0},"windowed":false,)"
        R"("gpu":"headless","dictation_detail":null,"orb_open":false,"agent":{"estop":false},)"
        R"("kelda":"KELDA: fine","overlay_open_ms":null,"overlay_first_paint_ms":null})");
    f.shell->tray_off = false;
    auto trigger = qv::config::parse_trigger("Ctrl+Space");
    ASSERT_TRUE(trigger);
    f.shell->handle_command(cmd::Shortcut{shortcut::Registered{
        "windows", {{*trigger, std::nullopt, ShortcutState::registered, qv::config::Action::dictate}}}});
    // The fake's activity stays idle, yet the report below says "recording": the dictation member
    // follows the tray phase, not a question to the service.
    f.shell->handle_command(cmd::TrayState{TrayPhase::Recording});
    EXPECT_EQ(
        masked_status(*f.shell),
        R"({"pid":0,"version":"0.1.0","uptime_secs":0,"window_backend":"headless","overlay_open":false,)"
        R"("tabs":0,"panes":0,"dictation":"recording","shortcut_backend":"windows",)"
        R"("shortcuts":[{"action":"dictate","trigger":"Ctrl+Space","state":"registered"}],"tray":"failed",)"
        R"("memory":{"rss_kb":0,"pss_kb":0,"anon_kb":0,"swap_kb":0,"threads":0},"windowed":false,)"
        R"("gpu":"headless","dictation_detail":null,"orb_open":false,"agent":{"estop":false},)"
        R"("kelda":"KELDA: fine","overlay_open_ms":null,"overlay_first_paint_ms":null})");
}

TEST(ShellStatus, AReportStartsAKeldaHealthCheckOnlyWhenOneIsDue) {
    Fixture f;
    f.desk->kelda_changed = true;
    (void)status_report(*f.shell);
    // The report returns without waiting for the check. The refresh itself appears in the list
    // only after the queued body has run.
    EXPECT_EQ(f.calls.take(), Strings{"thread kelda-health"});
    f.run_threads();
    // The thread asks for an answer no older than ten seconds.
    EXPECT_EQ(f.calls.take(), Strings{"refresh_kelda_health 10"});
    EXPECT_EQ(f.posted_names(), Strings{"AgentsChanged"});

    f.desk->kelda_changed = false;  // no change: nothing posted
    (void)status_report(*f.shell);
    f.run_threads();
    EXPECT_EQ(f.calls.take(), (Strings{"thread kelda-health", "refresh_kelda_health 10"}));
    EXPECT_TRUE(f.posted_names().empty());

    // A fresh answer, or a check on its way: the report reads the cache, no thread.
    f.desk->kelda_due = false;
    (void)status_report(*f.shell);
    f.run_threads();
    EXPECT_TRUE(f.calls.take().empty());
    // Due again, so that the empty list below can come only from the skip switch.
    f.desk->kelda_due = true;

    f.shell->effects.skip_kelda_health = true;  // QV_SKIP_KELDA_HEALTH
    (void)status_report(*f.shell);
    f.shell->effects.skip_kelda_health = false;
    EXPECT_TRUE(f.calls.take().empty());
}

#ifndef _WIN32
// The dictation service, the agent desk and the window side are required: a record made
// without one of them stops at once, naming what is missing.
TEST(ShellDeathTest, ARecordWithoutARequiredNeighbourStopsAtOnce) {
    // Runs the child as a fresh start of the test program instead of a bare fork, which matters
    // when other threads may exist in the process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Calls calls;
    struct Case {
        bool dictation;
        bool desk;
        bool windows;
        const char* missing;
    } cases[] = {{false, true, true, "dictation service"},
                 {true, false, true, "agent desk"},
                 {true, true, false, "window side"}};
    for (const Case& c : cases) {
        // Builds the inputs and the shell inside the lambda, so that the stop happens in the child
        // process and the test itself goes on to the next case.
        auto make = [&] {
            ShellInputs in;
            if (c.dictation) in.dictation = std::make_shared<FakeDictation>(calls);
            if (c.desk) in.agent_desk = std::make_shared<FakeDesk>(calls);
            // Without this line the factory is an empty function, which has to be noticed before
            // it is called.
            if (c.windows) in.windows = [&](const Shell&) { return std::make_shared<FakeWindows>(calls); };
            Shell shell(std::move(in));
        };
        // The text is matched against the child's error output, so stopping for some other reason
        // does not pass.
        EXPECT_DEATH(make(), c.missing);
    }
}
#endif

TEST(ShellStatus, TrayText) {
    Fixture f;
    // A tray switched off on purpose reads "off"; one that is wanted but absent reads "failed".
    f.shell->tray_off = true;  // QV_NO_TRAY
    EXPECT_EQ(tray_state_text(*f.shell), "off");
    f.shell->tray_off = false;
    EXPECT_EQ(tray_state_text(*f.shell), "failed");
}

}  // namespace
