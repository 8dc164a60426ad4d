#pragma once
// The window side of the Shell: at most one window of each kind, the display connected for
// the first window and released again after the last one, the overlay with the requests
// waiting for it, the orb, and the timers that come back later. Every stale timer carries
// a generation and is void once a newer window request or release scheduling happened.
//
// The UI framework and the desktop are reached through WindowHost, so that the rules here
// run against a fake with a virtual clock in the tests.

#include "shell/diagnostics.h"
#include "shell/shell.h"
#include "tabs/hub_terminals.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::shell {

class WindowSide;

// A display's bounds in logical pixels.
struct DisplayBounds {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const DisplayBounds&, const DisplayBounds&) = default;
};

// What a build asks the host to open: the kind (its view comes with it), the title (empty:
// no title bar), the size and the primary display (none: the host's fallback); the orb
// shows the dictation's state it is opened with.
struct WindowRequest {
    WindowKind kind = WindowKind::overlay;
    std::string title;
    double width = 0;
    double height = 0;
    std::optional<DisplayBounds> display;
    dictation::DictationSnapshot orb_state = dictation::phase::Idle{};
    // The orb's place: corner, margin and the saved position.
    config::Orb orb;
    // The orb's preview settings.
    config::Dictation dictation;
    // What the settings window's view starts from.
    std::optional<SettingsOpening> settings;
    // The overlay's: the terminals (the Hub behind them), the agent desk, the Escape
    // behaviour and the log file its text without tabs names.
    std::shared_ptr<ShellTerminals> terminals;
    std::shared_ptr<AgentDesk> desk;
    config::EscHides esc_hides = config::EscHides::idle_shell;
    std::filesystem::path log_file;
};

// A window the host opened: its handle, the identity its close report will carry, and the
// native handle when the platform has one (the overlay's after-open step reports it).
struct OpenedWindow {
    std::uint64_t handle = 0;
    WindowIdentity identity;
    // All 64 bits of it: Windows compares a window handle with all of its bits.
    std::optional<std::uint64_t> native;
};

struct WindowSlot {
    std::uint64_t handle = 0;
    WindowIdentity identity;
    friend bool operator==(const WindowSlot&, const WindowSlot&) = default;
};

// Empty (no value), open with a native handle, or open without one.
struct OverlaySlot {
    WindowSlot window;
    std::optional<std::uint64_t> native;
    friend bool operator==(const OverlaySlot&, const OverlaySlot&) = default;
};

// What the agent gate says about its questions.
struct AgentQuestions {
    std::optional<std::uint64_t> highest_waiting_id;
    bool any_waiting = false;
};

// The UI framework and the desktop as the window side uses them. Everything runs on the UI
// thread; callbacks given to the host run later, on the UI thread, never inside the call.
class WindowHost {
  public:
    virtual ~WindowHost() = default;
    // Switches the framework to windowed mode (in the process's own session) or to headless
    // mode; `done` gets the outcome once the switch has been made.
    virtual void switch_windowing(bool windowed, std::function<void(base::Status)> done) = 0;
    virtual std::optional<DisplayBounds> primary_display() = 0;
    // Opens the window with its view (made by the view's factory); the framework's error
    // with its causes when that fails.
    virtual base::Result<OpenedWindow> open_window(const WindowRequest& request) = 0;
    // "window not found" once the framework no longer knows the window.
    virtual base::Status activate_window(std::uint64_t handle) = 0;
    virtual base::Status remove_window(std::uint64_t handle) = 0;
    // Sizes the window to the percentages of the display it is on (nothing when the
    // framework knows no display for it).
    virtual base::Status fit_to_own_display(std::uint64_t handle, std::uint32_t width_percent,
                                            std::uint32_t height_percent) = 0;
    // The desktop's native steps for the overlay: the short thread that keeps trying to bring
    // it in front (and keeps it on top with `topmost`), and one try to bring it to the front.
    virtual void start_overlay_to_front(std::uint64_t native, bool topmost) = 0;
    virtual base::Status bring_to_front(std::uint64_t native) = 0;
    // The names of the native window's flags that are set ("topmost", "toolwindow",
    // "noactivate"), or why they cannot be read.
    virtual base::Result<std::vector<std::string>> native_window_flags(std::uint64_t native) = 0;
    virtual base::Status select_settings_page(std::uint64_t handle, const std::string& page) = 0;
    virtual base::Status refresh_speech_status(std::uint64_t handle) = 0;
    // The shell's refresh of the open settings window's view.
    virtual base::Status apply_settings_to_view(std::uint64_t handle, SettingsViewUpdate update) = 0;
    virtual base::Status set_orb_phase(std::uint64_t handle, const dictation::DictationSnapshot& state) = 0;
    // The history window's view: the store's entries again; the debug command's scroll.
    virtual base::Status refresh_history_view(std::uint64_t handle) = 0;
    virtual base::Result<base::json::Value> scroll_history(std::uint64_t handle,
                                                           std::optional<std::uint64_t> to, bool expand) = 0;
    // A framework timer: `then` runs after the delay (a zero delay: after the current step).
    virtual void after(std::chrono::nanoseconds delay, std::function<void()> then) = 0;
    virtual std::chrono::steady_clock::time_point now() = 0;
    // The one-time preparation: the component kit, then the key binding registrations.
    virtual void set_up_kit() = 0;
    virtual void bind_terminal_keys() = 0;
    virtual void bind_overlay_keys() = 0;
    // "system" follows the system's appearance (and windows keep following it).
    virtual void apply_theme(config::Theme theme) = 0;
    // Whether the component kit's theme is dark now (the terminals' colours follow it).
    virtual bool theme_is_dark() = 0;
    // The Hub's observers learn that the agents changed (nothing when there is no Hub).
    virtual void agents_changed() = 0;
    virtual AgentQuestions agent_questions() = 0;
    // The working set emptied after the display went.
    virtual void trim_working_set() = 0;
    virtual Mem read_mem() = 0;
    // The terminals, made on first use from the Shell's inputs.
    virtual std::shared_ptr<ShellTerminals> make_terminals(HubInputs inputs) = 0;
    // The "debug" request's operation on the Shell and its window side.
    virtual void run_debug_command(const Shell& shell, WindowSide& side, const std::string& op,
                                   const base::json::Value& args, ReplyTo<proto::Response> reply) = 0;
};

