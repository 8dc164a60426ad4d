// The app's run on the main thread: command channel, console handler, agent desk, control
// server, skills linking and speech check on threads of their own, KELDA health, the hub,
// then the UI application with the launch step; replies on their way get half a second
// before the socket file and lock go. Also the program's makers and the framework log sink.

#include "app/run_shell.h"

#include "agents/agent_desk.h"
#include "app/program_windows.h"
#include "app/ui_platform.h"
#include "app/vela_window_host.h"
#include "cli/doctor.h"
#include "common/run_switches.h"
#include "connectors/connectors_window.h"
#include "desktop/shortcuts.h"
#include "desktop/tray.h"
#include "dictation/speech_check.h"
#include "import/vantrel_import.h"
#include "qv-agents/skills.h"
#include "qv-agents/tool_dirs.h"
#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-base/path_text.h"
#include "qv-dictation/history.h"
#include "qv-os/machine.h"
#include "qv-os/thread.h"
#include "shell/control_server.h"
#include "shell/status_board.h"

#include "vela/application.h"
#include "vela/log_sink.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace qv::shell {

namespace {
constexpr std::string_view run_shell_log_target = "qv_shell::app";
constexpr std::string_view skills_log_target = "qv_shell::skills";

// The framework's records go to the program's log with their level, target and message.
class ForwardingSink final : public vela::LogSink {
  public:
    bool enabled(vela::LogLevel level, std::string_view target) const override {
        return base::log_enabled(to_base(level), target);
    }
    void log(const vela::LogRecord& record) override {
        base::log_message(to_base(record.level), record.target, record.message);
    }
    void flush() override { base::log_flush(); }

  private:
    static base::LogLevel to_base(vela::LogLevel level) {
        return static_cast<base::LogLevel>(static_cast<std::uint8_t>(level));
    }
};

}  // namespace

std::shared_ptr<vela::LogSink> program_log_sink() {
    return std::make_shared<ForwardingSink>();
}

namespace {

void start_detached(std::string name, std::function<void()> body) {
    auto started = os::start_thread(std::move(name), std::move(body));
    if (started) started->detach();  // a thread that cannot start is skipped silently
}

}  // namespace

void link_shipped_skills(const std::filesystem::path& program) {
    std::optional<std::filesystem::path> shipped =
        agents::find_shipped_skills(program.empty() ? std::nullopt : std::optional(program));
    std::optional<std::filesystem::path> skills = agents::claude_skills_dir();
    if (!shipped || !skills) {
        QV_LOG_INFO(skills_log_target, "no shipped skills found (or no home): nothing to link");
        return;
    }
    auto report = agents::link_skills(*shipped, *skills);
    if (!report) {
        QV_LOG_WARN(skills_log_target, "cannot link the skills into {}: {}", base::path_text(*skills),
                    report.error().message);
        return;
    }
    std::string left;
    for (const auto& [name, reason] : report->left_alone) {
        if (!left.empty()) left += "; ";
        left += name + ": " + reason;
    }
    QV_LOG_INFO(skills_log_target,
                "skills from {}: {} linked, {} updated, {} already there, {} left alone ({})",
                base::path_text(*shipped), report->linked.size(), report->updated.size(),
                report->already_there.size(), report->left_alone.size(), left);
}

ShellMakers program_shell_makers(const RunSwitches& switches, std::optional<TerminalWaits> terminal_waits) {
    ShellMakers makers;
    // The connectors window reaches the hub through the desk the agent desk maker made.
    auto hub_desk = std::make_shared<std::shared_ptr<AgentDesk>>();
    makers.agent_desk = [hub_desk, hub_bin = switches.hub_bin](const config::Dirs& dirs,
                                                               const config::Settings& settings,
                                                               const std::filesystem::path& program,
                                                               AppSender sender) -> std::shared_ptr<AgentDesk> {
        *hub_desk = start_agent_desk(dirs, settings, program,
                                     [sender] { (void)post_app_command(sender, cmd::AgentsChanged{}); }, {},
                                     hub_bin);
        return *hub_desk;
    };
    // The history window reaches the app's dictation service once the launch step made it.
    auto history_service = std::make_shared<dictation::DictationServiceRef>();
    makers.dictation = [history_service](DictationSetup setup) {
        *history_service = start_dictation(std::move(setup));
        return shell_dictation_service(*history_service);
    };
    SettingsWindowDeps settings_deps;
    settings_deps.start = settings_start(switches);
    makers.windows = [history_service, hub_desk, settings_deps, terminal_waits](
                         vela::App& cx, AppSender sender,
                         const Shell& shell) -> std::shared_ptr<ShellWindows> {
        WindowDeps deps;
        deps.desk = [hub_desk] { return *hub_desk; };
        deps.history = {[history_service] { return *history_service; }, dictation::now_ms};
        deps.orb = {ui::orb::orb_desktop(), dictation::now_ms};
        deps.settings = settings_deps;
        deps.connectors = ui::connectors::program_connectors_deps([hub_desk] { return *hub_desk; });
        auto host =
            std::make_shared<VelaWindowHost>(cx, std::move(sender), program_window_views(std::move(deps)));
        if (terminal_waits) host->set_terminal_waits(*terminal_waits);
        // The terminal font's families and faces are looked up before the first summon.
        host->warm_terminal_font(shell.settings.terminal.font_family, shell.settings.terminal.font_size);
        return std::make_shared<WindowSide>(std::move(host), shell);
    };
    makers.recover_interrupted = [](DictationService& dictation) {
        return dictation.recover_interrupted_entries();
    };
    makers.sign_in = [] { return program_sign_in_and_import(); };
    makers.offer_import = [](const config::Dirs& dirs) {
        return offer_migration_once(locate_import_sources(home_folder()), dirs).has_value();
    };
    makers.working_set_kb = [] { return os::working_set_kb(); };
    makers.tray = [off = switches.no_tray](AppSender sender) { return launch_tray(std::move(sender), off); };
    makers.apply_shortcuts = [skip = switches.skip_shortcuts](const std::vector<config::ShortcutBinding>& bindings,
                                                              ShortcutCallback callback)
        -> std::optional<ShortcutRegistration> { return apply_shortcuts(bindings, std::move(callback), skip); };
    return makers;
}

