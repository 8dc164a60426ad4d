// The first-input watch: a detached thread polls the session every 40 ms through a weak
// handle, so it never keeps the session alive, and types the text once the output has been
// quiet long enough and the screen shows one of the awaited texts, if any. Enter, when
// asked for, follows 150 ms later; a watch that times out types nothing and tells the user.

#include "qv-term/initial_input.h"

#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-config/settings.h"
#include "qv-os/thread.h"

#include <string_view>
#include <thread>

namespace qv::term {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view initial_input_log_target = "qv_term::ready";
// A cancel, an exit or a quiet screen is noticed only at the next poll, so up to about this much
// late.
constexpr std::chrono::milliseconds poll_interval{40};
constexpr std::chrono::milliseconds enter_delay{150};

void store(InitialInputWatch::OutcomeCell& cell, InitialInputOutcome value) {
    std::lock_guard lock(cell.mutex);
    cell.value = value;
}

}  // namespace

// The quiet time is in milliseconds and the timeout in seconds. Both are read through the
// settings' clamps, so the watch does not see the raw values.
InitialInputPlan InitialInputPlan::from_settings(const qv::config::InitialInput& input) {
    InitialInputPlan plan;
    plan.text = input.text;
    plan.when_screen_shows = input.when_screen_shows;
    plan.quiet = std::chrono::milliseconds(input.clamp_quiet_ms());
    plan.timeout = std::chrono::seconds(input.clamp_timeout_secs());
    plan.enter = input.enter;
    return plan;
}

// The flag and the outcome live on the heap and are shared with the thread, which is detached and
// may outlive this object.
InitialInputWatch::InitialInputWatch()
    : cancel_(std::make_shared<std::atomic<bool>>(false)), outcome_(std::make_shared<OutcomeCell>()) {}

InitialInputOutcome InitialInputWatch::outcome() const {
    std::lock_guard lock(outcome_->mutex);
    return outcome_->value;
}

// Any change of generation restarts the quiet period: with quiet at 500 ms and the last change
// seen at 1200 ms, the earliest ready is 1700 ms. Readiness is tested before the timeout, so a
// screen that is ready in the poll where time runs out still counts.
Readiness screen_is_ready(ReadyRule& rule, ReadyRule::Instant now, std::uint64_t generation,
                          const std::function<std::string()>& read_screen) {
    if (generation != rule.last_generation) {
        rule.last_generation = generation;
        rule.last_change = now;
    }
    // The screen is read only once the output is quiet and there are texts to look for, which
    // spares the other polls the copy.
    if (now - rule.last_change >= rule.quiet) {
        if (rule.texts.empty()) return Readiness::ready;
        std::string screen = read_screen();
        // One match is enough, and it is a plain substring search that minds upper and lower case.
        for (const std::string& text : rule.texts) {
            if (screen.find(text) != std::string::npos) return Readiness::ready;
        }
    }
    if (now - rule.started >= rule.timeout) return Readiness::timed_out;
    return Readiness::not_yet;
}

// The outcome is stored before the notice goes out, so a notifier that looks at it already sees
// not_ready. An empty notifier is allowed.
void finish_initial_input_watch(const std::string& label, InitialInputWatch::OutcomeCell& outcome,
                                bool failed, const Notifier& notify) {
    store(outcome, failed ? InitialInputOutcome::not_ready : InitialInputOutcome::typed);
    if (failed && notify) {
        notify("A tab's first input was not typed",
               qv::base::format(
                   "The program in the tab never showed the screen that {} waits for, so nothing was "
                   "typed. Type it in the tab yourself when you are ready.",
                   label),
               0);
    }
}

// Runs on the watch's own thread and takes its arguments by value or as shared handles, as the
// starter may be gone. Every way out stores an outcome. Cancel, a vanished session and an ended
// program are tested before readiness, so none of them leads to typing.
void run_initial_input_watch(std::string label, InitialInputPlan plan,
                             std::shared_ptr<std::atomic<bool>> cancel,
                             std::shared_ptr<InitialInputWatch::OutcomeCell> outcome,
                             WeakTerminalSession weak, Notifier notify) {
    ReadyRule rule;
    rule.texts = plan.when_screen_shows;
    rule.quiet = plan.quiet;
    rule.timeout = plan.timeout;
    // The quiet time counts from the start, so a program that prints nothing can become ready too.
    rule.started = rule.last_change = Clock::now();
    for (;;) {
        if (cancel->load()) return store(*outcome, InitialInputOutcome::abandoned);
        // A strong handle only for this poll: the watch never keeps the session alive.
        auto session = weak.upgrade();
        if (!session) return store(*outcome, InitialInputOutcome::abandoned);
        if (session->exit_status()) return store(*outcome, InitialInputOutcome::program_ended);
        Readiness readiness = screen_is_ready(rule, Clock::now(), session->output_generation(),
                                              [&] { return session->read_screen_text(); });
        if (readiness == Readiness::not_yet) {
            // Released before the sleep; otherwise this thread would hold the session for nearly
            // the whole interval.
            session.reset();
            std::this_thread::sleep_for(poll_interval);
            continue;
        }
        if (readiness == Readiness::timed_out) {
            QV_LOG_WARN(initial_input_log_target,
                        "the program was not ready for its first input within {}s: nothing was sent",
                        std::chrono::duration_cast<std::chrono::seconds>(plan.timeout).count());
            return finish_initial_input_watch(label, *outcome, true, notify);
        }
        session->write_input(plan.text);
        if (!plan.enter) return store(*outcome, InitialInputOutcome::typed);
        // The session is let go during the pause as well, so it has to be fetched and checked
        // again afterwards. If it has gone, ended or been cancelled by then, the text is already
        // typed but Enter is not sent, and the outcome is abandoned.
        session.reset();
        std::this_thread::sleep_for(enter_delay);
        session = weak.upgrade();
        if (!session || session->exit_status() || cancel->load())
            return store(*outcome, InitialInputOutcome::abandoned);
        session->write_input("\r");
        return finish_initial_input_watch(label, *outcome, false, notify);
    }
}

// Returns at once; the thread gets only a weak handle to the session and shares the cancel flag
// and the outcome with the returned watch.
InitialInputWatch start_initial_input_watch(const TerminalSession& session, InitialInputPlan plan,
                                            std::string label, Notifier notify) {
    InitialInputWatch watch;
    auto thread = qv::os::start_thread(
        "qv-initial-input",
        [label = std::move(label), plan = std::move(plan), cancel = watch.cancel_flag(),
         outcome = watch.outcome_cell(), weak = session.downgrade(), notify = std::move(notify)]() mutable {
            run_initial_input_watch(std::move(label), std::move(plan), cancel, outcome, weak,
                                    std::move(notify));
        });
    if (thread) {
        thread->detach();
    } else {
        QV_LOG_WARN(initial_input_log_target, "cannot start the initial-input watch: {}",
                    thread.error().message);
        // With no thread running, nothing else would set the outcome, so it is settled here.
        store(*watch.outcome_cell(), InitialInputOutcome::abandoned);
    }
    return watch;
}

}  // namespace qv::term
