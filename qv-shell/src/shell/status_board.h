#pragma once
// The status report's facts that the UI thread owns, as it last read them at the end of one
// of its turns, so that a control connection can answer "status" without waiting for the
// UI thread for as long as that thread has run nothing since. A report from the board is
// never older than anything the UI thread did before the request came: once the UI thread
// runs again the board holds nothing until it publishes anew.

#include "qv-base/json_value.h"
#include "tabs/terminal_counts.h"
#include "qv-proto/response.h"

#include "vela/turns.h"

#include <chrono>
#include <cstdint>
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

class StatusBoard {
  public:
    // The UI thread's turns; until they are given the board holds nothing.
    void follow(vela::TurnCount turns);
    // On the UI thread: a report was asked of it, so the facts are worth publishing at
    // the end of this turn.
    void want();
    bool wanted() const;
    // On the UI thread, between turns: the facts of this moment.
    void publish(StatusFacts facts);
    // Any thread: a report from the published facts when the UI thread has begun no turn
    // since they were published; none otherwise.
    std::optional<base::json::Value> report() const;

  private:
    mutable std::mutex mutex_;
    vela::TurnCount turns_;
    bool followed_ = false;
    bool wanted_ = false;
    std::shared_ptr<const StatusFacts> facts_;
    std::uint64_t published_at_ = 0;  // the turn count then
};

// Publishes the shell's facts on the board at the end of each turn in which a report was
// asked of the UI thread.
void publish_status_between_turns(std::shared_ptr<StatusBoard> board, const vela::Entity<Shell>& shell,
                                  vela::App& cx);

}  // namespace qv::shell
