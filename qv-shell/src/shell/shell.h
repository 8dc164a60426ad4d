#pragma once
// The application's central record on the UI thread: the settings in force, the folders,
// the shared services, the tray and the shortcut registration, the last dictation state
// and the counters the window and timer logic compare. Every command of the app command
// channel is handled here, one at a time, by handle_command.

#include "common/app_command.h"
#include "common/settings_info.h"
#include "common/shortcut_event.h"
#include "desktop/notify.h"
#include "desktop/shortcuts.h"
#include "desktop/tray.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"
#include "qv-dictation/dictation_events.h"
#include "shell/run_config.h"
#include "shell/shell_neighbours.h"
#include "tabs/terminal_counts.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::shell {

// One press of the dictation: toggle, start or stop.
enum class PressKind : std::uint8_t { Toggle, Start, Stop };

class Shell;
class StatusBoard;

// What the shell reads of its window side: for the status report and for a theme change.
struct WindowFacts {
    // The display is connected (windowed mode).
    bool display_connected = false;
    // The component kit and the key bindings are set up (the first window did it).
    bool ui_ready = false;
    // The last overlay request's time to its window and to its first frame.
    std::optional<double> overlay_open_ms;
    std::optional<double> overlay_first_paint_ms;
};

// The window side of the shell: overlay, settings, history, connectors and orb windows,
// the display switches and the shell's timers. It owns the window and display state and
// reads the shell's facts through the const Shell it was made with.
class ShellWindows {
  public:
    virtual ~ShellWindows() = default;
    // The overlay operations answer the reply themselves (none: nobody waits).
    virtual void summon_overlay(std::optional<ReplyTo<proto::Response>> reply) = 0;
    virtual void hide_overlay() = 0;
    virtual void toggle_overlay(std::optional<ReplyTo<proto::Response>> reply) = 0;
    // Opens (or brings forward) the window of that kind; settings, history or connectors.
    virtual void show_window(WindowKind kind) = 0;
    // The window commands the shell hands on (HideOverlay, OpenSettings, …, ShowOrb).
    virtual void handle_window_command(WindowCommand command) = 0;
    virtual bool is_open(WindowKind kind) = 0;
    virtual WindowFacts window_facts() const = 0;
    // Terminal requests (terminal-paste, tab-list, tab-open, tab-send, tab-read): the reply.
    virtual proto::Response terminal_request(const proto::Request& request) = 0;
    // Closes every terminal (saving the layout), when there are any.
    virtual void close_all_terminals() = 0;
    // The overlay's tabs and panes; none before its terminals are made.
    virtual TerminalCounts terminal_counts() { return {}; }
    // In the hub: restores the saved layout once per run, then pastes the text into the
    // focused terminal (and Enter); the confirmation or the error text.
    virtual TypeResult type_into_terminal(const std::string& text, bool enter) = 0;
    // The orb shows the dictation's state, or closes.
    virtual void show_orb(const dictation::DictationSnapshot& state) = 0;
    virtual void close_orb() = 0;
    // With the history window open: the history, newest first, handed to its view.
    virtual void refresh_history_view() = 0;
    // The debug command on the open history window's view (with `to`, that card at the
    // top, expanded when asked); its statistics, or "the history window is not open".
    virtual base::Result<base::json::Value> scroll_history(std::optional<std::uint64_t> /*to*/,
                                                           bool /*expand*/) {
        return base::fail("the history window is not open");
    }
    // The shell's timers. Posts OrbHideTimer with the generation after the delay.
    virtual void start_orb_hide_timer(std::uint64_t generation, std::chrono::nanoseconds delay) = 0;
    // The tray's once-a-second refresh while recording: `each_second` gets the whole seconds
    // since the start, which the call returns. A new start replaces the running one, stop
    // ends it.
    virtual std::chrono::steady_clock::time_point start_recording_tick(
        std::function<void(std::uint64_t elapsed_secs)> each_second) = 0;
    virtual void stop_recording_tick() = 0;
    // After 6 s, `due` gets the generation back (the shell clears the tray note unless a
    // newer note came).
    virtual void start_tray_note_reset(std::uint64_t generation, std::function<void(std::uint64_t)> due) = 0;
    // The theme in force changed after a window was built: the windows follow it (the
    // system's appearance, light or dark), and the terminals' palette with them.
    virtual void apply_theme(config::Theme theme) = 0;
    // With terminals open: their part of the new settings.
    virtual void apply_terminal_settings(const config::Settings& settings) = 0;
    // An open settings view takes the fresh values; without one they are dropped.
    virtual void apply_settings_to_view(SettingsViewUpdate update) = 0;
    // The "debug" request's operation, answered exactly once (later for some operations).
    virtual void run_debug_command(const std::string& op, const base::json::Value& args,
                                   ReplyTo<proto::Response> reply) = 0;
};

