#pragma once
// The connector hub program qv-hub: found once at start, started as a child ("serve",
// QV_HUB_PARENT_PID), asked one command per connection on its socket "tolvane-hub.sock",
// and stopped. On behalf of the shell (start and stop), the control socket's hub requests
// and the connectors window.
//
// Every function blocks its thread while it waits. The child slot's lock is held only
// while the child is stored, taken out or asked for its state. Starts and stops are
// serialised by a lock of their own, held for the whole start or stop (and, for the
// connectors window's on, off and pair, with the switch saved before it): one hub program
// runs at a time, and a stop during a start waits for it and then stops what it started.

#include "common/connectors_op.h"
#include "qv-base/json_value.h"
#include "qv-base/result.h"
#include "qv-config/dirs.h"
#include "qv-os/process.h"
#include "qv-proto/hub.h"
#include "qv-proto/request.h"
#include "qv-proto/response.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace qv::config {
struct Settings;
}

namespace qv::shell {

// The waits of the hub control; tests shorten them.
struct HubWaits {
    std::chrono::nanoseconds ping = std::chrono::milliseconds(800);  // tells whether the hub runs
    std::chrono::nanoseconds command = std::chrono::seconds(15);     // any other command
    std::chrono::nanoseconds shutdown = std::chrono::seconds(2);
    std::chrono::nanoseconds start = std::chrono::seconds(8);  // for a started hub to answer ping
    std::chrono::nanoseconds exit = std::chrono::seconds(4);   // for the hub to exit after shutdown
    std::chrono::nanoseconds pause = std::chrono::milliseconds(50);
};

struct HubControl {
    config::Dirs dirs;
    std::filesystem::path program;  // locate_hub_program's answer
    HubWaits waits;

    std::mutex slot_mutex;
    std::optional<os::Child> child;  // the hub started by this process
    std::mutex start_mutex;

    // Tests: called by a start, under the start lock, once the program has been started
    // and before it is stored.
    std::function<void()> spawned;
};

// The run's QV_HUB_BIN when given (unchecked); else the hub program in the folder of
// `program` ("qv-hub.exe" on Windows, "qv-hub" elsewhere) when that is a file; else the
// bare "qv-hub" for the system's program search.
std::filesystem::path locate_hub_program(const std::filesystem::path& program,
                                         const std::optional<std::filesystem::path>& hub_bin);

// The hub's Response, whatever its ok flag; a failure to connect, send or read as its text.
base::Result<proto::Response> send_hub_command(HubControl& hub, const proto::HubCommand& command,
                                               std::chrono::nanoseconds timeout);

// Whether a ping got a Response with ok true within the ping wait.
bool hub_runs(HubControl& hub);

// Starts the hub unless it runs, and waits for it to answer a ping.
base::Status start_hub(HubControl& hub);
// start_hub when hub.enabled is set; a failure is logged.
void start_hub_if_enabled(HubControl& hub, const config::Settings& settings);
// Shutdown, then the child out of the slot, killed when it has not exited in time; after
// a start that is under way has ended.
void stop_hub(HubControl& hub);

// hub.enabled switched in settings.toml, loaded, compared and saved under the settings
// writer lock, so a save of the shell's copy keeps it; nothing is written when it holds
// the value already.
base::Status save_hub_enabled(HubControl& hub, bool on);

// The answer to one of the seven hub requests of the control socket; none for any other.
// `refusal` is the caller check's refusal text.
std::optional<proto::Response> hub_operation(HubControl& hub, const proto::Request& request,
                                             std::string_view refusal);

// One operation of the connectors window: the data of the hub's reply (null when absent)
// or the error text.
base::Result<base::json::Value> connectors_hub_operation(HubControl& hub, const ConnectorsOp& op);

}  // namespace qv::shell
