#pragma once
// Turning the process into the running app, or into a messenger to the one that runs.
// The instance lock comes first; only the process that holds it sets up the log file and
// the panic hook, logs the start banner and hands a RunConfig to the app shell.

#include "qv-base/result.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"
#include "qv-os/files.h"
#include "qv-os/process.h"
#include "qv-os/socket.h"
#include "qv-proto/request.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::shell {

// Held while the app runs: the exclusive lock on tolvane.lock and the control socket
// listening in the run-time folder. Neither is inherited by child processes.
struct InstanceLock {
    std::filesystem::path socket_path;
    os::LockFile lock_file;
    os::LocalListener listener;
};

// The graphics set-up the app reports.
struct RenderSetup {
    std::vector<std::string> child_vars;  // variables that processes the app starts must not inherit
    std::string description;              // one line, logged as "gpu: {}" and shown in the status
};

// What every process the app starts gets changed in its environment.
using ChildEnv = qv::os::ChildEnv;

// The set-up of this build: on Windows Direct3D 11 on the adapter Windows chooses; on the
// Linux build the headless platform, which has no display.
RenderSetup render_backend_text();

// Nothing to set; the render set-up's variables removed, in their order.
ChildEnv render_child_env(const RenderSetup& render);

// What start-up hands to the app shell.
struct RunConfig {
    config::Settings settings;
    std::vector<std::string> warnings;  // of the settings load, or the one that says defaults are used
    config::Dirs dirs;
    std::filesystem::path program;  // empty when it could not be had
    InstanceLock lock;
    RenderSetup render;
    std::optional<proto::Request> first_request;  // summon for a plain start, none for --background
    bool headless = false;                        // QV_WINDOWING is exactly "headless"
    bool debug = false;                           // QV_DEBUG is exactly "1"
    bool console_handler = true;
};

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
