// The Shell's construction (a missing dictation service, agent desk or window side ends
// the program at once), the dispatch of each app command to its handler, shortcut
// reports, quitting, the tray's phase, and dictation presses, each on a thread of its own
// that answers the requester and, when the press failed, shows the error in the tray a while.

#include "shell/shell.h"

#include "common/run_switches.h"
#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-config/trigger.h"
#include "qv-os/thread.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace qv::shell {

namespace {
constexpr std::string_view shell_log_target = "qv_shell";
constexpr std::string_view tray_log_target = "qv_shell::tray";
constexpr std::string_view shortcuts_log_target = "qv_shell::shortcuts";

// A neighbour the record cannot work without: its absence is a fault of the program's
// assembly, stopped here at once rather than answered later.
template <class T>
std::shared_ptr<T> required(std::shared_ptr<T> neighbour, std::string_view what) {
    if (!neighbour) {
        std::string message = base::format("the shell was made without its {}", what);
        QV_LOG_ERROR(shell_log_target, "{}", message);
        // abort runs no destructors and no exit handlers, so the log is flushed by hand first;
        // otherwise the line that names the absent neighbour could be lost with the process.
        base::log_flush();
        std::fprintf(stderr, "%s\n", message.c_str());
        std::abort();
    }
    return neighbour;
}

// The tray's phase while a dictation runs. Named case by case, not by the numbers the two
// share today, so that a new activity cannot slip through unmapped.
TrayPhase tray_phase_of(DictationActivity activity) {
    switch (activity) {
        case DictationActivity::idle:
            return TrayPhase::Ready;
        case DictationActivity::recording:
            return TrayPhase::Recording;
        case DictationActivity::busy:
            return TrayPhase::Working;
    }
    // Reached just by a value outside the enumerators. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point here when an activity is added.
    return TrayPhase::Ready;
}

}  // namespace

// The two press waits and tray_reset_after are not set here, so they keep the defaults of
// ShellEffects: 200 ms before a stop, 3 s for an error.
ShellEffects real_shell_effects(const RunSwitches& switches) {
    ShellEffects effects;
    effects.quit_app = [] {};
    effects.start_thread = [](std::string name, std::function<void()> body) -> base::Status {
        auto started = os::start_thread(std::move(name), std::move(body));
        if (!started) return base::fail(started.error());
        // Nobody joins these threads, and one may still run when its starter has gone. A body must
        // therefore own what it uses, by copies or shared pointers, and not hold references to its
        // caller's locals.
        started->detach();
        return {};
    };
    effects.sleep = [](std::chrono::nanoseconds wait) { std::this_thread::sleep_for(wait); };
    // The switch is copied into the closure: `switches` is a reference that may no longer be valid
    // when the shortcuts are registered, long after this function has returned.
    effects.apply_shortcuts = [skip = switches.skip_shortcuts](const std::vector<config::ShortcutBinding>& bindings,
                                                               ShortcutCallback callback) {
        return shell::apply_shortcuts(bindings, std::move(callback), skip);
    };
    effects.release_shortcuts = [](const ShortcutRegistration& registration) {
        stop_registration(registration);
    };
    effects.notify = [](const Notice& notice, NotificationKind kind) {
        shell::notify(notice.title, notice.body, kind);
    };
    effects.skip_kelda_health = switches.skip_kelda_health;
    return effects;
}

namespace {
constexpr std::chrono::seconds kelda_health_age{10};
}  // namespace

// The caller's thread does no more than claim the check; the refresh itself runs on the started
// thread. That thread touches nothing of the Shell and reports a change as a command, so the
// reaction to it happens on the UI thread. The same age limit goes to the claim and to the
// refresh.
void start_kelda_health_check(std::shared_ptr<AgentDesk> desk, AppSender sender,
                              const ShellEffects& effects) {
    if (effects.skip_kelda_health) return;
    // A fresh answer, or a check already on its way, serves this asker too.
    if (!desk->claim_kelda_health_check(kelda_health_age)) return;
    (void)effects.start_thread("kelda-health", [desk = std::move(desk), sender = std::move(sender)] {
        if (desk->refresh_kelda_health(kelda_health_age)) (void)post_app_command(sender, cmd::AgentsChanged{});
    });
}

