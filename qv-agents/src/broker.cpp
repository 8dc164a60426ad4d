// The gate's decision table and the broker: each action judged under the state lock, a
// question parked with a one-answer channel that the asker waits on until an answer, the
// time-out or the stop. Sessions whose name starts "hub:" are never trusted, and an answer
// taken in the very instant the wait ran out still counts.

#include "qv-agents/broker.h"

#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-base/utf.h"
#include "qv-os/files.h"

#include <algorithm>
#include <system_error>

namespace qv::agents {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view broker_log_target = "qv_agents::broker";
constexpr std::string_view stop_denied =
    "the emergency stop is on; nothing is done until it is lifted (tolvane --agent resume)";
constexpr std::string_view watch_system_denied = "watch mode: the agent may only look";
constexpr std::string_view watch_denied =
    "watch mode: the agent may only look. Switch the mode in the overlay (or tolvane --agent mode ask) to "
    "let it "
    "act";
// This text and the next one travel as the content of an Answer: an answer with text is a no, and
// the text becomes the reason in the asker's reply.
constexpr std::string_view person_said_no = "the person said no";
constexpr std::string_view stop_answer = "emergency stop";

// Fills a question's "why" when the request names nothing sensitive; a sensitive reason takes its
// place.
std::string_view class_text(ActionClass action_class) {
    switch (action_class) {
        case ActionClass::observe:
            return "looks at the screen";
        case ActionClass::input:
            return "types, clicks or presses keys";
        case ActionClass::command:
            return "runs a command";
        case ActionClass::system:
            break;
    }
    return "changes a desktop setting";
}

// Cuts a span down to full units, so 1,999 ms gives 1 s. A zero or negative span gives 0: without
// that check a negative count would turn into a huge unsigned number.
template <class Duration>
std::uint64_t whole(std::chrono::nanoseconds span) {
    if (span <= span.zero()) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<Duration>(span).count());
}

}  // namespace

// The steady clock does not jump when the wall clock is set, so a trust window keeps its length
// and a question's age cannot run backwards.
Instant SystemClock::now() const {
    return std::chrono::duration_cast<Instant>(std::chrono::steady_clock::now().time_since_epoch());
}

// The order of the tests is the rule. Looking passes even during the stop, and the stop comes
// before every mode. A system action is asked about even in a trusted window. Trusted mode without
// trusted_here falls through to the last line and is judged as ask mode. For example, a read-only
// command with nothing sensitive passes in watch mode, while the same command marked sensitive is
// denied there and asked about in the other modes.
GateDecision decide_gate(AgentMode mode, bool estop, bool trusted_here, ActionClass action_class,
                         const std::optional<std::string>& sensitive, bool read_only) {
    if (action_class == ActionClass::observe) return GateDecision::allow();
    if (estop) return GateDecision::deny(std::string(stop_denied));
    if (action_class == ActionClass::system) {
        if (mode == AgentMode::watch) return GateDecision::deny(std::string(watch_system_denied));
        return GateDecision::ask();
    }
    // Read-only counts for commands only: an input action is never let through on it.
    const bool harmless_read = action_class == ActionClass::command && read_only && !sensitive;
    if (mode == AgentMode::watch) {
        return harmless_read ? GateDecision::allow() : GateDecision::deny(std::string(watch_denied));
    }
    if (mode == AgentMode::trusted && trusted_here)
        return sensitive ? GateDecision::ask() : GateDecision::allow();
    return harmless_read ? GateDecision::allow() : GateDecision::ask();
}

// Counts code points, not bytes, so the cut cannot split a character. A text of exactly
// max_summary_chars stays whole; one more keeps max_summary_chars - 1 of them plus the ellipsis,
// which is again the maximum.
std::string cut_summary(std::string_view summary) {
    if (base::count_code_points(summary) <= max_summary_chars) return std::string(summary);
    std::string cut(base::cut_code_points(summary, max_summary_chars - 1));
    cut += "\u2026";
    return cut;
}