// The display backends a connection tries, by their printed names: x11 → X11 then
// Wayland, wayland → Wayland then X11, auto → Auto.
std::vector<std::string> backend_preference(config::WindowBackend backend);

// The orb's top-left corner (72 x 72) on the displays, the primary one first (none: the
// 1600 x 900 fallback at the origin). A saved position that one of the displays holds is
// kept on that display; otherwise the orb goes by its corner and margin, or by the saved
// position, onto the primary display, held inside it.
std::pair<float, float> orb_window_origin(const std::vector<DisplayBounds>& displays, const config::Orb& orb);

// "{name}" or "{name} +{ms, one decimal}ms".
std::string mark_text(std::string_view name, std::optional<double> since_ms);

// "display released: rss {a} MB -> {b} MB, pss {c} MB -> {d} MB" (MiB, one decimal).
std::string display_released_text(const Mem& before, const Mem& after);

class WindowSide final : public ShellWindows, public std::enable_shared_from_this<WindowSide> {
  public:
    // Made by the Shell it serves, while that Shell is made (ShellInputs::windows); it reads
    // the Shell's facts and never changes them.
    WindowSide(std::shared_ptr<WindowHost> host, const Shell& shell);

    // --- ShellWindows ---
    void summon_overlay(std::optional<ReplyTo<proto::Response>> reply) override;
    void hide_overlay() override;
    void toggle_overlay(std::optional<ReplyTo<proto::Response>> reply) override;
    void show_window(WindowKind kind) override;
    void handle_window_command(WindowCommand command) override;
    bool is_open(WindowKind kind) override;
    WindowFacts window_facts() const override;
    proto::Response terminal_request(const proto::Request& request) override;
    void close_all_terminals() override;
    TerminalCounts terminal_counts() override;
    TypeResult type_into_terminal(const std::string& text, bool enter) override;
    void show_orb(const dictation::DictationSnapshot& state) override;
    void close_orb() override;
    void refresh_history_view() override;
    base::Result<base::json::Value> scroll_history(std::optional<std::uint64_t> to, bool expand) override;
    void start_orb_hide_timer(std::uint64_t generation, std::chrono::nanoseconds delay) override;
    std::chrono::steady_clock::time_point start_recording_tick(
        std::function<void(std::uint64_t elapsed_secs)> each_second) override;
    void stop_recording_tick() override;
    void start_tray_note_reset(std::uint64_t generation, std::function<void(std::uint64_t)> due) override;
    void apply_theme(config::Theme theme) override;
    void apply_terminal_settings(const config::Settings& settings) override;
    void apply_settings_to_view(SettingsViewUpdate update) override;
    void run_debug_command(const std::string& op, const base::json::Value& args,
                           ReplyTo<proto::Response> reply) override;

    // --- the display and the windows ---
    void open_window(WindowKind kind, std::optional<std::string> display_error);
    void build_window(WindowKind kind, std::optional<std::string> display_error);
    void schedule_display_release();
    void release_display();
    void finish_release(base::Status outcome, const Mem& before, bool trim);
    void report_window_error(std::string_view kind_label, std::string_view detail);
    // Takes a history, settings or connectors window out of its slot, removes it and
    // schedules the display's release; false (nothing changed) when none is open.
    bool close_window(WindowKind kind);
    void log_mark(std::string_view name, std::optional<std::chrono::steady_clock::time_point> since);
    void ensure_ui_ready();
    // The Hub's terminals, made on the first call (after the UI is made ready) and the same
    // ones on every later call.
    ShellTerminals& ensure_hub();

