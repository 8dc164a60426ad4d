// The command line's dispatch: help and version, the local commands (doctor, speech
// probe, KELDA, skills, start at sign-in), socket commands sent once to the running app
// (when none runs, each request either starts it, reports "not running" or does nothing),
// and the start of the app itself. The commands this platform does not carry exit with 2.

#include "app/entry.h"

#include "app/run_shell.h"

#include "cli/agent_commands.h"
#include "cli/cli.h"
#include "cli/local_commands.h"
#include "cli/print_reply.h"
#include "common/version.h"
#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-os/console.h"
#include "qv-os/machine.h"
#include "qv-proto/client.h"

#include <type_traits>

namespace qv::shell {

namespace {

using proto::Request;

// Returns the same exit code as a command line that fails to parse, so the branches in
// tolvane_main can pass its result straight on.
int not_on_this_platform(std::string_view option) {
    os::write_stderr(
        base::format("tolvane: {} is not available on Windows (shortcuts are registered by the app itself; "
                     "Vantrel's import "
                     "comes later)\n",
                     option));
    return 2;
}

// The running executable; when the system cannot tell, a plain start goes on with the
// bare program name, and an app started for a socket command with no path at all.
std::filesystem::path executable_path(std::string_view fallback = {}) {
    auto path = os::program_path();
    return path ? *path : std::filesystem::path(fallback);
}

// The running executable, only when the system tells it.
std::optional<std::filesystem::path> known_program_path() {
    // Unlike executable_path, this keeps the failure visible as an empty optional, so a caller
    // never takes a made-up name for a real path.
    auto path = os::program_path();
    if (!path) return std::nullopt;
    return *path;
}

// Sends the request once and sorts the outcome three ways: a reply is printed and print_reply
// gives the exit code; an error other than NotRunning ends with 1; NotRunning leaves the choice to
// when_not_running. Only that last way can start an app.
int socket_command(const config::Dirs& dirs, const cli::Socket& command, const AppHooks& hooks) {
    const Request& request = command.request;
    auto reply =
        proto::request_once(config::control_socket_path(dirs), request, hooks.timeouts.for_request(request));
    if (reply) return print_reply(request, *reply, command.json);
    // Other kinds of error do not show that no app runs, so they must not fall through to the
    // switch below, which could start one or report "not running".
    if (reply.error().kind != proto::ControlError::Kind::NotRunning) {
        os::write_stderr(base::format("tolvane: {}\n", reply.error().message()));
        return 1;
    }
    switch (when_not_running(request)) {
        case WhenNotRunning::report_exit_3:
            os::write_stdout("not running\n");
            return 3;
        case WhenNotRunning::report_exit_0:
            os::write_stdout("not running\n");
            return 0;
        case WhenNotRunning::silent_exit_0:
            return 0;
        case WhenNotRunning::start_app:
            break;
    }
    // The request is handed on as the new app's first one. launch_shell drops the reply to a first
    // request unread, so command.json plays no part on this path.
    return start_app(dirs, executable_path(), request, hooks);
}

}  // namespace

// Chooses by the request's type at compile time; only Overlay also looks at a value. A request
// type that no branch names starts the app, so a new one that merely asks a running app something
// has to be added to the report_exit_3 list.
WhenNotRunning when_not_running(const Request& request) {
    return std::visit(
        [](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            // With no app running there is no dictation to stop and nothing to quit, so the wanted
            // state already holds and the command counts as done.
            if constexpr (std::is_same_v<R, Request::DictationStop> || std::is_same_v<R, Request::Quit>) {
                return WhenNotRunning::report_exit_0;
            } else if constexpr (std::is_same_v<R, Request::Overlay>) {
                // Hiding has nothing left to do without an app, while every other overlay
                // operation needs one: hide gives exit 0 without output, any other op goes on to
                // start_app.
                return r.op == proto::OverlayOp::hide ? WhenNotRunning::silent_exit_0
                                                      : WhenNotRunning::start_app;
            } else if constexpr (std::is_same_v<R, Request::AgentMode> ||
                                 std::is_same_v<R, Request::AgentAnswer> ||
                                 std::is_same_v<R, Request::AgentStop> ||
                                 std::is_same_v<R, Request::AgentResume> ||
                                 std::is_same_v<R, Request::AgentStatus> ||
                                 std::is_same_v<R, Request::TabList> || std::is_same_v<R, Request::TabSend> ||
                                 std::is_same_v<R, Request::TabRead> ||
                                 std::is_same_v<R, Request::HubStatus> ||
                                 std::is_same_v<R, Request::HubDevices> ||
                                 std::is_same_v<R, Request::HubRevoke> ||
                                 std::is_same_v<R, Request::HubCut> || std::is_same_v<R, Request::HubUncut> ||
                                 std::is_same_v<R, Request::Status>) {
                // A script can tell this case from a failure: Status without an app prints "not
                // running" and exits 3, while Quit prints the same words and exits 0.
                return WhenNotRunning::report_exit_3;
            } else {
                return WhenNotRunning::start_app;
            }
        },
        static_cast<const Request::variant&>(request));
}

int tolvane_main(const std::vector<std::string>& args, const AppHooks& hooks) {
    auto parsed = parse_args(args);
    if (!parsed) {
        os::write_stderr(base::format("tolvane: {}\n", parsed.error().message));
        return 2;
    }
    // Resolved only after the arguments have parsed, so a bad command line exits with 2 before
    // this; the branches below share this one result by reference.
    const config::Dirs dirs = config::resolve_dirs();
    return std::visit(
        [&](const auto& command) -> int {
            using C = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<C, cli::Help>) {
                os::write_stdout(usage_text);
                return 0;
            } else if constexpr (std::is_same_v<C, cli::Version>) {
                os::write_stdout(base::format("{}\n", app_version_line));
                return 0;
            } else if constexpr (std::is_same_v<C, cli::Migrate>) {
                return not_on_this_platform("--migrate");
            } else if constexpr (std::is_same_v<C, cli::SystemdUnit>) {
                return not_on_this_platform("--systemd-unit");
            } else if constexpr (std::is_same_v<C, cli::DesktopShortcuts>) {
                return not_on_this_platform("--shortcuts");
            } else if constexpr (std::is_same_v<C, cli::Doctor>) {
                return run_doctor_command(dirs, base::path_text(executable_path("tolvane")),
                                          real_doctor_ops());
            } else if constexpr (std::is_same_v<C, cli::SttProbe>) {
                return print_local_output(run_stt_probe(command.calibrate, dirs));
            } else if constexpr (std::is_same_v<C, cli::KeldaAccess>) {
                // Passes on an unknown program path as empty, where the autostart branch below
                // falls back to the bare program name instead.
                return print_local_output(
                    run_kelda_command(command.step, dirs, known_program_path(), real_agent_ops()));
            } else if constexpr (std::is_same_v<C, cli::Skills>) {
                return print_local_output(
                    run_skills_command(command.step, known_program_path(), real_agent_ops()));
            } else if constexpr (std::is_same_v<C, cli::Autostart>) {
                return print_local_output(
                    run_autostart_command(command.step, executable_path("tolvane"), real_autostart_ops()));
            } else if constexpr (std::is_same_v<C, cli::Socket>) {
                return socket_command(dirs, command, hooks);
            } else {
                // Stops the build when a command type is added without a branch of its own;
                // otherwise it would quietly be treated as a plain start.
                static_assert(std::is_same_v<C, cli::Run>);
                return start_app(dirs, executable_path("tolvane"), command.first, hooks);
            }
        },
        *parsed);
}

int run_shell(RunConfig config) {
    // A statement of its own, before config is moved from: within one call the order of evaluating
    // arguments is not fixed, so the switches might be read too late.
    ShellMakers makers = program_shell_makers(config.switches);
    return run_shell_with(std::move(config), std::move(makers));
}

}  // namespace qv::shell