// Trusted mode needs a window with an end, which set_agent_mode alone creates, so a start in
// trusted mode becomes ask.
Broker::Broker(AgentMode mode, std::chrono::nanoseconds approval_timeout, std::optional<fs::path> marker,
               ChangeCallback on_change, std::shared_ptr<const Clock> clock)
    : marker_(std::move(marker)),
      on_change_(std::move(on_change)),
      clock_(std::move(clock)),
      mode_(mode == AgentMode::trusted ? AgentMode::ask : mode),
      approval_timeout_(approval_timeout) {}

// Call this with state_mutex_ released, as every caller here does: the callback can then read
// agent_snapshot, which takes that lock itself.
void Broker::changed() const {
    if (on_change_) on_change_();
}

// The caller holds state_mutex_. No timer ends a window: it ends when a gate call or a snapshot
// comes by and finds the clock at or past its end. True means the mode may just have changed, and
// the caller owes a changed() once the lock is released.
bool Broker::expire_window_locked() {
    if (!window_ || clock_->now() < window_->ends) return false;
    window_.reset();
    if (mode_ == AgentMode::trusted) mode_ = AgentMode::ask;
    return true;
}

std::chrono::nanoseconds Broker::approval_timeout() {
    std::lock_guard lock(timeout_mutex_);
    return approval_timeout_;
}

// Hands out a copy, so that the link is called with no lock held.
std::optional<AgentHostLink> Broker::host_link() {
    std::lock_guard lock(link_mutex_);
    if (!host_link_) return std::nullopt;
    return host_link_;
}

// Judges under the lock, then waits without it, so that answers, snapshots and other sessions'
// calls go on meanwhile. It blocks the calling thread only when the decision is to ask.
GateReply Broker::gate_tool_call(const GateRequest& request) {
    bool expired = false;
    AgentMode mode = AgentMode::ask;
    GateDecision decision;
    std::uint64_t id = 0;
    base::Receiver<Answer> answers;
    {
        std::lock_guard lock(state_mutex_);
        // Comes before the judgement, so that mode_ no longer says trusted for a window that has
        // run out.
        expired = expire_window_locked();

        // The list keeps the order of first appearance: a known session is not moved. When it is
        // full, the newcomer pushes out the one at the front.
        if (std::find(sessions_.begin(), sessions_.end(), request.session) == sessions_.end()) {
            const bool full = sessions_.size() >= max_recent_sessions;
            sessions_.push_back(request.session);
            if (full) sessions_.erase(sessions_.begin());
        }

        // A window without a session covers every session, save those excluded just below; one
        // with a session covers that name alone.
        bool trusted_here = mode_ == AgentMode::trusted && window_ && clock_->now() < window_->ends &&
                            (!window_->session || *window_->session == request.session);
        AgentMode judged_mode = mode_;
        // Sessions typed in from outside are never trusted.
        if (request.session.starts_with("hub:")) {
            if (judged_mode == AgentMode::trusted) judged_mode = AgentMode::ask;
            trusted_here = false;
        }
        decision = decide_gate(judged_mode, estop_, trusted_here, request.class_, request.sensitive,
                               request.read_only);
        // The reply carries the broker's own mode, not the judged one, which may have been lowered
        // for this session.
        mode = mode_;

        // Allow and deny are counted at once; a parked question is counted when its wait ends.
        switch (decision.kind) {
            case GateDecision::Kind::allow:
                ++allowed_;
                break;
            case GateDecision::Kind::deny:
                ++denied_;
                break;
            case GateDecision::Kind::ask:
                if (pending_.size() < max_pending_asks) {
                    id = next_id_.fetch_add(1);
                    // Room for one answer is enough: whoever takes the question out of pending_
                    // under the lock is the one who answers it.
                    auto [tx, rx] = base::bounded_channel<Answer>(1);
                    answers = std::move(rx);
                    pending_.push_back(
                        PendingAsk{request.session, request.tool, cut_summary(request.summary),
                                   request.sensitive.value_or(std::string(class_text(request.class_))),
                                   clock_->now(), std::move(tx), id});
                } else {
                    decision = GateDecision::deny(
                        base::format("{} questions are already waiting for an answer", max_pending_asks));
                    ++denied_;
                }
                break;
        }
    }
    if (expired) changed();

    if (decision.kind == GateDecision::Kind::allow) return GateReply{true, std::nullopt, mode, false};
    if (decision.kind == GateDecision::Kind::deny) {
        changed();
        return GateReply{false, std::move(decision.reason), mode, false};
    }

    changed();  // the question shows now
    // Read once, so the wait and the time-out text agree; a later change applies to later
    // questions.
    const std::chrono::nanoseconds timeout = approval_timeout();
    const std::string timed_out =
        base::format("nobody answered within {} s; treated as no", whole<std::chrono::seconds>(timeout));
    Answer answer;
    // This tests whether an answer came, not whether it was a yes: a yes is an Answer without
    // text.
    if (auto got = answers.recv_timeout(timeout)) {
        answer = std::move(*got);
    } else {
        // Runs with no lock held, between the end of the wait and the attempt to take the question
        // back, so an answer can be placed exactly there.
        if (wait_end_hook_) wait_end_hook_(id);
        std::optional<PendingAsk> mine;
        {
            std::lock_guard lock(state_mutex_);
            // Removing the entry settles who decides. If it is still here, the time-out wins and a
            // later answer_ask for this id finds nothing.
            auto it = std::find_if(pending_.begin(), pending_.end(),
                                   [&](const PendingAsk& a) { return a.id == id; });
            if (it != pending_.end()) {
                mine = std::move(*it);
                pending_.erase(it);
            }
        }
        if (mine) {
            answer = timed_out;
        } else {
            // answer_ask or the stop took the question in this very instant and sends
            // right after; the answer it reported as given is the one that counts.
            auto late = answers.recv();
            answer = late ? std::move(*late) : Answer(timed_out);
        }
    }

    const bool allow = !answer.has_value();
    {
        std::lock_guard lock(state_mutex_);
        ++(allow ? allowed_ : denied_);
    }
    changed();
    return GateReply{allow, std::move(answer), mode, true};
}