    // --- the overlay ---
    void build_overlay_window(std::optional<std::string> display_error);
    void finish_overlay_request(bool painted);
    void fail_overlay_requests(const std::string& error);
    // The overlay's after-open step: sized on its own display when no primary one was known,
    // brought in front natively, activated.
    void prepare_opened_overlay(const OpenedWindow& opened, bool without_primary);
    // An open overlay activated and, with a native handle, brought to the front.
    void raise_open_overlay();

    // --- what tests and the status report read ---
    bool display_switching() const { return display_switching_; }
    bool overlay_opening() const { return overlay_opening_; }
    bool orb_opening() const { return orb_opening_; }
    bool overlay_auto_opened() const { return overlay_auto_opened_; }
    bool display_connected() const { return display_connected_; }
    bool ui_ready() const { return ui_ready_; }
    std::uint64_t release_generation() const { return release_generation_; }
    const std::optional<std::string>& pending_settings_page() const { return pending_settings_page_; }
    std::optional<double> overlay_first_paint_ms() const { return overlay_first_paint_ms_; }
    const std::optional<OverlaySlot>& overlay_slot() const { return overlay_; }
    const std::optional<WindowSlot>& slot(WindowKind kind) const;

    // How long the overlay waits for its first frame; the tray note's life.
    static constexpr std::chrono::nanoseconds paint_timeout = std::chrono::milliseconds(2500);
    static constexpr std::chrono::nanoseconds switch_retry = std::chrono::milliseconds(20);
    static constexpr std::chrono::nanoseconds tray_note_life = std::chrono::seconds(6);

  private:
    // handle_window_command's arms, one overload each.
    void handle(cmd::HideOverlay command);
    void handle(cmd::OpenSettings command);
    void handle(cmd::OpenSettingsPage command);
    void handle(cmd::RefreshSettingsView command);
    void handle(cmd::OpenHistory command);
    void handle(cmd::OpenConnectors command);
    void handle(cmd::OverlayPainted command);
    void handle(cmd::WindowClosed command);
    void handle(cmd::ReleaseDisplay command);
    // The agents changed: the tabs learn it; a new question opens the overlay, and an
    // overlay opened for questions closes once none waits.
    void handle(cmd::AgentsChanged command);
    void handle(cmd::OrbHideTimer command);
    void handle(cmd::ShowOrb command);
    void handle(cmd::OverlayPaintTimeout command);

    std::optional<WindowSlot>& slot_of(WindowKind kind);
    bool nothing_needs_the_display() const;
    void connect_try(WindowKind kind, std::shared_ptr<std::vector<std::string>> backends, std::size_t index,
                     std::string failure);
    // The open overlay's native flags in the log, once it painted.
    void log_overlay_flags(std::uint64_t native);
    // Runs `step` later on this window side, unless it (and so its Shell) is gone by then.
    void later(std::chrono::nanoseconds delay, std::function<void(WindowSide&)> step);
    void post_later(std::chrono::nanoseconds delay, AppCommand command);
    // The Hub's terminals once made; none before.
    ShellTerminals* made_terminals() const { return terminals_.get(); }
    void recording_tick(std::uint64_t run, std::chrono::steady_clock::time_point start);
    double ms_since(std::chrono::steady_clock::time_point since);

    std::shared_ptr<WindowHost> host_;
    const Shell& shell_;
    std::shared_ptr<ShellTerminals> terminals_;

    // Every window request and release scheduling makes older release timers void.
    std::uint64_t release_generation_ = 0;
    bool display_connected_ = false;
    bool ui_ready_ = false;
    // The page the settings window shows once it is open.
    std::optional<std::string> pending_settings_page_;
    std::optional<double> overlay_open_ms_;
    std::optional<double> overlay_first_paint_ms_;
    // The newest agent question that opened the overlay.
    std::uint64_t last_question_id_ = 0;

    std::optional<OverlaySlot> overlay_;
    std::optional<WindowSlot> settings_;
    std::optional<WindowSlot> history_;
    std::optional<WindowSlot> connectors_;
    std::optional<WindowSlot> orb_;
    bool display_switching_ = false;
    bool overlay_opening_ = false;
    bool orb_opening_ = false;
    bool overlay_auto_opened_ = false;
    std::optional<std::chrono::steady_clock::time_point> overlay_request_started_;
    std::vector<ReplyTo<proto::Response>> pending_overlay_replies_;
    // The running recording tick; a new start or a stop makes older ticks end.
    std::uint64_t recording_tick_run_ = 0;
    bool recording_tick_running_ = false;
    std::function<void(std::uint64_t)> recording_second_;
};

}  // namespace qv::shell
