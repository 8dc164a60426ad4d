// The launch step, run once the UI framework's platform is up: tray, shortcuts (whose
// registration answers later as a command), the dictation service, the HTTP mirror,
// crash recovery, the Shell entity and its status facts for the control connections, the
// command line's first request, the import offer a little later, the command loop, and the
// ready line with the working set.

#include "app/launch_mirror.h"
#include "app/run_shell.h"
#include "common/effect_count.h"
#include "desktop/shortcuts.h"
#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-config/shortcuts.h"
#include "qv-os/machine.h"
#include "qv-term/channel_adapter.h"
#include "shell/status_board.h"

#include <memory>
#include <utility>
#include <variant>

namespace qv::shell {

namespace {

constexpr std::string_view launch_shell_log_target = "qv_shell";

vela::Async<void> offer_import_later(AppSender sender, std::chrono::nanoseconds delay, vela::App& cx) {
    co_await cx.timer(delay);
    (void)post_app_command(sender, cmd::OpenSettings{});
}

}  // namespace

std::string megabytes_text(std::uint64_t kib) {
    std::uint64_t tenths = (kib * 10 + 512) / 1024;
    return base::format("{}.{} MB", tenths / 10, tenths % 10);
}

bool post_shortcut_event(const AppSender& sender, ShortcutEvent event) {
    return post_app_command(sender, cmd::Shortcut{std::move(event)});
}

vela::Async<void> run_command_loop(AppReceiver receiver, vela::Entity<Shell> shell, vela::App& cx,
                                   std::shared_ptr<EffectCount> effects) {
    for (;;) {
        // Each command in a turn of its own, so that the UI thread's other work runs in
        // between and each end of a turn is seen (a status waits for the next one, not for
        // the commands queued before it). The awaited command in a named local, not the
        // loop's condition: g++ 12.2 can lose the first resume of a coroutine written that way.
        std::optional<AppCommand> command = co_await term::recv_async_in_own_step(receiver);
        if (!command) break;
        bool quit = std::holds_alternative<cmd::Quit>(*command);
        bool effect = effects && is_counted_effect(*command);
        shell.update(cx, [&](Shell& s, vela::Context<Shell>&) { s.handle_command(std::move(*command)); });
        // Counted within the turn, so that the facts published as it ends show the effect.
        if (effect) effects->handled();
        if (quit) break;
    }
    // Later posts fail from here on; what is still queued is dropped with the receiver.
    { AppReceiver gone = std::move(receiver); }
}

vela::Entity<Shell> launch_shell(LaunchInputs in, vela::App& cx) {
    ShellMakers& makers = in.makers;
    // Tray.
    TrayLaunch tray = makers.tray(in.sender);
    // Shortcuts: the registration's outcome comes back later as a Shortcut command.
    config::ResolvedShortcuts resolved = config::resolve_shortcuts(in.settings.shortcuts);
    for (const std::string& warning : resolved.warnings)
        QV_LOG_WARN(launch_shell_log_target, "{}", warning);
    std::optional<ShortcutRegistration> registration = makers.apply_shortcuts(
        resolved.bindings,
        [sender = in.sender](ShortcutEvent event) { post_shortcut_event(sender, std::move(event)); });
    // The dictation service, with the environment its speech helper gets.
    DictationSetup setup;
    setup.child_env = render_child_env(in.render);
    setup.dirs = in.dirs;
    setup.settings = in.settings;
    setup.commands = in.sender;
    setup.desk = in.agent_desk;
    setup.switches = in.switches;
    std::shared_ptr<EffectCount> effects = in.status_board ? in.status_board->effects() : nullptr;
    setup.effects = effects;
    std::shared_ptr<DictationService> dictation = makers.dictation(std::move(setup));
    // The orb flag; the HTTP mirror, which runs for the life of the process.
    auto orb_shown = std::make_shared<std::atomic<bool>>(false);
    (void)start_mirror_at_launch(in.settings, *dictation, in.sender, orb_shown, effects);
    // From now on control connections serve dictation-stop themselves.
    in.slot->fill(dictation);
    // Crash recovery.
    std::size_t interrupted = makers.recover_interrupted(*dictation);
    if (interrupted > 0)
        QV_LOG_WARN(
            launch_shell_log_target,
            "{} dictation(s) were interrupted by a crash; their audio is in History (Transcribe again)",
            interrupted);
    // Import offer.
    bool offer = !in.switches.headless && makers.offer_import(in.dirs);
    // The Shell, with every warning of the start.
    std::vector<std::string> warnings = std::move(in.warnings);
    warnings.insert(warnings.end(), resolved.warnings.begin(), resolved.warnings.end());
    ShellInputs inputs;
    inputs.settings = std::move(in.settings);
    inputs.startup_warnings = std::move(warnings);
    inputs.dirs = in.dirs;
    inputs.program_path = std::move(in.program);
    inputs.render_setup = std::move(in.render);
    inputs.headless = in.switches.headless;
    inputs.debug = in.switches.debug;
    inputs.tray_off = in.switches.no_tray;
    inputs.commands = in.sender;
    inputs.dictation = dictation;
    inputs.agent_desk = std::move(in.agent_desk);
    inputs.orb_shown = orb_shown;
    inputs.tray = std::move(tray.tray);
    inputs.shortcut_registration = std::move(registration);
    inputs.windows = [&](const Shell& made) { return makers.windows(cx, in.sender, made); };
    if (makers.sign_in) inputs.sign_in = makers.sign_in();
    inputs.effects = std::move(in.effects);
    inputs.effects.quit_app = [&cx] { cx.quit(); };
    inputs.status_board = in.status_board;
    // Made in its place: its window side keeps reading it there.
    vela::Entity<Shell> shell =
        cx.new_entity<Shell>([&](vela::Context<Shell>&) { return Shell(std::move(inputs)); });
    // The status facts, left for the control connections after each turn that was asked
    // for a report.
    if (in.status_board) publish_status_between_turns(in.status_board, shell, cx);
    // The command line's request; its reply is dropped unread.
    if (in.first_request) {
        auto [call, unread] = control_call(std::move(*in.first_request));
        (void)post_app_command(in.sender, cmd::Control{std::move(call)});
    }
    // The import offer opens the settings window a little later.
    if (offer) cx.spawn(offer_import_later(in.sender, makers.import_offer_delay, cx)).detach();
    // The command loop.
    cx.spawn(run_command_loop(std::move(in.receiver), shell, cx, std::move(effects))).detach();
    // The ready line.
    if (base::log_enabled(base::LogLevel::info, launch_shell_log_target))
        QV_LOG_INFO(launch_shell_log_target, "ready: headless, no window ({})",
                    megabytes_text(makers.working_set_kb()));
    return shell;
}

}  // namespace qv::shell