// Members are built in the order the class declares them, and the window factory gets `*this` in
// the middle of that. Settings, folders, services, tray and shortcut registration are ready by
// then; sign_in, status_board, the dictation and tray state and effects are not, so the factory
// may keep the reference but must not read those yet. An empty factory yields null and ends in
// required's abort, while a null orb_shown or sign_in gets a default instead.
Shell::Shell(ShellInputs inputs)
    : settings(std::move(inputs.settings)),
      startup_warnings(std::move(inputs.startup_warnings)),
      dirs(std::move(inputs.dirs)),
      program_path(std::move(inputs.program_path)),
      render_setup(std::move(inputs.render_setup)),
      headless(inputs.headless),
      debug(inputs.debug),
      tray_off(inputs.tray_off),
      started_at(std::chrono::steady_clock::now()),
      commands(std::move(inputs.commands)),
      dictation(required(std::move(inputs.dictation), "dictation service")),
      agent_desk(required(std::move(inputs.agent_desk), "agent desk")),
      orb_shown(inputs.orb_shown ? std::move(inputs.orb_shown) : std::make_shared<std::atomic<bool>>(false)),
      tray(std::move(inputs.tray)),
      shortcut_registration(std::move(inputs.shortcut_registration)),
      windows(required(inputs.windows ? inputs.windows(*this) : nullptr, "window side")),
      sign_in(inputs.sign_in ? std::move(inputs.sign_in) : program_sign_in_and_import()),
      status_board(std::move(inputs.status_board)),
      effects(std::move(inputs.effects)) {}

// Overload resolution picks the arm by the command's type: a named cmd overload, or the WindowArm
// template that passes it to the window side. A new command type that fits neither stops the build
// here instead of being dropped at run time.
void Shell::handle_command(AppCommand command) {
    std::visit([this](auto&& arm) { handle(std::move(arm)); }, std::move(command));
}

void Shell::handle(cmd::Control command) {
    handle_control(std::move(command.call));
}

void Shell::handle(cmd::RunAction command) {
    run_action(command.action, std::nullopt);
}

void Shell::handle(cmd::ReapplyShortcuts) {
    handle_reapply_shortcuts();
}

void Shell::handle(cmd::SetAutostart command) {
    handle_set_autostart(command.mode);
}

void Shell::handle(cmd::Shortcut command) {
    handle_shortcut(std::move(command.event));
}

void Shell::handle(cmd::TrayState command) {
    handle_tray_state(command.phase);
}

void Shell::handle(cmd::StartDictation) {
    // Anything but idle refuses the start, so a dictation still busy after its recording does too.
    // The check holds for this moment only: the press runs later on its own thread, where the
    // service may have moved on, and a failure there is handled by dictation_press.
    if (dictation->dictation_phase() != DictationActivity::idle) {
        QV_LOG_INFO(tray_log_target, "Start dictation ignored: a dictation is already going on");
        return;
    }
    dictation_press(PressKind::Start, dictation::DictationTarget::Anywhere, std::nullopt);
}

void Shell::handle(cmd::StopDictation) {
    // Stricter than "not idle": a busy dictation has no recording left to stop, so it is ignored
    // as well.
    if (dictation->dictation_phase() != DictationActivity::recording) {
        QV_LOG_INFO(tray_log_target, "Stop dictation ignored: nothing is recording");
        return;
    }
    dictation_press(PressKind::Stop, dictation::DictationTarget::Anywhere, std::nullopt);
}

void Shell::handle(cmd::Dictation command) {
    handle_dictation_event(std::move(command.event));
}

void Shell::handle(cmd::TypeIntoTerminal command) {
    type_into_terminal(std::move(command));
}

void Shell::handle(cmd::ShowOverlayForDictation) {
    if (!windows->is_open(WindowKind::overlay)) windows->summon_overlay(std::nullopt);
}

void Shell::handle(cmd::SettingsChanged command) {
    if (command.settings) handle_settings_changed(*command.settings);
}

void Shell::handle(cmd::SaveSettings command) {
    handle_save_settings(command.x, command.y);
}

void Shell::handle(cmd::RunImport command) {
    handle_run_import(command.switch_off);
}

void Shell::handle(cmd::DismissImport) {
    handle_dismiss_import();
}

void Shell::handle(cmd::Quit) {
    handle_quit();
}

void Shell::handle_shortcut(ShortcutEvent event) {
    if (auto* pressed = std::get_if<shortcut::Pressed>(&event))
        return run_action(pressed->action, std::nullopt);
    // std::get throws when the event holds another alternative, so a further kind of shortcut
    // event needs its own branch before this line.
    auto& registered = std::get<shortcut::Registered>(event);
    for (const ShortcutReport& report : registered.reports) {
        std::string detail = report.detail ? base::format(" ({})", *report.detail) : std::string();
        std::string trigger = config::fmt_trigger(report.trigger);
        if (report.state == ShortcutState::failed) {
            QV_LOG_WARN(shortcuts_log_target, "{} = {}: {}{}", config::to_text(report.action), trigger,
                        shortcut_state_text(report.state), detail);
        } else {
            QV_LOG_INFO(shortcuts_log_target, "{} = {}: {}{}", config::to_text(report.action), trigger,
                        shortcut_state_text(report.state), detail);
        }
    }
    // The moves empty the event's reports and backend, so they come after the loop that logs them.
    // The view is refreshed last, once both members hold the new outcome.
    shortcut_backend = std::move(registered.backend);
    shortcuts = std::move(registered.reports);
    refresh_settings_view();
}

