// The program's agent desk: control requests answered from the gate, the hub and the
// snapshot (answering, resuming and changing the mode are refused over the control
// socket), the gate for text typed into tabs, and KELDA's health, checked by at most one
// caller at a time and cached for a given age.

#include "agents/agent_desk.h"

#include "qv-agents/broker.h"
#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-proto/desktop_helper.h"
#include "qv-proto/request.h"
#include "qv-proto/response.h"

#include <variant>

namespace qv::shell {

namespace {
constexpr std::string_view agent_desk_log_target = "qv_shell";
}  // namespace

ProgramAgentDesk::ProgramAgentDesk(config::Dirs dirs, std::shared_ptr<agents::Broker> broker,
                                   std::shared_ptr<agents::AgentKit> kit, DeskWorld world,
                                   std::filesystem::path hub_program)
    : dirs_(std::move(dirs)),
      broker_(std::move(broker)),
      kit_(std::move(kit)),
      world_(std::move(world)),
      hub_(std::make_unique<HubControl>()) {
    hub_->dirs = dirs_;
    hub_->program = std::move(hub_program);
    // Read from the member, because the parameter was moved into world_ by the initializer list.
    hub_->waits = world_.hub_waits;
}

std::optional<proto::Response> ProgramAgentDesk::handle_agent_control(const proto::Request& request) {
    // The snapshot is taken when this is called, not here, so a reply made after emergency_stop
    // describes the state the stop left.
    auto snapshot_reply = [&] { return proto::Response{true, std::nullopt, agent_snapshot()}; };
    auto refused = [&] { return proto::Response{false, check_control_caller(), {}}; };
    // Hub requests are tried first. An empty result means the request was not one for the hub, and
    // the checks below go on with it.
    if (auto hub_reply = hub_operation(*hub_, request, check_control_caller())) return hub_reply;
    if (const auto* action = std::get_if<proto::Request::Action>(&request)) {
        // Other actions give no reply, which leaves them to the caller, whereas a refusal would
        // end them here.
        if (action->action != config::Action::agent_stop) return std::nullopt;
        broker_->emergency_stop();
        return snapshot_reply();
    }
    if (std::holds_alternative<proto::Request::AgentStop>(request)) {
        broker_->emergency_stop();
        return snapshot_reply();
    }
    if (std::holds_alternative<proto::Request::AgentStatus>(request)) return snapshot_reply();
    // The mode is optional: without one the request is a question and gets the snapshot, with one
    // it is a change and is refused.
    if (const auto* mode = std::get_if<proto::Request::AgentMode>(&request))
        return mode->mode ? refused() : snapshot_reply();
    if (std::holds_alternative<proto::Request::AgentAnswer>(request) ||
        std::holds_alternative<proto::Request::AgentResume>(request))
        return refused();
    // The reply is marked successful even when the gate denies the call, since the verdict travels
    // in the serialized gate reply. The call may wait for a person's answer.
    if (const auto* gate = std::get_if<proto::GateRequest>(&request))
        return proto::Response{true, std::nullopt,
                               proto::serialize_gate_reply(broker_->gate_tool_call(*gate))};
    return std::nullopt;
}

proto::GateReply ProgramAgentDesk::handle_agent_request(std::uint64_t tab, const std::string& text,
                                                        bool enter,
                                                        const std::optional<std::string>& session) {
    // The namespace is spelled out because the member of the same name hides the free function.
    // pending_ is the same record that commit_tab_send passes on, so the gate and the later send
    // work on shared state.
    return shell::handle_agent_request(*broker_, *agent_tabs_, pending_, tab, text, enter, session);
}

void ProgramAgentDesk::start_hub_if_enabled(const config::Settings& settings) {
    shell::start_hub_if_enabled(*hub_, settings);
}

void ProgramAgentDesk::stop_hub() {
    shell::stop_hub(*hub_);
}

base::Status ProgramAgentDesk::save_hub_enabled(bool on) {
    return shell::save_hub_enabled(*hub_, on);
}

base::Result<base::json::Value> ProgramAgentDesk::connectors_hub_operation(const ConnectorsOp& op) {
    return shell::connectors_hub_operation(*hub_, op);
}

std::optional<std::string> ProgramAgentDesk::capture_agent_context() {
    // The counter belongs to the desk, so the rotation of screenshot files continues from one
    // dictation to the next.
    return shell::capture_agent_context(*kit_, dirs_, screenshots_, world_.context_waits);
}

std::optional<std::string> ProgramAgentDesk::answer_by_voice(const std::string& transcript) {
    return shell::answer_by_voice(*broker_, transcript);
}

void ProgramAgentDesk::emergency_stop() {
    broker_->emergency_stop();
}

base::json::Value ProgramAgentDesk::agent_snapshot() {
    return proto::serialize_agent_snapshot(broker_->agent_snapshot());
}

void ProgramAgentDesk::update_agent_settings(const config::Settings& settings) {
    agents::update_agent_settings(*kit_, settings);
}

void ProgramAgentDesk::commit_tab_send(std::uint64_t tab, const std::string& text, bool enter) {
    shell::commit_tab_send(pending_, tab, text, enter);
}

void ProgramAgentDesk::set_approval_timeout(std::chrono::seconds timeout) {
    broker_->set_approval_timeout(timeout);
}

KeldaHealth ProgramAgentDesk::read_kelda_health() {
    std::lock_guard lock(health_mutex_);
    return health_;
}

// True makes the caller the one who should run refresh_kelda_health. A claim lapses by age, so a
// caller that never refreshes cannot block later checks. With a max_age of 30 s and no result yet,
// a claim at 0 s turns away callers up to and including 30 s, and one at 31 s gets it.
bool ProgramAgentDesk::claim_kelda_health_check(std::chrono::nanoseconds max_age) {
    std::lock_guard lock(health_mutex_);
    const auto now = world_.now();
    if (health_.checked_at && now - *health_.checked_at <= max_age) return false;
    if (check_claimed_at_ && now - *check_claimed_at_ <= max_age) return false;
    check_claimed_at_ = now;
    return true;
}

// Returns whether the health differs from the cached one, not whether a check ran. The method does
// not test for a claim itself, so callers that must not check twice have to claim first.
bool ProgramAgentDesk::refresh_kelda_health(std::chrono::nanoseconds max_age) {
    {
        std::lock_guard lock(health_mutex_);
        if (health_.checked_at && world_.now() - *health_.checked_at <= max_age) {
            // A result that is still fresh makes the claim pointless, so it is released here as
            // well as after a real check.
            check_claimed_at_.reset();
            return false;
        }
    }
    const config::Settings settings = agents::agent_settings_snapshot(*kit_);
    // Runs without the mutex, so read_kelda_health can return the old result while a slow check is
    // under way.
    const agents::KeldaHealthCheck check = world_.check_kelda(settings.agents.kelda.api);
    std::lock_guard lock(health_mutex_);
    // Compared before the fields are overwritten. The time of the check is left out, so an
    // identical answer renews the age but returns false.
    const bool changed =
        check.up != health_.ok || check.version != health_.version || check.detail != health_.text;
    health_.text = check.detail;
    health_.version = check.version;
    health_.ok = check.up;
    // The age counts from the end of the check, so a slow one does not use up its own freshness.
    health_.checked_at = world_.now();
    check_claimed_at_.reset();
    return changed;
}

std::string ProgramAgentDesk::kelda_status_line() {
    // Works on a copy of the cached health and starts no check, so the line can be as old as the
    // last refresh.
    const KeldaHealth health = read_kelda_health();
    if (!health.ok) return "KELDA off";
    const config::Settings settings = agents::agent_settings_snapshot(*kit_);
    agents::KeldaHealthCheck check{health.ok, health.text, health.version};
    const std::string text = agents::kelda_health_text(check);
    // The grant is looked up for the address in the present settings, so a changed address can
    // alter this line before any new health check.
    if (agents::load_desk_grant(kit_->dirs(), settings.agents.kelda.api))
        return base::format("{} · scoped access", text);
    return base::format("{} · no grant yet (tolvane --kelda connect)", text);
}

std::shared_ptr<ProgramAgentDesk> start_agent_desk(const config::Dirs& dirs, const config::Settings& settings,
                                                   const std::filesystem::path& program,
                                                   std::function<void()> on_change, DeskWorld world,
                                                   const std::optional<std::filesystem::path>& hub_bin) {
    auto broker =
        agents::new_broker(settings.agents.mode, std::chrono::seconds(settings.agents.approval_timeout_secs),
                           dirs.runtime / "tolvane-estop", std::move(on_change));
    auto kit = agents::new_agent_kit(
        dirs, settings, proto::find_desktop_helper(program.empty() ? std::nullopt : std::optional(program)));
    // The broker is copied rather than moved because the host link is set on it below.
    auto desk = std::make_shared<ProgramAgentDesk>(dirs, broker, std::move(kit), std::move(world),
                                                   locate_hub_program(program, hub_bin));
    // The desk owns the broker, so a strong pointer in this callback would let the two keep each
    // other alive. Once the desk is gone the callback returns without logging.
    broker->set_host_link([weak = std::weak_ptr<ProgramAgentDesk>(desk)](bool stopped) {
        if (!weak.lock()) return;
        QV_LOG_WARN(agent_desk_log_target,
                    "the emergency stop does not pause agent processes on Windows yet (stop={})",
                    stopped ? "true" : "false");
    });
    return desk;
}

}  // namespace qv::shell
