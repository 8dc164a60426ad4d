// Start-up: the settings (defaults and a warning when they cannot be loaded), then the
// instance lock and the control listener. A process that does not get the lock only
// forwards its first request, retrying while the running app comes up. The one that does
// sets up logging and the panic hook, logs the start banner and runs the shell.

#include "app/startup.h"

#include "app/panic_hook.h"
#include "cli/print_reply.h"
#include "common/version.h"
#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-config/log_file.h"
#include "qv-config/settings_file.h"
#include "qv-config/settings_writer.h"
#include "qv-os/console.h"
#include "qv-os/machine.h"
#include "qv-proto/client.h"

namespace qv::shell {

namespace {

constexpr std::string_view startup_log_target = "qv_shell";

}  // namespace

std::chrono::nanoseconds Timeouts::for_request(const proto::Request& request) const {
    if (std::holds_alternative<proto::Request::DictationStop>(request)) return dictation_stop_reply;
    if (std::holds_alternative<proto::Request::TabSend>(request)) return tab_send_reply;
    return reply;
}

base::Result<std::optional<InstanceLock>> take_instance_lock(const config::Dirs& dirs) {
    if (auto made = os::create_private_dir(dirs.runtime); !made) return std::unexpected(made.error());
    auto lock = os::LockFile::try_lock(config::lock_path(dirs));
    if (!lock) return std::unexpected(lock.error());
    if (!*lock) return std::optional<InstanceLock>();
    // The listener removes a socket file that a crashed instance left behind.
    std::filesystem::path socket_path = config::control_socket_path(dirs);
    auto listener = os::LocalListener::bind(socket_path);
    if (!listener) return std::unexpected(listener.error());  // the lock goes with the file
    return std::optional<InstanceLock>(InstanceLock{socket_path, std::move(**lock), std::move(*listener)});
}

StartupSettings load_startup_settings(const config::Dirs& dirs) {
    auto loaded = config::load_settings_copy(dirs);
    if (loaded) return {std::move(loaded->settings), std::move(loaded->warnings)};
    return {config::default_settings(),
            {"settings not loaded, using defaults: " + loaded.error().to_string()}};
}

int start_app(const config::Dirs& dirs, const std::filesystem::path& program,
              std::optional<proto::Request> first_request, const AppHooks& hooks) {
    auto [settings, warnings] = load_startup_settings(dirs);

    auto taken = take_instance_lock(dirs);
    if (!taken) {
        os::write_stderr(base::format("tolvane: cannot take the instance lock in {}: {}\n", dirs.runtime,
                                      taken.error().message));
        return 1;
    }
    if (!*taken) {
        // Another instance runs: this process only carries the first request to it.
        if (!first_request) return 0;
        auto reply = proto::request_with_retry(config::control_socket_path(dirs), *first_request,
                                               hooks.timeouts.reply, hooks.timeouts.forward_retry_window);
        if (!reply) {
            os::write_stderr(base::format("tolvane: {}\n", reply.error().message()));
            return 1;
        }
        return print_reply(*first_request, *reply, false);
    }

    RenderSetup render = render_backend_text();
    config::LogLevel level = config::init_logging(dirs, settings.general.log_level, os::stderr_is_terminal());
    install_panic_hook();
    QV_LOG_INFO(startup_log_target, "tolvane {} starting (log level {}, pid {})", app_version,
                config::log_level_label(level), os::current_process_id());
    QV_LOG_INFO(startup_log_target, "gpu: {}", render.description);
    for (const auto& warning : warnings)
        QV_LOG_WARN(startup_log_target, "{}", warning);

    RunConfig config{
        .settings = std::move(settings),
        .warnings = std::move(warnings),
        .dirs = dirs,
        .program = program,
        .lock = std::move(**taken),
        .render = std::move(render),
        .first_request = std::move(first_request),
        .switches = read_run_switches(),
        .console_handler = true,
    };
    return hooks.run_shell(std::move(config));
}

}  // namespace qv::shell
