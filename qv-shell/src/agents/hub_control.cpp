// The connector hub as a child process: the program given, else beside ours, else by name;
// started with "serve" and polled until it answers a ping (or exits, or the wait runs out),
// stopped by a shutdown command and then killed if it lingers. Start and stop hold one
// lock, so switching the hub on or off saves the setting and acts as one step.

#include "agents/hub_control.h"

#include "qv-base/format.h"
#include "qv-base/seconds_text.h"
#include "qv-base/log.h"
#include "qv-base/path_text.h"
#include "qv-config/settings.h"
#include "qv-config/settings_file.h"
#include "qv-config/settings_writer.h"
#include "qv-os/machine.h"

#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace qv::shell {

namespace {

constexpr std::string_view hub_control_log_target = "qv_shell::hub";

using Clock = std::chrono::steady_clock;
using base::json::Value;

#ifdef _WIN32
constexpr const char* hub_file = "qv-hub.exe";
#else
constexpr const char* hub_file = "qv-hub";
#endif

// hub.enabled of the settings loaded now; false when they cannot be loaded.
bool enabled_flag(const HubControl& hub) {
    // Loaded afresh on each call, so a switch just saved by save_hub_enabled shows in the next
    // status.
    auto loaded = config::load_user_settings(hub.dirs);
    return loaded && loaded->settings.hub.enabled;
}

// The child's exit status when it has exited; none while it runs, when there is none, or
// when asking failed.
std::optional<os::ExitStatus> exited(os::Child& child) {
    // try_wait can fail, or succeed with no status; both come back as none. A stop therefore goes
    // on waiting for such a child until its deadline and then kills it.
    auto state = child.try_wait();
    if (!state) return std::nullopt;
    return *state;
}

// A command that must succeed: its data, or its error text ("the hub refused" when the
// hub gave none).
base::Result<Value> run_command(HubControl& hub, const proto::HubCommand& command) {
    // Two layers can fail: no reply at all gives the transport's error, while a reply with ok
    // false gives the hub's own. Callers see both as one error.
    auto reply = send_hub_command(hub, command, hub.waits.command);
    if (!reply) return std::unexpected(reply.error());
    if (!reply->ok) return base::fail(reply->error.value_or("the hub refused"));
    return std::move(reply->data);
}

// Unlike run_command this keeps a reply with ok false whole, so the control socket passes on the
// hub's own refusal. Only a failed exchange is turned into a new Response.
proto::Response hub_reply(HubControl& hub, const proto::HubCommand& command) {
    auto reply = send_hub_command(hub, command, hub.waits.command);
    if (!reply) return proto::Response{false, reply.error().message, {}};
    return std::move(*reply);
}

Value object_of(std::initializer_list<std::pair<const char*, Value>> members) {
    Value object = Value::object();
    // Elements of an initializer list are const, so the values are copied here even when the
    // caller moved them into the list.
    for (const auto& [key, value] : members)
        object.push(key, value);
    return object;
}

// Marks a status object running with the enabled flag; data of another kind is left alone.
void mark_running(Value& status, bool enabled) {
    // A hub that replies ok without data still yields an object, for example running true and
    // enabled false.
    if (status.is_null()) status = Value::object();
    if (!status.as_object()) return;
    status.set("running", true);
    status.set("enabled", enabled);
}

}  // namespace

std::filesystem::path locate_hub_program(const std::filesystem::path& program,
                                         const std::optional<std::filesystem::path>& hub_bin) {
    // An empty path counts as not given and falls through to the search.
    if (hub_bin && !hub_bin->empty()) return *hub_bin;
    if (!program.empty()) {
        const std::filesystem::path beside = program.parent_path() / hub_file;
        // The error_code form does not throw: a folder that cannot be read just leads to the bare
        // name below.
        std::error_code ec;
        if (std::filesystem::is_regular_file(beside, ec)) return beside;
    }
    return std::filesystem::path("qv-hub");
}

base::Result<proto::Response> send_hub_command(HubControl& hub, const proto::HubCommand& command,
                                               std::chrono::nanoseconds timeout) {
    // Takes neither lock of the hub control, so commands can be sent while a start or stop is
    // under way.
    auto reply = proto::encode_hub_command(config::hub_socket_path(hub.dirs), command, timeout);
    if (!reply) return base::fail(reply.error().message());
    return std::move(*reply);
}

// Asks the socket, not the child slot, so a hub that another process started counts as running
// too. Any failure, a timeout included, reads as not running.
bool hub_runs(HubControl& hub) {
    auto reply = send_hub_command(hub, proto::hub::Ping{}, hub.waits.ping);
    return reply && reply->ok;
}

