#pragma once
// The first-input watch: types a profile's first input into a new pane once its program
// has gone quiet and shows what the profile waits for, on a thread of its own
// ("qv-initial-input"). When the program never gets there in time, nothing is typed and
// the user is told through the notifier.

#include "qv-term/session.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv::config {
struct InitialInput;
}

namespace qv::term {

struct InitialInputPlan {
    std::string text;                            // typed unchanged
    std::vector<std::string> when_screen_shows;  // any one must show; empty: no test
    std::chrono::milliseconds quiet{700};        // unchanged output needed
    std::chrono::milliseconds timeout{90000};    // the whole wait
    bool enter = true;                           // a carriage return after the text

    // From a profile's first input, with its quiet time and time limit clamped.
    static InitialInputPlan from_settings(const qv::config::InitialInput& input);
};

enum class InitialInputOutcome : std::uint8_t {
    typed = 0,
    not_ready = 1,      // the time-out passed first; nothing was sent
    program_ended = 2,  // the program ended before it was ready
    abandoned = 3,      // cancelled, the session gone, the watch not started, or no Enter sent
    pending = 255,
};

// Shows a desktop notification: title, body, kind (0: ordinary). The tab model passes
// the shell's; tests record.
using Notifier = std::function<void(const std::string& title, const std::string& body, int kind)>;

class InitialInputWatch {
  public:
    struct OutcomeCell {
        std::mutex mutex;
        InitialInputOutcome value = InitialInputOutcome::pending;
    };

    InitialInputWatch();
    // Once set, the watch sends nothing more and ends.
    void cancel() const { cancel_->store(true); }
    InitialInputOutcome outcome() const;

    std::shared_ptr<std::atomic<bool>> cancel_flag() const { return cancel_; }
    std::shared_ptr<OutcomeCell> outcome_cell() const { return outcome_; }

  private:
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::shared_ptr<OutcomeCell> outcome_;
};

// Starts the watch on its thread and returns at once. `label` is quoted by the
// notification (the tab model passes the first input's text).
InitialInputWatch start_initial_input_watch(const TerminalSession& session, InitialInputPlan plan,
                                            std::string label, Notifier notify);

// The readiness state the watch keeps between polls.
struct ReadyRule {
    using Instant = std::chrono::steady_clock::time_point;
    std::vector<std::string> texts;
    std::chrono::milliseconds quiet{0};
    std::chrono::milliseconds timeout{0};
    Instant started;
    Instant last_change;
    std::uint64_t last_generation = 0;
};

enum class Readiness : std::uint8_t { not_yet, ready, timed_out };

// One poll: output that changed restarts the quiet time; once quiet, with no texts to
// find or with the screen (read only then) showing one of them, ready; else past the
// time-out, timed out. Readiness wins over the time-out in the same poll.
Readiness screen_is_ready(ReadyRule& rule, ReadyRule::Instant now, std::uint64_t generation,
                          const std::function<std::string()>& read_screen);

// The watch's thread body and its end, apart for tests.
void run_initial_input_watch(std::string label, InitialInputPlan plan,
                             std::shared_ptr<std::atomic<bool>> cancel,
                             std::shared_ptr<InitialInputWatch::OutcomeCell> outcome,
                             WeakTerminalSession session, Notifier notify);
void finish_initial_input_watch(const std::string& label, InitialInputWatch::OutcomeCell& outcome,
                                bool failed, const Notifier& notify);

}  // namespace qv::term