// What the handler does to the world outside the record; tests record it.
struct ShellEffects {
    // Asks the UI application to quit.
    std::function<void()> quit_app;
    // Starts a named detached thread; fails with the system's text.
    std::function<base::Status(std::string name, std::function<void()> body)> start_thread;
    // The press thread's waits.
    std::chrono::nanoseconds stop_press_delay = std::chrono::milliseconds(200);
    std::chrono::nanoseconds error_shown_for = std::chrono::seconds(3);
    std::function<void(std::chrono::nanoseconds)> sleep;
    // How long the tray shows an error before "tray-reset" posts Ready.
    std::chrono::nanoseconds tray_reset_after = std::chrono::seconds(3);
    // The global shortcuts: a new registration (its outcome comes later through the
    // callback) and the release of the one it replaces.
    std::function<ShortcutRegistration(const std::vector<config::ShortcutBinding>&, ShortcutCallback)>
        apply_shortcuts;
    std::function<void(const ShortcutRegistration&)> release_shortcuts;
    // A balloon notification (on Linux only logged).
    std::function<void(const Notice& notice, NotificationKind kind)> notify;
    // No KELDA health check is ever started (QV_SKIP_KELDA_HEALTH).
    bool skip_kelda_health = false;
};
// The program's effects; the run's switches skip the shortcuts and the KELDA health checks.
ShellEffects real_shell_effects(const RunSwitches& switches = {});

// Starts the thread "kelda-health" through the effects, unless they skip KELDA health
// checks or the desk's KELDA health is at most 10 s old or already being checked: it
// refreshes that health and posts AgentsChanged when it changed. A thread that cannot
// start is skipped. Run set-up, the overlay's opening and the status reports ask for one;
// the reports read the cached answer.
void start_kelda_health_check(std::shared_ptr<AgentDesk> desk, AppSender sender, const ShellEffects& effects);

// Body of the thread "tray-reset": waits, then posts TrayState Ready (a failed post is
// ignored); the handler decides what the tray shows then.
void reset_tray_later(const AppSender& app, const ShellEffects& effects);

// What the launch step hands the new record. The dictation service, the agent desk and the
// window side are required: the record is not made without them.
struct ShellInputs {
    config::Settings settings;
    std::vector<std::string> startup_warnings;
    config::Dirs dirs;
    std::filesystem::path program_path;
    RenderSetup render_setup;
    bool headless = false;
    bool debug = false;
    bool tray_off = false;  // QV_NO_TRAY
    AppSender commands;
    std::shared_ptr<DictationService> dictation;
    std::shared_ptr<AgentDesk> agent_desk;
    std::shared_ptr<std::atomic<bool>> orb_shown;
    std::optional<Tray> tray;
    // The start-up registration of the shortcuts; the first re-registration stops it.
    std::optional<ShortcutRegistration> shortcut_registration;
    // Makes the window side, once, while the record is made; it reads the record's facts
    // through the const Shell it is given for as long as it lives.
    std::function<std::shared_ptr<ShellWindows>(const Shell&)> windows;
    std::shared_ptr<SignInAndImport> sign_in;
    ShellEffects effects;
    // Where the status facts are left for the control connections; may be none.
    std::shared_ptr<StatusBoard> status_board;
};

class Shell {
  public:
    explicit Shell(ShellInputs inputs);
    // The window side holds on to the record: it stays where it was made.
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Runs on the UI thread; never fails: problems are logged, notified or answered.
    void handle_command(AppCommand command);

    // --- run configuration ---
    config::Settings settings;
    std::vector<std::string> startup_warnings;
    config::Dirs dirs;
    std::filesystem::path program_path;
    RenderSetup render_setup;
    bool headless = false;
    bool debug = false;
    bool tray_off = false;  // the tray was switched off at start (QV_NO_TRAY)
    std::chrono::steady_clock::time_point started_at;

