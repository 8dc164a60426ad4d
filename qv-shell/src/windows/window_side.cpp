// The window side: the windows of each kind, the display connected for them and released
// after them, and the generation checks that keep stale timers harmless.

#include "windows/window_side.h"

#include "qv-base/format.h"
#include "qv-base/log.h"
#include "shell/shell_status.h"

#include <variant>

namespace qv::shell {

namespace {
// Windows open in steps: show_window leads to open_window, which connects the display through
// connect_try when there is none yet, and build_window then asks WindowHost for the window and
// fills its slot. Closing runs the other way: the slot is emptied, schedule_display_release posts
// a ReleaseDisplay command, and release_display switches back to headless if no window took the
// display meanwhile. Both directions share display_switching_, so a connection and a release do
// not overlap. The host's answers arrive in later callbacks that hold weak pointers, and flags and
// slots have to be up to date before control goes back to it.
constexpr std::string_view window_side_log_target = "qv_shell";

// Both text pointers refer to string literals, so a returned table stays valid after plain_window
// ends.
struct KindTable {
    const char* title;
    double width;
    double height;
    const char* label;
};

// Title, size and the label of error reports of the three plain windows.
KindTable plain_window(WindowKind kind) {
    switch (kind) {
        case WindowKind::history:
            return {"Tolvane history", 760, 680, "History"};
        case WindowKind::settings:
            return {"Tolvane settings", 780, 620, "Settings"};
        default:
            break;
    }
    // Connectors come here through the default, and so would overlay or orb; build_window handles
    // those two before it asks for a table.
    return {"Tolvane connectors", 640, 760, "Connectors"};
}

// Divides KiB by 1024, so 1536 prints as "1.5 MB".
std::string in_mb(std::uint64_t kib) {
    return base::format("{:.1f} MB", static_cast<double>(kib) / 1024.0);
}

}  // namespace

// The list is never empty, so connect_try makes at least one try. Its length sets the number of
// tries and its names label the failure text; auto gives one entry, so a single failure ends the
// connection.
std::vector<std::string> backend_preference(config::WindowBackend backend) {
    switch (backend) {
        case config::WindowBackend::x11:
            return {"X11", "Wayland"};
        case config::WindowBackend::wayland:
            return {"Wayland", "X11"};
        case config::WindowBackend::auto_:
            break;
    }
    return {"Auto"};
}

// Without a start only the name is printed; "orb.opened" with 12.34 gives "orb.opened +12.3ms".
std::string mark_text(std::string_view name, std::optional<double> since_ms) {
    if (!since_ms) return std::string(name);
    return base::format("{} +{:.1f}ms", name, *since_ms);
}

std::string display_released_text(const Mem& before, const Mem& after) {
    return base::format("display released: rss {} -> {}, pss {} -> {}", in_mb(before.rss_kb),
                        in_mb(after.rss_kb), in_mb(before.pss_kb), in_mb(after.pss_kb));
}

// The Shell is held by reference, so it must outlive each call made here.
WindowSide::WindowSide(std::shared_ptr<WindowHost> host, const Shell& shell) : host_(std::move(host)), shell_(shell) {}

WindowFacts WindowSide::window_facts() const {
    return WindowFacts{display_connected_, ui_ready_, overlay_open_ms_, overlay_first_paint_ms_};
}

// The overlay would fall through to orb_, because its own slot has another type. is_open,
// show_window, build_window and close_window therefore branch on it before they call this.
std::optional<WindowSlot>& WindowSide::slot_of(WindowKind kind) {
    switch (kind) {
        case WindowKind::settings:
            return settings_;
        case WindowKind::history:
            return history_;
        case WindowKind::connectors:
            return connectors_;
        default:
            break;
    }
    return orb_;
}

const std::optional<WindowSlot>& WindowSide::slot(WindowKind kind) const {
    // The cast reuses the switch of slot_of, which only picks a member and writes nothing; the
    // caller still gets a const reference.
    return const_cast<WindowSide*>(this)->slot_of(kind);
}

bool WindowSide::is_open(WindowKind kind) {
    if (kind == WindowKind::overlay) return overlay_.has_value();
    return slot_of(kind).has_value();
}

double WindowSide::ms_since(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(host_->now() - since).count();
}

// Needs the object to be owned by a shared_ptr: otherwise weak_from_this is empty and each step is
// silently dropped. The step gets the window side as an argument, so it need not capture this.
void WindowSide::later(std::chrono::nanoseconds delay, std::function<void(WindowSide&)> step) {
    host_->after(delay, [weak = weak_from_this(), step = std::move(step)] {
        // The Shell (and its window side) gone: the task ends without effect.
        if (auto self = weak.lock()) step(*self);
    });
}

// Unlike later, this does not look at the window side when it fires, so whoever handles the
// command has to judge by its generation whether it is stale.
void WindowSide::post_later(std::chrono::nanoseconds delay, AppCommand command) {
    // A posting task holds only a clone of the sender; a closed channel drops the command.
    host_->after(delay, [sender = shell_.commands, command = std::move(command)]() mutable {
        (void)post_app_command(sender, std::move(command));
    });
}

// --- show, open, build ---

void WindowSide::show_window(WindowKind kind) {
    if (kind == WindowKind::overlay) return summon_overlay(std::nullopt);
    auto& slot = slot_of(kind);
    if (!slot) {
        // Voids a release that is still waiting. A window already open needs no such step, since
        // its filled slot alone makes release_display back off.
        ++release_generation_;
        return open_window(kind, std::nullopt);
    }
    (void)host_->activate_window(slot->handle);  // "window not found": the close report clears it
    // The page is taken out before it is used, so it applies once. If the window is not open yet,
    // build_window does the same after opening it.
    if (kind == WindowKind::settings && pending_settings_page_) {
        std::string page = std::move(*pending_settings_page_);
        pending_settings_page_.reset();
        (void)host_->select_settings_page(slot->handle, page);
    }
}

void WindowSide::open_window(WindowKind kind, std::optional<std::string> display_error) {
    // While a connection or release is under way, the same request comes back every 20 ms until
    // the switch has ended, and then decides afresh. Headless mode never switches, so it goes
    // straight to the build.
    if (display_switching_ && !shell_.headless) {
        later(switch_retry,
              [kind, display_error](WindowSide& self) { self.open_window(kind, display_error); });
        return;
    }
    if (shell_.headless || display_connected_) {
        if (kind == WindowKind::overlay) return build_overlay_window(std::nullopt);
        return build_window(kind, std::nullopt);
    }
    // Set before the first try, so that other open requests wait and release_display backs off
    // until connect_try clears it.
    display_switching_ = true;
    auto backends =
        std::make_shared<std::vector<std::string>>(backend_preference(shell_.settings.overlay.backend));
    connect_try(kind, std::move(backends), 0, "no display backend worked");
}

// Walks the list by calling itself from the host's callback, one index per failure. With X11 and
// Wayland both failing, index 1 starts with "X11: ..." as failure, index 2 with "Wayland: ...",
// and index 2 equals the size, so the build gets only the last text.
void WindowSide::connect_try(WindowKind kind, std::shared_ptr<std::vector<std::string>> backends,
                             std::size_t index, std::string failure) {
    // The build step runs even without a display, because it clears the opening state and deals
    // with the error.
    if (index == backends->size()) {
        display_switching_ = false;
        display_connected_ = false;
        if (kind == WindowKind::overlay) return build_overlay_window(std::move(failure));
        return build_window(kind, std::move(failure));
    }
    host_->switch_windowing(true, [weak = weak_from_this(), kind, backends, index](base::Status outcome) {
        auto self = weak.lock();
        if (!self) return;  // the Shell is gone: no finishing step
        if (outcome) {
            self->display_switching_ = false;
            self->display_connected_ = true;
            if (kind == WindowKind::overlay) return self->build_overlay_window(std::nullopt);
            return self->build_window(kind, std::nullopt);
        }
        self->connect_try(kind, backends, index + 1, (*backends)[index] + ": " + outcome.error().message);
    });
}

// Last step of every opening. The paths that open nothing end in schedule_display_release, because
// the display may have been connected for this window alone.
void WindowSide::build_window(WindowKind kind, std::optional<std::string> display_error) {
    if (kind == WindowKind::overlay) return build_overlay_window(std::move(display_error));
    auto& slot = slot_of(kind);
    if (kind == WindowKind::orb) {
        // Cleared first, since nothing_needs_the_display counts it; left set, it would keep the
        // failure paths below from scheduling a release.
        orb_opening_ = false;
        if (display_error) return schedule_display_release();
        ensure_ui_ready();
        WindowRequest request;
        request.kind = WindowKind::orb;
        request.width = 72;
        request.height = 72;
        request.display = host_->primary_display();
        request.orb_state = shell_.dictation_state;
        request.orb = shell_.settings.orb;
        request.dictation = shell_.settings.dictation;
        auto opened = host_->open_window(request);
        if (!opened) {
            QV_LOG_ERROR(window_side_log_target, "cannot open the orb: {}", opened.error().message);
            return schedule_display_release();
        }
        shell_.orb_shown->store(true);
        slot = WindowSlot{opened->handle, opened->identity};
        log_mark("orb.opened", std::nullopt);
        return;
    }
    KindTable table = plain_window(kind);
    if (display_error) {
        report_window_error(table.label,
                            base::format("There is no display to open a window on ({}).", *display_error));
        return schedule_display_release();
    }
    // Two requests for one kind can both wait for the same connection. The second finds the slot
    // filled here; opening again would overwrite the first window's handle.
    if (slot) return schedule_display_release();
    ensure_ui_ready();
    WindowRequest request;
    request.kind = kind;
    request.title = table.title;
    request.width = table.width;
    request.height = table.height;
    request.display = host_->primary_display();
    if (kind == WindowKind::settings) {
        request.settings = SettingsOpening{
            SettingsViewUpdate{build_settings_info(shell_), shell_.settings,
                               shell_.dictation->last_speech_device(), shell_.settings_notice},
            shell_.dirs, render_child_env(shell_.render_setup)};
    }
    auto opened = host_->open_window(request);
    if (!opened) {
        report_window_error(table.label, opened.error().message);
        // Dropped so that a later opening does not jump to the page asked for now.
        if (kind == WindowKind::settings) pending_settings_page_.reset();
        return schedule_display_release();
    }
    slot = WindowSlot{opened->handle, opened->identity};
    if (kind == WindowKind::settings && pending_settings_page_) {
        std::string page = std::move(*pending_settings_page_);
        pending_settings_page_.reset();
        (void)host_->select_settings_page(opened->handle, page);
    }
}

// --- the display's release ---

bool WindowSide::nothing_needs_the_display() const {
    // The opening flags count like open windows, which keeps the display from going between a
    // request and its build.
    return !overlay_ && !settings_ && !history_ && !connectors_ && !orb_ && !orb_opening_ &&
           !overlay_opening_ && display_connected_ && !shell_.headless;
}

void WindowSide::schedule_display_release() {
    // Raised even when nothing gets scheduled, so each call voids the older timers. Say a close
    // raises it to 8 with a 30 second delay and history opens after 10 seconds: the generation is
    // 9 by then, and the command carrying 8 is stale.
    std::uint64_t generation = ++release_generation_;
    if (!nothing_needs_the_display()) return;
    std::uint64_t secs = shell_.settings.overlay.release_after_secs;
    // Zero skips the timer, but the release still goes through the command channel like a delayed
    // one.
    if (secs == 0) {
        (void)post_app_command(shell_.commands, cmd::ReleaseDisplay{generation});
        return;
    }
    post_later(std::chrono::seconds(secs), cmd::ReleaseDisplay{generation});
}

void WindowSide::release_display() {
    // Checked again because a window may have opened since the command was posted. A release that
    // meets a running switch is given up, not retried.
    if (!nothing_needs_the_display() || display_switching_) return;
    Mem before = host_->read_mem();
    bool trim = shell_.settings.memory.trim_after_close;
    // display_connected_ stays true until the host answers; this flag is what makes open_window
    // wait meanwhile and connect anew afterwards.
    display_switching_ = true;
    host_->switch_windowing(false, [weak = weak_from_this(), before, trim](base::Status outcome) {
        if (auto self = weak.lock()) self->finish_release(std::move(outcome), before, trim);
    });
}

void WindowSide::finish_release(base::Status outcome, const Mem& before, bool trim) {
    display_switching_ = false;
    // After a failure the display still counts as connected: the next window builds without
    // connecting, and the next close can schedule another release.
    if (!outcome) {
        QV_LOG_WARN(window_side_log_target, "could not release the display: {}", outcome.error().message);
        return;
    }
    display_connected_ = false;
    // Trimmed before the second reading, so the logged difference includes what the trim gave
    // back.
    if (trim) host_->trim_working_set();
    Mem after = host_->read_mem();
    QV_LOG_INFO(base::mark_log_target, "{}", display_released_text(before, after));
}

void WindowSide::report_window_error(std::string_view kind_label, std::string_view detail) {
    QV_LOG_ERROR(window_side_log_target, "cannot open {}: {}", kind_label, detail);
    if (shell_.effects.notify)
        shell_.effects.notify(
            Notice{base::format("{} could not be opened", kind_label), std::string(detail)},
            NotificationKind::Info);
}

bool WindowSide::close_window(WindowKind kind) {
    if (kind == WindowKind::overlay || kind == WindowKind::orb) return false;
    // The slot is emptied before the release is scheduled; a slot still filled would count as a
    // window that needs the display.
    auto held = std::exchange(slot_of(kind), std::nullopt);
    if (!held) return false;
    (void)host_->remove_window(held->handle);
    schedule_display_release();
    return true;
}

void WindowSide::log_mark(std::string_view name, std::optional<std::chrono::steady_clock::time_point> since) {
    std::optional<double> ms;
    if (since) ms = ms_since(*since);
    QV_LOG_INFO(base::mark_log_target, "{}", mark_text(name, ms));
}

void WindowSide::ensure_ui_ready() {
    if (ui_ready_) return;
    // The preparation runs once, with the component kit set up before the key bindings. Later
    // theme changes go through apply_theme.
    ui_ready_ = true;
    host_->set_up_kit();
    host_->bind_terminal_keys();
    host_->bind_overlay_keys();
    host_->apply_theme(shell_.settings.appearance.theme);
}

// --- the orb ---

void WindowSide::show_orb(const dictation::DictationSnapshot& state) {
    if (orb_) {
        (void)host_->set_orb_phase(orb_->handle, state);
        return;
    }
    if (orb_opening_) return;  // the window being built shows dictation_state
    // Stays set until build_window runs, so further calls in between do not open a second orb.
    orb_opening_ = true;
    ++release_generation_;
    open_window(WindowKind::orb, std::nullopt);
}

void WindowSide::close_orb() {
    if (auto held = std::exchange(orb_, std::nullopt)) {
        (void)host_->remove_window(held->handle);
        shell_.orb_shown->store(false);
    }
    schedule_display_release();
}

// --- the timers of the Shell ---

void WindowSide::start_orb_hide_timer(std::uint64_t generation, std::chrono::nanoseconds delay) {
    post_later(delay, cmd::OrbHideTimer{generation});
}

void WindowSide::start_tray_note_reset(std::uint64_t generation, std::function<void(std::uint64_t)> due) {
    // The generation is only handed back to due, which has to compare it itself; the window side
    // keeps none for the tray note.
    later(tray_note_life, [generation, due = std::move(due)](WindowSide&) { due(generation); });
}

// Starting again while a tick runs is allowed: the new run number ends the old one. The first
// report comes after about a second, and the returned start lets the caller measure from the same
// zero.
std::chrono::steady_clock::time_point WindowSide::start_recording_tick(
    std::function<void(std::uint64_t elapsed_secs)> each_second) {
    recording_tick_running_ = true;
    std::uint64_t run = ++recording_tick_run_;
    recording_second_ = std::move(each_second);
    auto start = host_->now();
    recording_tick(run, start);
    return start;
}

void WindowSide::stop_recording_tick() {
    recording_tick_running_ = false;
    ++recording_tick_run_;
}

void WindowSide::recording_tick(std::uint64_t run, std::chrono::steady_clock::time_point start) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(host_->now() - start);
    // Waits only for the rest of the current second, so delays do not add up: a tick that runs at
    // 1012 ms has 12 ms past and waits 988, aiming at 2000.
    auto past = elapsed.count() % 1000;
    later(std::chrono::milliseconds(1000 - past), [run, start](WindowSide& self) {
        // The flag ends ticks after a stop; the run number ends those from before a newer start,
        // when the flag is true again.
        if (!self.recording_tick_running_ || run != self.recording_tick_run_) return;
        // Read from the clock, not counted, so a late tick skips seconds: one due at 2000 ms that
        // runs at 3100 ms reports 3 and then waits 900 ms.
        auto secs = std::chrono::floor<std::chrono::seconds>(self.host_->now() - start).count();
        self.recording_second_(static_cast<std::uint64_t>(secs));
        self.recording_tick(run, start);
    });
}

