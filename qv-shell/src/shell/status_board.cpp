// The status report: the facts read on the UI thread, the report written from them with
// what the services say at that moment, and the board on which the UI thread leaves its
// facts between turns for the control connections.

#include "shell/status_board.h"

#include "common/version.h"
#include "qv-os/machine.h"
#include "shell/diagnostics.h"
#include "shell/shell.h"
#include "shell/shell_status.h"

#include "vela/app.h"

#include <algorithm>
#include <expected>
#include <functional>
#include <memory>
#include <utility>

namespace qv::shell {

StatusFacts status_facts(const Shell& shell) {
    StatusFacts facts;
    facts.started_at = shell.started_at;
    facts.window_backend = std::string(window_backend_text(shell));
    facts.overlay_open = shell.windows->is_open(WindowKind::overlay);
    facts.terminals = shell.windows->terminal_counts();
    facts.dictation = static_cast<proto::DictationState>(shell.tray_phase);
    facts.shortcut_backend = shell.shortcut_backend;
    facts.shortcuts = shortcut_statuses(shell);
    facts.tray = std::string(tray_state_text(shell));
    const WindowFacts window = shell.windows->window_facts();
    facts.windowed = window.display_connected;
    facts.gpu = shell.render_setup.description;
    facts.orb_open = shell.windows->is_open(WindowKind::orb);
    facts.overlay_open_ms = window.overlay_open_ms;
    facts.overlay_first_paint_ms = window.overlay_first_paint_ms;
    facts.dictation_service = shell.dictation;
    facts.agent_desk = shell.agent_desk;
    facts.check_kelda = [desk = shell.agent_desk, commands = shell.commands, effects = shell.effects] {
        start_kelda_health_check(desk, commands, effects);
    };
    return facts;
}

base::json::Value status_report(const StatusFacts& facts) {
    // Its answer comes later, through AgentsChanged, and shows in the next report.
    if (facts.check_kelda) facts.check_kelda();
    proto::Status status;
    status.pid = os::current_process_id();
    status.version = std::string(app_version);
    status.uptime_secs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - facts.started_at)
            .count());
    status.window_backend = facts.window_backend;
    status.overlay_open = facts.overlay_open;
    status.tabs = facts.terminals.tabs;
    status.panes = facts.terminals.panes;
    status.dictation = facts.dictation;
    status.shortcut_backend = facts.shortcut_backend;
    status.shortcuts = facts.shortcuts;
    status.tray = facts.tray;
    base::json::Value object = proto::serialize_status(status);
    base::json::Object& members = *object.as_object();
    members.push_back({"memory", serialize_mem_stats(read_mem_stats())});
    members.push_back({"windowed", base::json::Value(facts.windowed)});
    members.push_back({"gpu", base::json::Value(facts.gpu)});
    members.push_back({"dictation_detail", facts.dictation_service->build_status_json()});
    members.push_back({"orb_open", base::json::Value(facts.orb_open)});
    members.push_back({"agent", facts.agent_desk->agent_snapshot()});
    members.push_back({"kelda", base::json::Value(facts.agent_desk->kelda_status_line())});
    auto number_or_null = [](const std::optional<double>& ms) {
        return ms ? base::json::Value(*ms) : base::json::Value();
    };
    members.push_back({"overlay_open_ms", number_or_null(facts.overlay_open_ms)});
    members.push_back({"overlay_first_paint_ms", number_or_null(facts.overlay_first_paint_ms)});
    return object;
}

base::json::Value status_report(Shell& shell) {
    return status_report(status_facts(shell));
}

void StatusBoard::follow(vela::TurnCount turns) {
    std::lock_guard lock(mutex_);
    turns_ = std::move(turns);
    followed_ = true;
    facts_.reset();
}

void StatusBoard::unfollow() {
    {
        std::lock_guard lock(mutex_);
        followed_ = false;
        wanted_ = false;
        waking_ = false;
        facts_.reset();
    }
    published_.notify_all();
}