// Without an id the question waiting longest is taken, since new ones are added at the back. An
// unknown id or an empty list fails and changes nothing.
base::Result<std::uint64_t> Broker::answer_ask(std::optional<std::uint64_t> id, bool approve) {
    std::optional<PendingAsk> taken;
    {
        std::lock_guard lock(state_mutex_);
        auto it = pending_.begin();
        if (id) {
            it = std::find_if(pending_.begin(), pending_.end(),
                              [&](const PendingAsk& a) { return a.id == *id; });
            if (it == pending_.end()) return base::fail(base::format("no question {} is waiting", *id));
        } else if (pending_.empty()) {
            return base::fail("no question is waiting");
        }
        taken = std::move(*it);
        pending_.erase(it);
    }
    // A failed send means the asker gave up already.
    (void)taken->answer.send(approve ? Answer() : Answer(std::string(person_said_no)));
    changed();
    return taken->id;
}

// The flag is set and the questions are taken under one lock, so no question can slip in between:
// a gate call before it has its question denied here, and one after it sees the flag.
void Broker::emergency_stop() {
    std::vector<PendingAsk> taken;
    {
        std::lock_guard lock(state_mutex_);
        estop_ = true;
        // Trust ends with the stop, and resume_agents does not bring it back.
        if (mode_ == AgentMode::trusted) mode_ = AgentMode::ask;
        window_.reset();
        taken.swap(pending_);
    }
    if (marker_) {
        // The flag alone decides; the marker only tells other programs.
        std::error_code ec;
        if (marker_->has_parent_path()) fs::create_directories(marker_->parent_path(), ec);
        (void)os::replace_file(*marker_, "stop\n");
    }
    // The askers wake here, after the lock is released, and each does its own counting.
    for (PendingAsk& ask : taken)
        (void)ask.answer.send(Answer(std::string(stop_answer)));
    if (auto link = host_link()) (*link)(true);
    changed();
}

// Lifts the flag and the marker, nothing more: questions denied by the stop stay denied, and the
// mode stays as it is.
void Broker::resume_agents() {
    {
        std::lock_guard lock(state_mutex_);
        estop_ = false;
    }
    if (marker_) {
        std::error_code ec;
        fs::remove(*marker_, ec);
    }
    if (auto link = host_link()) (*link)(false);
    changed();
}