// --- the parts that other pieces build ---

ShellTerminals& WindowSide::ensure_hub() {
    if (!terminals_) {
        ensure_ui_ready();
        // Filled by position, so the order has to follow the members of HubInputs.
        HubInputs inputs{shell_.settings,
                         shell_.dirs,
                         render_child_env(shell_.render_setup),
                         shell_.program_path,
                         shell_.agent_desk->agent_kit(),
                         shell_.agent_desk->agent_tab_set(),
                         shell_.commands,
                         {},
                         {}};
        // A first input that was not typed reaches the user's notifications.
        if (shell_.effects.notify) {
            // Captures a copy of the notify function instead of this, so the callback does not
            // depend on the window side's life. The kind arrives as a plain int and is cast back.
            inputs.notify = [notify = shell_.effects.notify](const std::string& title,
                                                              const std::string& body, int kind) {
                notify(Notice{title, body}, static_cast<NotificationKind>(kind));
            };
        }
        terminals_ = host_->make_terminals(std::move(inputs));
    }
    return *terminals_;
}
proto::Response WindowSide::terminal_request(const proto::Request& request) {
    return ensure_hub().terminal_request(request);
}
void WindowSide::close_all_terminals() {
    // Goes through made_terminals, because closing or counting terminals must not create the hub
    // just to find it empty.
    if (ShellTerminals* hub = made_terminals()) hub->close_all_terminals();
}
TerminalCounts WindowSide::terminal_counts() {
    if (ShellTerminals* hub = made_terminals()) return hub->terminal_counts();
    return {};
}
TypeResult WindowSide::type_into_terminal(const std::string& text, bool enter) {
    return ensure_hub().type_into_terminal(text, enter);
}
void WindowSide::refresh_history_view() {
    // Without an open window a refresh is silently skipped, while scroll_history answers with an
    // error.
    if (!history_) return;
    if (auto done = host_->refresh_history_view(history_->handle); !done)
        QV_LOG_WARN(window_side_log_target, "cannot refresh the history window: {}", done.error().message);
}
base::Result<base::json::Value> WindowSide::scroll_history(std::optional<std::uint64_t> to, bool expand) {
    if (!history_) return base::fail("the history window is not open");
    return host_->scroll_history(history_->handle, to, expand);
}
void WindowSide::apply_theme(config::Theme theme) {
    // The host comes first: theme_is_dark is read afterwards and has to reflect the new theme for
    // the terminals' palette.
    host_->apply_theme(theme);
    if (ShellTerminals* hub = made_terminals()) hub->apply_palette(host_->theme_is_dark());
}
void WindowSide::apply_terminal_settings(const config::Settings& settings) {
    // Nothing is lost without a hub, since ensure_hub passes shell_.settings when it makes one.
    if (ShellTerminals* hub = made_terminals()) hub->apply_terminal_settings(settings);
}
void WindowSide::run_debug_command(const std::string& op, const base::json::Value& args,
                                   ReplyTo<proto::Response> reply) {
    host_->run_debug_command(shell_, *this, op, args, std::move(reply));
}
void WindowSide::apply_settings_to_view(SettingsViewUpdate update) {
    // With no settings window the update is dropped; build_window assembles a new one from the
    // Shell when the window opens.
    if (settings_) (void)host_->apply_settings_to_view(settings_->handle, std::move(update));
}

}  // namespace qv::shell