void StatusBoard::want() {
    std::lock_guard lock(mutex_);
    wanted_ = true;
    waking_ = false;
}

bool StatusBoard::wanted() const {
    std::lock_guard lock(mutex_);
    return wanted_;
}

void StatusBoard::publish(StatusFacts facts) {
    auto published = std::make_shared<const StatusFacts>(std::move(facts));
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t now = turns_.now();
        // Facts read inside a turn may still change before it ends.
        if (!followed_ || vela::TurnCount::in_turn(now)) return;
        facts_ = std::move(published);
        published_at_ = now;
        handled_at_ = effects_->handled_count();
        ++publishes_;
        // A report waiting for an effect still queued wants the facts of the turn that runs it.
        wanted_ = handled_at_ < needed_;
    }
    published_.notify_all();
}

std::optional<base::json::Value> StatusBoard::report() const {
    std::shared_ptr<const StatusFacts> facts;
    {
        const std::uint64_t posted = effects_->posted();
        std::lock_guard lock(mutex_);
        // A turn begun since (or running now) may have changed what the facts say, and an
        // effect posted since will.
        if (!facts_ || turns_.now() != published_at_ || handled_at_ < posted) return std::nullopt;
        facts = facts_;
    }
    return status_report(*facts);
}

std::expected<base::json::Value, StatusMiss> StatusBoard::await_report(std::chrono::nanoseconds wait,
                                                                       const std::function<bool()>& wake) {
    std::shared_ptr<const StatusFacts> facts;
    {
        // Every effect posted before this request is in the channel by now (posted counts
        // before it sends), so once this many are handled, those are.
        const std::uint64_t posted = effects_->posted();
        std::unique_lock lock(mutex_);
        if (!followed_) return std::unexpected(StatusMiss::unfollowed);
        const std::uint64_t now = turns_.now();
        if (facts_ && now == published_at_ && handled_at_ >= posted) {
            facts = facts_;
        } else {
            // Whatever publishes from here on read its facts after this request came. The
            // turn running now publishes as it ends; an idle UI thread is woken, once for
            // all who wait.
            const std::uint64_t seen = publishes_;
            wanted_ = true;
            needed_ = std::max(needed_, posted);
            if (!waking_ && !vela::TurnCount::in_turn(now)) {
                waking_ = true;
                lock.unlock();
                const bool woken = wake();
                lock.lock();
                if (!woken) {
                    waking_ = false;
                    return std::unexpected(StatusMiss::not_woken);
                }
            }
            if (!published_.wait_for(lock, wait,
                                     [&] { return (publishes_ != seen && handled_at_ >= posted) || !followed_; }))
                return std::unexpected(StatusMiss::no_publish);
            if (!followed_) return std::unexpected(StatusMiss::unfollowed);
            facts = facts_;
        }
    }
    return status_report(*facts);
}

namespace {

// Lets the board go when the app drops the observer that publishes on it.
struct FollowedBoard {
    std::shared_ptr<StatusBoard> board;
    explicit FollowedBoard(std::shared_ptr<StatusBoard> followed) : board(std::move(followed)) {}
    FollowedBoard(FollowedBoard&&) noexcept = default;
    FollowedBoard& operator=(FollowedBoard&&) = delete;
    ~FollowedBoard() {
        if (board) board->unfollow();
    }
};

}  // namespace

void publish_status_between_turns(std::shared_ptr<StatusBoard> board, const vela::Entity<Shell>& shell,
                                  vela::App& cx) {
    board->follow(vela::turn_count(cx));
    vela::on_turn_end(cx, [following = FollowedBoard(board), weak = shell.downgrade()](vela::App& app) {
        if (!following.board->wanted()) return;
        std::optional<vela::Entity<Shell>> alive = weak.upgrade();
        if (!alive) return;
        following.board->publish(status_facts(alive->read(app)));
    }).detach();
}

}  // namespace qv::shell