// The duration and session matter for trusted mode alone; any other mode drops the window.
// Questions already parked stay parked, and the stop is not lifted.
void Broker::set_agent_mode(AgentMode mode, std::optional<std::chrono::nanoseconds> duration,
                            std::optional<std::string> session) {
    {
        std::lock_guard lock(state_mutex_);
        mode_ = mode;
        if (mode == AgentMode::trusted) {
            // A negative duration becomes zero, so its window has ended by the next check; one
            // above max_trusted_window is cut to it.
            std::chrono::nanoseconds length =
                duration ? std::clamp<std::chrono::nanoseconds>(*duration, std::chrono::nanoseconds::zero(),
                                                                max_trusted_window)
                         : std::chrono::nanoseconds(default_trusted_window);
            // Counts from now and replaces an earlier window rather than adding to it.
            window_ = TrustedWindow{std::move(session), clock_->now() + length};
        } else {
            window_.reset();
        }
    }
    changed();
}

AgentSnapshot Broker::agent_snapshot() {
    AgentSnapshot snapshot;
    bool expired = false;
    {
        std::lock_guard lock(state_mutex_);
        expired = expire_window_locked();
        // One reading serves all the times below. It is taken after the expiry check, so the
        // window may just have ended; whole then gives 0 seconds left.
        const Instant now = clock_->now();
        snapshot.mode = mode_;
        if (window_) {
            snapshot.trusted_secs_left = whole<std::chrono::seconds>(window_->ends - now);
            snapshot.trusted_session = window_->session;
        }
        snapshot.estop = estop_;
        snapshot.pending.reserve(pending_.size());
        for (const PendingAsk& ask : pending_) {
            const std::chrono::nanoseconds age = now - ask.asked_at;
            snapshot.pending.push_back({ask.id, ask.session, ask.tool, ask.summary, ask.why,
                                        whole<std::chrono::seconds>(age),
                                        whole<std::chrono::milliseconds>(age)});
        }
        snapshot.sessions = sessions_;
        snapshot.allowed = allowed_;
        snapshot.denied = denied_;
    }
    if (expired) changed();
    return snapshot;
}

bool Broker::has_pending_asks() {
    std::lock_guard lock(state_mutex_);
    return !pending_.empty();
}

// A question already waiting keeps the time-out it started with.
void Broker::set_approval_timeout(std::chrono::nanoseconds timeout) {
    std::lock_guard lock(timeout_mutex_);
    approval_timeout_ = timeout;
}

void Broker::set_host_link(AgentHostLink link) {
    AgentHostLink previous;
    {
        std::lock_guard lock(link_mutex_);
        previous = std::exchange(host_link_, std::move(link));
    }
    // The previous link is dropped here, with no lock held.
}

// Stored without a lock, so set it before any thread calls gate_tool_call.
void Broker::set_wait_end_hook(std::function<void(std::uint64_t)> hook) {
    wait_end_hook_ = std::move(hook);
}

std::shared_ptr<Broker> new_broker(AgentMode mode, std::chrono::nanoseconds approval_timeout,
                                   std::optional<fs::path> marker, ChangeCallback on_change) {
    return new_broker_with_clock(mode, approval_timeout, std::move(marker), std::move(on_change),
                                 std::make_shared<SystemClock>());
}

std::shared_ptr<Broker> new_broker_with_clock(AgentMode mode, std::chrono::nanoseconds approval_timeout,
                                              std::optional<fs::path> marker, ChangeCallback on_change,
                                              std::shared_ptr<const Clock> clock) {
    if (marker) {
        // The terminals that an earlier run stopped ended with it.
        std::error_code ec;
        // Looks at the marker itself and not through a link, so a link whose target is gone still
        // counts as there.
        const bool was_there = fs::exists(fs::symlink_status(*marker, ec));
        fs::remove(*marker, ec);
        if (was_there)
            QV_LOG_INFO(broker_log_target, "an emergency stop left from an earlier run was lifted");
    }
    return std::make_shared<Broker>(mode, approval_timeout, std::move(marker), std::move(on_change),
                                    std::move(clock));
}

}  // namespace qv::agents
