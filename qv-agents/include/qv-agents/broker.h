#pragma once
// The agent gate's judge and state: the autonomy mode (watch, ask, trusted), the trusted
// window, the emergency stop with its marker file, the questions waiting for a person,
// the sessions seen and two counts. Every risky action of an agent reaches it as a
// GateRequest; it allows or denies at once, or puts a question and blocks the asking
// thread until the person answers, the approval time-out passes or the stop is pulled.
//
// One broker per process, shared between the control-connection threads, the UI thread
// and the dictation worker. It has no thread of its own. Three locks (state, time-out,
// host link) are never held together, and nothing that blocks or calls out (the wait
// for an answer, sends on question channels, the marker file, the change callback, the
// host link) runs under a lock.

#include "qv-base/channel.h"
#include "qv-base/result.h"
#include "qv-proto/gate.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::agents {

using proto::ActionClass;
using proto::AgentMode;
using proto::AgentSnapshot;
using proto::GateReply;
using proto::GateRequest;

// A monotonic instant of the broker's clock, as the time since the clock's origin.
using Instant = std::chrono::nanoseconds;

class Clock {
  public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

// The steady clock of the system.
class SystemClock final : public Clock {
  public:
    Instant now() const override;
};

// Called after every change that views show; from any thread, never under a lock.
using ChangeCallback = std::function<void()>;
// Told when the emergency stop is pulled (true) or lifted (false).
using AgentHostLink = std::function<void(bool stopped)>;

// The waiting limit, the sessions kept and the summary length.
inline constexpr std::size_t max_pending_asks = 8;
inline constexpr std::size_t max_recent_sessions = 32;
inline constexpr std::size_t max_summary_chars = 300;
// The longest trusted window, and its length when none is given.
inline constexpr std::chrono::seconds max_trusted_window{7200};
inline constexpr std::chrono::seconds default_trusted_window{600};

struct GateDecision {
    enum class Kind { allow, ask, deny };
    Kind kind = Kind::deny;
    std::string reason;  // for deny

    static GateDecision allow() { return {Kind::allow, {}}; }
    static GateDecision ask() { return {Kind::ask, {}}; }
    static GateDecision deny(std::string reason) { return {Kind::deny, std::move(reason)}; }

    friend bool operator==(const GateDecision&, const GateDecision&) = default;
};

// The decision table: what an action gets from the mode, the stop, whether a trusted
// window covers it, its class, its sensitive reason and whether it only reads.
GateDecision decide_gate(AgentMode mode, bool estop, bool trusted_here, ActionClass action_class,
                         const std::optional<std::string>& sensitive, bool read_only);

// At most 300 characters: a longer text becomes its first 299 and "…".
std::string cut_summary(std::string_view summary);

class Broker {
  public:
    // Use new_broker or new_broker_with_clock.
    Broker(AgentMode mode, std::chrono::nanoseconds approval_timeout,
           std::optional<std::filesystem::path> marker, ChangeCallback on_change,
           std::shared_ptr<const Clock> clock);
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // Judges one action; blocks while its question waits.
    GateReply gate_tool_call(const GateRequest& request);

    // Answers the question with that id, or the oldest one; gives the answered id.
    base::Result<std::uint64_t> answer_ask(std::optional<std::uint64_t> id, bool approve);

    void emergency_stop();
    void resume_agents();

    // Trusted opens a window of the duration (at most 2 hours; 10 minutes without one)
    // for the session, or for every session; watch and ask close it.
    void set_agent_mode(AgentMode mode, std::optional<std::chrono::nanoseconds> duration = std::nullopt,
                        std::optional<std::string> session = std::nullopt);

    AgentSnapshot agent_snapshot();
    bool has_pending_asks();

    // For questions asked from now on.
    void set_approval_timeout(std::chrono::nanoseconds timeout);
    void set_host_link(AgentHostLink link);

    // For tests, set before any gate call: runs on the asking thread after its wait
    // ended without an answer and before it takes its question off the list, with the
    // question's id.
    void set_wait_end_hook(std::function<void(std::uint64_t id)> hook);

  private:
    using Answer = std::optional<std::string>;  // none: yes; a text: no, with that reason

    struct PendingAsk {
        std::string session;
        std::string tool;
        std::string summary;
        std::string why;
        Instant asked_at{};
        base::Sender<Answer> answer;
        std::uint64_t id = 0;
    };

    struct TrustedWindow {
        std::optional<std::string> session;  // none: every session
        Instant ends{};
    };

    // Under the state lock: drops a window whose end has come; true when it did.
    bool expire_window_locked();
    std::chrono::nanoseconds approval_timeout();
    std::optional<AgentHostLink> host_link();
    void changed() const;

    const std::optional<std::filesystem::path> marker_;
    const ChangeCallback on_change_;
    const std::shared_ptr<const Clock> clock_;

    std::mutex state_mutex_;
    AgentMode mode_;
    bool estop_ = false;
    std::optional<TrustedWindow> window_;
    std::vector<PendingAsk> pending_;
    std::vector<std::string> sessions_;
    std::uint64_t allowed_ = 0;
    std::uint64_t denied_ = 0;

    std::mutex timeout_mutex_;
    std::chrono::nanoseconds approval_timeout_;

    std::atomic<std::uint64_t> next_id_{1};

    std::mutex link_mutex_;
    AgentHostLink host_link_;
    std::function<void(std::uint64_t)> wait_end_hook_;
};

// The broker of the process. A trusted initial mode starts as ask: trusted is entered
// only through set_agent_mode. A marker file left by an earlier run is deleted and the
// stop starts off.
std::shared_ptr<Broker> new_broker(AgentMode mode, std::chrono::nanoseconds approval_timeout,
                                   std::optional<std::filesystem::path> marker, ChangeCallback on_change);
std::shared_ptr<Broker> new_broker_with_clock(AgentMode mode, std::chrono::nanoseconds approval_timeout,
                                              std::optional<std::filesystem::path> marker,
                                              ChangeCallback on_change, std::shared_ptr<const Clock> clock);

}  // namespace qv::agents
