#pragma once
// Turning the process into the running app, or into a messenger to the one that runs.
// The instance lock comes first; only the process that holds it sets up the log file and
// the panic hook, logs the start banner and hands a RunConfig to the app shell.

#include "qv-base/result.h"
#include "qv-config/dirs.h"
#include "qv-proto/request.h"
#include "shell/run_config.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace qv::shell {

// The settings the app starts with, and the start-up warnings that go with them (logged
// at start and shown on the settings window's System page).
struct StartupSettings {
    config::Settings settings;
    std::vector<std::string> warnings;
};

// settings.toml loaded, with the load's warnings; a file that cannot be loaded gives the
// defaults and the one warning "settings not loaded, using defaults: {}" with the error.
StartupSettings load_startup_settings(const config::Dirs& dirs);

// Runs the app until it quits; its result is the process's exit code.
using RunShell = std::function<int(RunConfig)>;

// The waits of the command line. Tests shorten them.
struct Timeouts {
    std::chrono::nanoseconds reply = std::chrono::seconds(12);
    std::chrono::nanoseconds dictation_stop_reply = std::chrono::seconds(310);  // a transcription may run
    std::chrono::nanoseconds tab_send_reply = std::chrono::seconds(930);        // a person may be asked first
    // How long a forwarding start retries while the instance that holds the lock is not
    // listening yet (every 40 ms).
    std::chrono::nanoseconds forward_retry_window = std::chrono::seconds(4);

    // The reply time-out of a socket command.
    std::chrono::nanoseconds for_request(const proto::Request& request) const;
};

struct AppHooks {
    RunShell run_shell;
    Timeouts timeouts;
};

// Taken (the lock), none when another process holds the lock, or the error of creating
// the run-time folder (owner-only; an existing one that is a link, someone else's or
// writable by others is refused, because the control socket in it lets its peers drive
// the app), of the lock file, or of binding the socket.
base::Result<std::optional<InstanceLock>> take_instance_lock(const config::Dirs& dirs);

// Loads the settings, takes the lock (or forwards the first request to the instance that
// holds it and prints the reply), sets up logging and the panic hook, logs the banner and
// runs the shell. Returns the exit code.
int start_app(const config::Dirs& dirs, const std::filesystem::path& program,
              std::optional<proto::Request> first_request, const AppHooks& hooks);

}  // namespace qv::shell