    // --- shared services ---
    AppSender commands;
    std::shared_ptr<DictationService> dictation;
    std::shared_ptr<AgentDesk> agent_desk;
    std::shared_ptr<std::atomic<bool>> orb_shown;
    std::optional<Tray> tray;
    std::optional<ShortcutRegistration> shortcut_registration;
    std::shared_ptr<ShellWindows> windows;
    std::shared_ptr<SignInAndImport> sign_in;
    std::shared_ptr<StatusBoard> status_board;

    // --- the settings window's notice (the windows and the display live on the window side) ---
    std::optional<std::string> settings_notice;

    // --- shortcuts ---
    std::string shortcut_backend = "starting";
    std::vector<ShortcutReport> shortcuts;

    // --- dictation, tray, orb and agents ---
    dictation::DictationSnapshot dictation_state = dictation::phase::Idle{};
    TrayPhase tray_phase = TrayPhase::Ready;
    bool limit_stop_pending = false;
    std::uint32_t limit_minutes = 0;
    std::optional<std::chrono::steady_clock::time_point> recording_started;
    std::optional<std::chrono::steady_clock::time_point> recording_deadline;
    std::uint64_t orb_generation = 0;
    std::uint64_t tray_note_generation = 0;

    ShellEffects effects;

    // The Control arm: serves one request and answers it exactly once (or hands the
    // reply to the operation that answers it).
    void handle_control(ControlCall call);
    // Quit: "quitting", the connector hub, the terminals, the tray, then the application.
    void handle_quit();
    // Starts one press of the dictation service on a "dictation-press" thread.
    void dictation_press(PressKind kind, dictation::DictationTarget target,
                         std::optional<ReplyTo<proto::Response>> reply);
    void handle_tray_state(TrayPhase phase);
    // The dictation service's report: its state, history, limit and progress.
    void handle_dictation_event(dictation::DictationEvent event);
    // Types a dictated text into the focused terminal, unless the dictation's own fallback
    // took the claim first.
    void type_into_terminal(cmd::TypeIntoTerminal command);
    // Sets the tray's countdown: the seconds recorded and, with a deadline, those left.
    void refresh_tray_recording(std::uint64_t elapsed_secs);
    // A short word after the tray's phase, cleared 6 s later; nothing without a tray.
    void show_tray_note(std::string note);
    // The note of that generation leaves the tray, unless a newer one came.
    void clear_tray_note(std::uint64_t generation);
    // Whole seconds since recording_started; 0 when absent.
    std::uint64_t seconds_recorded() const;
    // A key pressed runs its action; a registration's outcome is logged and kept.
    void handle_shortcut(ShortcutEvent event);
    // Pushes fresh facts and settings into an open settings window.
    void refresh_settings_view();
    // The settings arms: a new settings value from the settings window, the orb's new
    // place, the shortcuts registered again, start at sign-in, the import or declining it.
    void handle_settings_changed(const config::Settings& changed);
    void handle_save_settings(std::int32_t x, std::int32_t y);
    void handle_reapply_shortcuts();
    void handle_set_autostart(std::uint8_t mode);
    void handle_run_import(bool switch_off);
    void handle_dismiss_import();
    // Writes settings.toml from the copy in force (keeping the file's hub switch); a
    // failure is logged.
    void save_settings();
    // One action of a shortcut, the tray or the control request action.
    void run_action(config::Action action, std::optional<ReplyTo<proto::Response>> reply);

  private:
    // handle_command's arms, one overload each; the window commands go to the window side.
    void handle(cmd::Control command);
    void handle(cmd::RunAction command);
    void handle(cmd::ReapplyShortcuts command);
    void handle(cmd::SetAutostart command);
    void handle(cmd::Shortcut command);
    void handle(cmd::TrayState command);
    void handle(cmd::StartDictation command);
    void handle(cmd::StopDictation command);
    void handle(cmd::Dictation command);
    void handle(cmd::TypeIntoTerminal command);
    void handle(cmd::ShowOverlayForDictation command);
    void handle(cmd::SettingsChanged command);
    void handle(cmd::SaveSettings command);
    void handle(cmd::RunImport command);
    void handle(cmd::DismissImport command);
    void handle(cmd::Quit command);
    template <WindowArm Arm>
    void handle(Arm command) {
        windows->handle_window_command(std::move(command));
    }
};

}  // namespace qv::shell
