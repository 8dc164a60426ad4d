#pragma once
// The app's run: the set-up on the main thread (run_shell), the launch step that the UI
// framework calls once its platform is up, and the command loop that hands every app
// command, one at a time and in arrival order, to the Shell on the UI thread.

#include "app/startup.h"
#include "common/app_command.h"
#include "common/effect_count.h"
#include "dictation/dictation.h"
#include "shell/shell.h"
#include "tabs/terminal_waits.h"

#include "vela/app.h"
#include "vela/async.h"
#include "vela/log_sink.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace qv::shell {

// How the neighbours of the shell are made: the program's own, or fakes in tests.
struct ShellMakers {
    // The agent desk from the run's folders, settings and program path (the instance lock
    // and the control socket are not its business).
    std::function<std::shared_ptr<AgentDesk>(const config::Dirs&, const config::Settings&,
                                             const std::filesystem::path&, AppSender)>
        agent_desk;
    // The dictation service from the launch step's set-up.
    std::function<std::shared_ptr<DictationService>(DictationSetup)> dictation;
    // The window side, made on the UI thread with the app and the command sender while the
    // Shell it serves is made (it reads that Shell's facts).
    std::function<std::shared_ptr<ShellWindows>(vela::App&, AppSender, const Shell&)> windows;
    // Start at sign-in and the import (the program's own when not given).
    std::function<std::shared_ptr<SignInAndImport>()> sign_in;
    // The number of history entries left recording or transcribing by a crash, now marked.
    std::function<std::size_t(DictationService&)> recover_interrupted;
    // Whether the import from the earlier dictation program is offered (at most once:
    // the program's own records the offer).
    std::function<bool(const config::Dirs&)> offer_import;
    std::chrono::nanoseconds import_offer_delay = std::chrono::seconds(3);
    // The working set in KiB, for the ready line.
    std::function<std::uint64_t()> working_set_kb;
    // The tray at launch (off with QV_NO_TRAY, or the tray the host makes).
    std::function<TrayLaunch(AppSender)> tray;
    // Registers the shortcuts; the Shell keeps the registration (none: nothing to keep), so
    // that the first re-registration stops it.
    std::function<std::optional<ShortcutRegistration>(const std::vector<config::ShortcutBinding>&,
                                                      ShortcutCallback)>
        apply_shortcuts;
};
// The program's makers. Its terminals keep the Hub's waits at close unless `terminal_waits`
// is given (tests whose panes' programs never end by themselves).
ShellMakers program_shell_makers(const RunSwitches& switches,
                                 std::optional<TerminalWaits> terminal_waits = std::nullopt);

// What run_shell moves into the launch step.
struct LaunchInputs {
    config::Settings settings;
    std::vector<std::string> warnings;
    config::Dirs dirs;
    std::filesystem::path program;
    RenderSetup render;
    std::optional<proto::Request> first_request;
    AppSender sender;
    std::shared_ptr<AgentDesk> agent_desk;
    std::shared_ptr<DictationSlot> slot;
    AppReceiver receiver;
    RunSwitches switches;
    ShellMakers makers;
    ShellEffects effects;
    // Where the shell leaves its status facts for the control server; may be none.
    std::shared_ptr<StatusBoard> status_board;
};

// The launch step; the Shell entity it made (for tests).
vela::Entity<Shell> launch_shell(LaunchInputs inputs, vela::App& cx);

// Takes commands until Quit has been handled or every sender has gone; then drops the
// receiver, so later posts fail. Each counted effect it handles is counted on `effects`
// when given.
vela::Async<void> run_command_loop(AppReceiver receiver, vela::Entity<Shell> shell, vela::App& cx,
                                   std::shared_ptr<EffectCount> effects = nullptr);

// Posts Shortcut with the event; whether the post succeeded.
bool post_shortcut_event(const AppSender& sender, ShortcutEvent event);

// The process's console control handler, once: a second call changes nothing. On Linux
// a thread of ours waits for SIGINT, SIGHUP and SIGTERM (types 0, 2 and 6); nothing is
// posted from a signal handler.
void install_console_handler(AppSender sender);
// Logs "signal {}: quitting: {}" with the control type and what came (the signal's name
// on Linux, the console event in words on Windows) and posts Quit; always handled.
bool on_console_signal(std::uint32_t control_type, std::string_view what);

// The "skills" thread's job: the shipped skills linked into Claude Code's skills folder.
void link_shipped_skills(const std::filesystem::path& program);

// The framework's log sink: its records reach the program's log (tolvane.log) with their
// level, target and message.
std::shared_ptr<vela::LogSink> program_log_sink();

// The working set in MiB with one decimal and " MB" (87,347 KiB: "85.3 MB").
std::string megabytes_text(std::uint64_t kib);

// Runs the app until it quits: the exit code (0 after Quit, 1 when the UI application
// cannot be created).
int run_shell_with(RunConfig config, ShellMakers makers);

}  // namespace qv::shell
