#pragma once
// The status report's facts that the UI thread owns, as it read them at the end of one of
// its turns, so that a control connection can answer "status" without waiting behind the
// commands queued for the UI thread. A request takes the facts published last while the UI
// thread has begun no turn since they were; otherwise it waits for the facts published at
// the end of the next turn to end (the one running now or, when the UI thread is idle, the
// turn of the one wake-up command posted for all who wait). A report from the board is
// therefore never older than anything the UI thread did before the request came, nor
// than the effects other threads had posted to it by then (a started dictation, a shown orb):
// a report waits for facts published after the UI thread handled them.

#include "common/effect_count.h"
#include "qv-base/json_value.h"
#include "tabs/terminal_counts.h"
#include "qv-proto/response.h"

#include "vela/turns.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vela {
class App;
template <class T>
class Entity;
}  // namespace vela

namespace qv::shell {

class AgentDesk;
class DictationService;
class Shell;

// What the status report says. The UI thread's facts are read once; the memory figures,
// the dictation detail, the agent snapshot and the KELDA line are read from the services
// each time a report is written (from any thread).
struct StatusFacts {
    std::chrono::steady_clock::time_point started_at;
    std::string window_backend;
    bool overlay_open = false;
    TerminalCounts terminals;
    proto::DictationState dictation = proto::DictationState::idle;
    std::string shortcut_backend;
    std::vector<proto::ShortcutStatus> shortcuts;
    std::string tray;
    bool windowed = false;
    std::string gpu;
    bool orb_open = false;
    std::optional<double> overlay_open_ms;
    std::optional<double> overlay_first_paint_ms;
    std::shared_ptr<DictationService> dictation_service;
    std::shared_ptr<AgentDesk> agent_desk;
    // Starts a KELDA health check in the background, whose answer the next report shows.
    std::function<void()> check_kelda;
};

// The facts as the shell holds them now; on the UI thread.
StatusFacts status_facts(const Shell& shell);

// The Status record's keys, then memory, windowed, gpu, dictation_detail, orb_open,
// agent, kelda, overlay_open_ms and overlay_first_paint_ms; a value that cannot be
// written is null. Starts the KELDA health check first.
base::json::Value status_report(const StatusFacts& facts);

// Why a report did not come from the board.
enum class StatusMiss : std::uint8_t {
    unfollowed,  // the board follows no UI thread (before the app runs, or after it stopped)
    not_woken,   // the wake-up of an idle UI thread could not be posted
    no_publish,  // no turn ended with a publish within the wait
};

class StatusBoard {
  public:
    StatusBoard() : effects_(std::make_shared<EffectCount>()) {}
    // The effects whose posts the board's reports wait for; their posters and the command
    // loop count them.
    const std::shared_ptr<EffectCount>& effects() const { return effects_; }
    // The UI thread's turns; until they are given, and once they are no longer followed,
    // the board holds nothing and waits for nothing.
    void follow(vela::TurnCount turns);
    void unfollow();
    // On the UI thread: a report was asked of it (a wake-up among them), so the facts are
    // worth publishing at the end of this turn.
    void want();
    bool wanted() const;
    // On the UI thread, between turns: the facts of this moment.
    void publish(StatusFacts facts);
    // Any thread: a report from the published facts when the UI thread has begun no turn
    // since they were published and had handled every effect posted by now; none otherwise.
    std::optional<base::json::Value> report() const;
    // Any thread, for a request that comes now: the report above, else one from the facts
    // published next with every effect posted by now handled, waiting up to `wait` for
    // them; those are asked for. `wake` posts a
    // command that makes the UI thread run a turn (false when it could not): it is called
    // only while no turn runs and no wake-up posted earlier has been run yet, so waiting
    // requests put at most one command in the UI thread's queue.
    std::expected<base::json::Value, StatusMiss> await_report(std::chrono::nanoseconds wait,
                                                              const std::function<bool()>& wake);

  private:
    mutable std::mutex mutex_;
    std::condition_variable published_;
    vela::TurnCount turns_;
    bool followed_ = false;
    bool wanted_ = false;
    bool waking_ = false;  // a wake-up is posted and its turn has not begun
    std::shared_ptr<const StatusFacts> facts_;
    std::uint64_t published_at_ = 0;  // the turn count then
    std::uint64_t handled_at_ = 0;    // the effects handled then
    std::uint64_t needed_ = 0;        // the most effects a waiting report needs handled
    std::shared_ptr<EffectCount> effects_;
    std::uint64_t publishes_ = 0;
};

// Publishes the shell's facts on the board at the end of each turn in which a report was
// asked of the UI thread or a connection waits for one; the board follows the app's turns
// until the app drops its turn-end observers as it shuts down.
void publish_status_between_turns(std::shared_ptr<StatusBoard> board, const vela::Entity<Shell>& shell,
                                  vela::App& cx);

}  // namespace qv::shell
