#pragma once
// What start-up hands to the app shell: the instance lock it took, the settings and
// folders, the graphics set-up and the run's switches.

#include "common/run_switches.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"
#include "qv-os/files.h"
#include "qv-os/process.h"
#include "qv-os/socket.h"
#include "qv-proto/request.h"

#include <filesystem>
#include <optional>
#include <string>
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
    RunSwitches switches;                         // read from the environment at start
    bool console_handler = true;
};

}  // namespace qv::shell