int run_shell_with(RunConfig config, ShellMakers makers) {
    // The app command channel.
    auto [sender, receiver] = app_command_channel();
    // The console handler.
    if (config.console_handler) install_console_handler(sender);
    // The shared agent state.
    std::shared_ptr<AgentDesk> desk = makers.agent_desk(config.dirs, config.settings, config.program, sender);
    // The dictation slot, filled by the launch step.
    auto slot = std::make_shared<DictationSlot>();
    // The control server.
    auto in_flight = std::make_shared<ConnectionsInFlight>();
    auto status_board = std::make_shared<StatusBoard>();
    ControlServerParts parts;
    parts.in_flight = in_flight;
    parts.status = status_board;
    parts.post = [sender](AppCommand command) { return post_app_command(sender, std::move(command)); };
    parts.agents = desk;
    parts.stop_dictation = [slot, wait = parts.times.dictation_outcome](const proto::Request& request) {
        return stop_dictation_for_control(*slot, request, wait);
    };
    if (auto started = start_control_server(config.lock, std::move(parts)); !started)
        QV_LOG_ERROR(run_shell_log_target, "control socket: {}", started.error().message);
    // Skills linking.
    if (config.settings.agents.link_skills && !config.switches.skip_skills)
        start_detached("skills", [program = config.program] { link_shipped_skills(program); });
    // The child environment.
    ChildEnv child_env = render_child_env(config.render);
    // The speech check.
    SpeechCheckPlan plan = plan_speech_check(config.switches);
    if (plan.start) {
        SpeechCheck check = program_speech_check();
        check.delay = plan.delay.value_or(default_speech_check_delay);
        check.settings = config.settings;
        check.data_dir = config::app_data_dir(config.dirs);
        check.child_env = child_env;
        check.commands = sender;
        start_detached("speech-check", [check = std::move(check)] { run_speech_check(check); });
    }
    // KELDA health; the connector hub.
    start_kelda_health_check(desk, sender, real_shell_effects(config.switches));
    desk->start_hub_if_enabled(config.settings);
    // The UI application, headless both ways.
    vela::set_log_sink(program_log_sink());
    auto platform = make_ui_platform(config.switches.headless);
    int exit_code = 0;
    if (!platform) {
        QV_LOG_ERROR(run_shell_log_target, "cannot create the UI application: {}", platform.error().message);
        exit_code = 1;
    } else {
        vela::Application application(std::move(*platform));
        launch_off_the_display(application);
        // Run with the launch step.
        LaunchInputs inputs{std::move(config.settings),
                            std::move(config.warnings),
                            config.dirs,
                            config.program,
                            config.render,
                            std::move(config.first_request),
                            sender,
                            desk,
                            slot,
                            std::move(receiver),
                            config.switches,
                            std::move(makers),
                            real_shell_effects(config.switches),
                            status_board};
        application.run([&inputs](vela::App& cx) { (void)launch_shell(std::move(inputs), cx); });
    }
    // Replies already on their way (the one to "quit" among them) are written first.
    (void)in_flight->wait_idle(std::chrono::milliseconds(500));
    // The socket file, the instance lock, the listener, the last sender.
    std::error_code ignored;
    std::filesystem::remove(config.lock.socket_path, ignored);
    { InstanceLock released = std::move(config.lock); }
    return exit_code;
}

}  // namespace qv::shell
