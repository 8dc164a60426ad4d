#pragma once
// The launch inputs of the program's shell on the headless harness, made by the program's own
// makers, with no dictation service, no tray, no shortcuts and no import offer; its panes'
// programs are given the tests' short waits at close.

#include "app/run_shell.h"
#include "app/startup.h"
#include "dictation/idle_dictation.h"
#include "../short_terminal_waits.h"

#include <filesystem>
#include <optional>

namespace qv::shell::testing {

// With the agent desk the program's maker made, and a fresh command channel (its sender in
// `sender`); none when the instance lock of `dirs` is held.
inline std::optional<LaunchInputs> program_launch_inputs(const config::Dirs& dirs,
                                                         const config::Settings& settings,
                                                         const std::filesystem::path& program) {
    auto [sender, receiver] = app_command_channel();
    // The switches as the program's start-up reads them.
    const RunSwitches switches = read_run_switches();
    ShellMakers makers = program_shell_makers(switches, short_terminal_waits);
    makers.dictation = [](DictationSetup) { return qv::shell::testing::idle_dictation(); };
    makers.tray = [](AppSender) { return TrayLaunch{std::nullopt, "off"}; };
    makers.apply_shortcuts = [](const std::vector<config::ShortcutBinding>&,
                                ShortcutCallback) -> std::optional<ShortcutRegistration> {
        return std::nullopt;
    };
    makers.offer_import = [](const config::Dirs&) { return false; };
    auto lock = take_instance_lock(dirs);
    if (!lock || !*lock) return std::nullopt;
    RunConfig config{settings, {}, dirs, program, std::move(**lock), {}, std::nullopt, switches, false};
    config.switches.headless = true;
    LaunchInputs in;
    in.settings = settings;
    in.dirs = dirs;
    in.program = program;
    in.sender = sender;
    in.agent_desk = makers.agent_desk(config.dirs, config.settings, config.program, sender);
    in.slot = std::make_shared<DictationSlot>();
    in.receiver = std::move(receiver);
    in.makers = std::move(makers);
    in.switches = switches;
    in.effects = real_shell_effects(switches);
    return in;
}

}  // namespace qv::shell::testing