void Shell::handle_quit() {
    QV_LOG_INFO(shell_log_target, "quitting");
    agent_desk->stop_hub();
    windows->close_all_terminals();
    if (tray) {
        // The member is emptied before the icon is removed, so code that tests `tray` already
        // finds none, and a second quit skips the removal.
        Tray removed = std::move(*tray);
        tray.reset();
        remove_tray(removed);
    }
    // Calling an empty std::function throws, hence the test; effects made without quit_app just
    // end here.
    if (effects.quit_app) effects.quit_app();
}

// Ready is a wish rather than an order, because it may come from a timer that was started before
// the present dictation. Example: a press fails and shows Error, a recording starts, and 3 s later
// Ready arrives; the tray then goes to Recording, not to Ready. Other phases are shown as they
// come.
void Shell::handle_tray_state(TrayPhase phase) {
    auto show = [&](TrayPhase shown) {
        // Kept even without a tray, since the test for Error further down reads this member and
        // not the icon.
        tray_phase = shown;
        if (tray) tray->set_tray_phase(shown);
    };
    if (phase != TrayPhase::Ready) return show(phase);
    DictationActivity activity = dictation->dictation_phase();
    if (activity == DictationActivity::idle) return show(phase);
    // With a dictation under way, a late Ready may replace nothing but an Error; a Recording or
    // Working already shown stays.
    if (tray_phase != TrayPhase::Error) return;
    show(tray_phase_of(activity));
    // Sets the countdown at once, so the restored phase does not wait for the next one-second
    // tick.
    if (activity == DictationActivity::recording) refresh_tray_recording(seconds_recorded());
}

std::uint64_t Shell::seconds_recorded() const {
    if (!recording_started) return 0;
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                 *recording_started)
                    .count();
    // Whole seconds are cut off, so 59.9 s counts as 59. A start that lies ahead would give a
    // negative count, which the unsigned result would turn into a huge number; it becomes 0.
    return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

void Shell::refresh_tray_recording(std::uint64_t elapsed_secs) {
    if (!tray) return;
    std::optional<std::uint64_t> left;
    if (recording_deadline) {
        auto rest = *recording_deadline - std::chrono::steady_clock::now();
        // Rounded up, unlike the elapsed time: with 0.2 s left the tray says 1, and 0 appears only
        // when the deadline is reached. A deadline already past also gives 0, and no deadline
        // leaves `left` empty.
        auto secs = std::chrono::ceil<std::chrono::seconds>(rest).count();
        left = secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
    }
    tray->set_tray_countdown(elapsed_secs, left);
}

void Shell::dictation_press(PressKind kind, dictation::DictationTarget target,
                            std::optional<ReplyTo<proto::Response>> reply) {
    // Everything is captured by copy because the thread is detached and may outlast this call.
    // `reply` is copied rather than moved so that the failure path at the end can still answer
    // with it.
    auto body = [app = commands, service = dictation, kind, target, reply, effects = effects]() mutable {
        base::Status done;
        switch (kind) {
            case PressKind::Toggle:
                done = service->toggle_recording(target);
                break;
            case PressKind::Start:
                done = service->start_recording(target);
                break;
            case PressKind::Stop: {
                // This wait, like the one after an error, blocks the press thread and not the UI
                // thread.
                effects.sleep(effects.stop_press_delay);
                auto stopped = service->stop_any_recording();  // the transcript is not awaited
                if (!stopped) done = base::fail(stopped.error());
                break;
            }
        }
        if (reply) {
            // Answered before the error is shown, as that part sleeps; the requester would
            // otherwise wait for it too.
            reply->send(done ? proto::Response{true, std::nullopt, {}}
                             : proto::Response{false, done.error().message, {}});
        }
        if (!done) {
            QV_LOG_WARN(shell_log_target, "dictation press: {}", done.error().message);
            // When a press fails while a dictation is going on, the tray keeps that dictation's
            // phase. The tray belongs to the UI thread, so the change goes there as commands, and
            // handle_tray_state decides what the closing Ready does.
            if (service->dictation_phase() == DictationActivity::idle) {
                (void)post_app_command(app, cmd::TrayState{TrayPhase::Error});
                effects.sleep(effects.error_shown_for);
                (void)post_app_command(app, cmd::TrayState{TrayPhase::Ready});
            }
        }
    };
    auto started = effects.start_thread("dictation-press", std::move(body));
    // The body has not run in this case, so the answer below is the only one the requester gets.
    if (!started) {
        QV_LOG_ERROR(shell_log_target, "cannot start a dictation press: {}", started.error().message);
        // The requester is told why instead of waiting for an answer that never comes.
        if (reply)
            reply->send(proto::Response{
                false, base::format("cannot start a dictation press: {}", started.error().message), {}});
    }
}

}  // namespace qv::shell