namespace {

// start_hub with the start lock held.
base::Status start_locked(HubControl& hub) {
    // Success without a child of our own: the slot is left as it was, and a later stop may have
    // only the shutdown command to work with.
    if (hub_runs(hub)) return {};
    os::Command command;
    command.program = hub.program;
    command.args = {"serve"};
    // The hub's output is dropped, which is why the early-exit error below points to its log file.
    command.std_in = os::Stdio::null();
    command.std_out = os::Stdio::null();
    command.std_err = os::Stdio::null();
    command.no_window = true;
    command.env_set = {{"QV_HUB_PARENT_PID", std::to_string(os::current_process_id())}};
    auto child = os::spawn(command);
    if (!child)
        return base::fail(
            base::format("cannot start {}: {}", base::path_text(hub.program), child.error().message));
    if (hub.spawned) hub.spawned();
    {
        std::lock_guard slot(hub.slot_mutex);
        hub.child = std::move(*child);  // one held before is let go, not stopped
    }
    // The deadline is checked between rounds, so with the default waits a start can overrun its 8
    // s by one 50 ms pause and one more ping.
    const auto deadline = Clock::now() + hub.waits.start;
    for (;;) {
        // The ping comes before the exit check, so a hub that answers ends the wait as a success
        // whatever the state of our child.
        if (hub_runs(hub)) {
            QV_LOG_INFO(hub_control_log_target, "the connector hub is up");
            return {};
        }
        {
            std::lock_guard slot(hub.slot_mutex);
            if (hub.child) {
                if (auto status = exited(*hub.child)) {
                    // Emptied so that a later stop does not wait for or kill a child that is
                    // already gone.
                    hub.child.reset();
                    return base::fail(base::format("it exited at once ({}); see {}", status->to_string(),
                                                   base::path_text(config::hub_log_path(hub.dirs))));
                }
            }
        }
        // Checked after the ping and the exit test, so even a start wait of zero gets one try.
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(hub.waits.pause);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(hub.waits.start);
    // The child stays in its slot after a timeout, so a later stop can still end it.
    return base::fail(base::format("it did not answer within {}", base::seconds_text(wait.count())));
}

}  // namespace

base::Status start_hub(HubControl& hub) {
    // A std::mutex must not be locked twice by one thread, so code that already holds it, such as
    // the On and Pair branches below, calls start_locked instead.
    std::lock_guard start(hub.start_mutex);
    return start_locked(hub);
}

void start_hub_if_enabled(HubControl& hub, const config::Settings& settings) {
    if (!settings.hub.enabled) return;
    if (auto started = start_hub(hub); !started)
        QV_LOG_WARN(hub_control_log_target, "the connector hub did not start: {}", started.error().message);
}

namespace {

// stop_hub with the start lock held.
void stop_locked(HubControl& hub) {
    (void)send_hub_command(hub, proto::hub::Shutdown{}, hub.waits.shutdown);
    // Moved out under the slot lock and waited for without it, so the slot is not blocked during
    // the exit wait.
    std::optional<os::Child> child;
    {
        std::lock_guard slot(hub.slot_mutex);
        child = std::exchange(hub.child, std::nullopt);
    }
    // Without a child of our own the shutdown command is all that is done; there is no process to
    // wait for or kill.
    if (!child) return;
    const auto deadline = Clock::now() + hub.waits.exit;
    for (;;) {
        // Tested before the deadline, so a child that has exited by the last round is not killed.
        // By default the exit wait adds up to 4 s to the 2 s of the shutdown command.
        if (exited(*child)) break;
        if (Clock::now() >= deadline) {
            (void)child->kill();
            (void)child->wait();
            break;
        }
        std::this_thread::sleep_for(hub.waits.pause);
    }
    child.reset();
}

}  // namespace

void stop_hub(HubControl& hub) {
    std::lock_guard start(hub.start_mutex);
    stop_locked(hub);
}

base::Status save_hub_enabled(HubControl& hub, bool on) {
    // The On, Off and Pair branches take the start lock before this one. Keep that order, since
    // taking them the other way round elsewhere could deadlock.
    auto lock = config::lock_settings_writer();
    auto loaded = config::load_user_settings(hub.dirs);
    if (!loaded) return base::fail(loaded.error().to_string());
    if (loaded->settings.hub.enabled == on) return {};
    loaded->settings.hub.enabled = on;
    if (auto saved = config::save_user_settings(loaded->settings, hub.dirs); !saved)
        return base::fail(base::format("cannot save the settings: {}", saved.error().message));
    return {};
}

std::optional<proto::Response> hub_operation(HubControl& hub, const proto::Request& request,
                                             std::string_view refusal) {
    // Puts the requested thing before the caller's refusal: "pairing" and "refused: no" become
    // "pairing: refused: no".
    auto refused = [&](std::string_view what) {
        return proto::Response{false, base::format("{}: {}", what, refusal), {}};
    };
    if (std::holds_alternative<proto::Request::HubStatus>(request)) {
        const bool enabled = enabled_flag(hub);
        // A hub that is off is a valid status, so the reply is ok and carries a hint rather than
        // an error.
        if (!hub_runs(hub))
            return proto::Response{
                true, std::nullopt,
                object_of(
                    {{"running", false}, {"enabled", enabled}, {"hint", "tolvane --hub on starts it"}})};
        proto::Response status = hub_reply(hub, proto::hub::Status{});
        // The hub may go away between the ping and this command; the failed reply then goes out
        // unmarked.
        if (status.ok) mark_running(status.data, enabled);
        return status;
    }
    if (std::holds_alternative<proto::Request::HubDevices>(request)) {
        // Here an absent hub is an error, because an empty list could be taken for a hub with no
        // devices.
        if (!hub_runs(hub)) return proto::Response{false, std::string("the connector hub is off"), {}};
        return hub_reply(hub, proto::hub::Devices{});
    }
    if (std::holds_alternative<proto::Request::HubCut>(request)) {
        // With no hub running there is nothing to cut, so the request succeeds and reports cut as
        // false.
        if (!hub_runs(hub))
            return proto::Response{true, std::nullopt, object_of({{"cut", false}, {"running", false}})};
        return hub_reply(hub, proto::hub::Cut{});
    }
    // The four requests from here on are refused without asking the hub, whether it runs or not.
    if (std::holds_alternative<proto::Request::HubEnable>(request)) return refused("remote access");
    if (std::holds_alternative<proto::Request::HubPair>(request)) return refused("pairing");
    if (std::holds_alternative<proto::Request::HubRevoke>(request)) return refused("revoking");
    if (std::holds_alternative<proto::Request::HubUncut>(request)) return refused("lifting the cut");
    return std::nullopt;
}

base::Result<Value> connectors_hub_operation(HubControl& hub, const ConnectorsOp& op) {
    return std::visit(
        [&](const auto& o) -> base::Result<Value> {
            using Op = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<Op, connectors::Status>) {
                const bool enabled = enabled_flag(hub);
                // This answer has no approvals member, while the answer of a running hub has one,
                // so a reader must allow for its absence.
                auto not_running = [&] {
                    return object_of({{"status", object_of({{"running", false}, {"enabled", enabled}})},
                                      {"devices", Value::object()}});
                };
                if (!hub_runs(hub)) return not_running();
                auto status = run_command(hub, proto::hub::Status{});
                if (!status) return status;
                if (status->is_null()) return not_running();
                mark_running(*status, enabled);
                // Only the status has to succeed. If devices or approvals fail, they become an
                // empty object or array and the status is still delivered.
                auto devices = run_command(hub, proto::hub::Devices{});
                auto approvals = run_command(hub, proto::hub::Approvals{});
                return object_of({{"status", std::move(*status)},
                                  {"devices", devices ? std::move(*devices) : Value::object()},
                                  {"approvals", approvals ? std::move(*approvals) : Value::array()}});
            } else if constexpr (std::is_same_v<Op, connectors::On>) {
                // The switch and the start under one start lock, so that an off cannot
                // come between them and leave the hub running while switched off.
                std::lock_guard start(hub.start_mutex);
                // Saved before the start: a failed save starts nothing, while a failed start
                // leaves the switch on, so start_hub_if_enabled tries again when next called with
                // the saved settings.
                if (auto saved = save_hub_enabled(hub, true); !saved) return std::unexpected(saved.error());
                if (auto started = start_locked(hub); !started) return std::unexpected(started.error());
                return Value::object();
            } else if constexpr (std::is_same_v<Op, connectors::Off>) {
                std::lock_guard start(hub.start_mutex);
                // Saved before the stop, so if saving fails the hub is left running in line with
                // its unchanged setting.
                if (auto saved = save_hub_enabled(hub, false); !saved) return std::unexpected(saved.error());
                stop_locked(hub);
                return Value::object();
            } else if constexpr (std::is_same_v<Op, connectors::Pair>) {
                // This ping is made without the start lock, but start_locked pings again under it,
                // so a hub started in between is not started twice. The lock ends with this block
                // and is not held during the pairing command.
                if (!hub_runs(hub)) {
                    std::lock_guard start(hub.start_mutex);
                    if (auto saved = save_hub_enabled(hub, true); !saved)
                        return std::unexpected(saved.error());
                    if (auto started = start_locked(hub); !started) return std::unexpected(started.error());
                }
                return run_command(hub, proto::hub::PairNew{o.kind, o.channel, std::nullopt});
            } else if constexpr (std::is_same_v<Op, connectors::Revoke>) {
                // No ping goes first here or in the branches below; with the hub off, the caller
                // gets the transport's error text.
                return run_command(hub, proto::hub::Revoke{o.id});
            } else if constexpr (std::is_same_v<Op, connectors::Answer>) {
                return run_command(hub, proto::hub::Answer{o.id, o.allow});
            } else if constexpr (std::is_same_v<Op, connectors::Cut>) {
                return run_command(hub, proto::hub::Cut{});
            } else {
                // Takes every kind not named above, so a kind added to ConnectorsOp needs its own
                // branch or it would be sent as Uncut.
                return run_command(hub, proto::hub::Uncut{});
            }
        },
        op);
}

}  // namespace qv::shell
