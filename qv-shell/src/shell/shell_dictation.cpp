// The shell's side of a dictation: what each reported state does to the tray, the orb and
// the notifications, the limit notices, and typing a dictated text into a terminal.

#include "qv-base/format.h"
#include "qv-base/log.h"
#include "shell/shell.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace qv::shell {

namespace {

// Turns dictation events into tray phases, notes, notices and orb changes, and keeps the state
// that links one event to the next. A stop at the limit is only remembered when it arrives; the
// notice waits for the Done or Error state that tells how the dictation ended. Notes and the orb
// carry generation numbers, so that a timer started for an older one can be recognised. Typing
// into a terminal goes through a claim, which decides whether this path or the dictation's
// fallback delivers the text.
constexpr std::string_view shell_dictation_log_target = "qv_shell";

namespace phase = dictation::phase;

// The snapshot's debug form for the timing mark; a finished dictation's text is written as
// its length, so the log never holds what the user said.
std::string phase_mark(const dictation::DictationSnapshot& snapshot) {
    const auto* done = std::get_if<phase::Done>(&snapshot);
    if (done == nullptr) return "phase " + dictation::debug_text(snapshot);
    // The text is cleared in a copy before formatting, so the spoken words never enter the log
    // string; the length still comes from the original.
    phase::Done copy = *done;
    copy.text.clear();
    std::string text = dictation::debug_text(copy);
    constexpr std::string_view empty_text = "text: \"\"";
    // A dictated "hello" turns text: "" into text: 5 bytes. If the debug form lacks that pattern,
    // the mark simply keeps the cleared text.
    if (auto at = text.find(empty_text); at != std::string::npos)
        text.replace(at, empty_text.size(), base::format("text: {} bytes", done->text.size()));
    return "phase " + text;
}

std::uint64_t seconds_rounded_up(std::chrono::nanoseconds span) {
    // 2.1 s gives 3 and exactly 9 s gives 9. A span already past, such as -3 s, gives 0 instead of
    // wrapping round in the unsigned cast.
    auto secs = std::chrono::ceil<std::chrono::seconds>(span).count();
    return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

}  // namespace

// Blocks for the whole delay, so it belongs on a thread of its own. It reaches the shell only by
// posting a command, never by touching its state.
void reset_tray_later(const AppSender& app, const ShellEffects& effects) {
    effects.sleep(effects.tray_reset_after);
    (void)post_app_command(app, cmd::TrayState{TrayPhase::Ready});
}

void Shell::show_tray_note(std::string note) {
    if (!tray) return;
    tray->set_tray_note(std::move(note));
    // Each note gets a new number: if note 2 replaces note 1, the reset for 1 finds 2 in
    // clear_tray_note and leaves the newer note standing.
    ++tray_note_generation;
    windows->start_tray_note_reset(tray_note_generation,
                                   [this](std::uint64_t generation) { clear_tray_note(generation); });
}

void Shell::clear_tray_note(std::uint64_t generation) {
    if (tray_note_generation == generation && tray) tray->set_tray_note(std::nullopt);
}

void Shell::handle_dictation_event(dictation::DictationEvent event) {
    auto set_phase = [&](TrayPhase shown) {
        tray_phase = shown;
        if (tray) tray->set_tray_phase(shown);
    };
    if (auto* state = std::get_if<dictation::event::State>(&event)) {
        const dictation::DictationSnapshot& snapshot = state->phase;
        QV_LOG_INFO(base::mark_log_target, "{}", phase_mark(snapshot));
        dictation_state = snapshot;
        // Any new state ends the previous tick and deadline; the Recording branch below starts a
        // fresh tick if there is a tray.
        windows->stop_recording_tick();
        recording_deadline.reset();

        const auto* done = std::get_if<phase::Done>(&snapshot);
        const auto* error = std::get_if<phase::Error>(&snapshot);
        bool limit_notified = false;
        if (std::holds_alternative<phase::Idle>(snapshot)) {
            // Idle drops a pending limit stop, so a later dictation is not reported as cut off by
            // it.
            limit_stop_pending = false;
            set_phase(TrayPhase::Ready);
        } else if (limit_stop_pending && (done || error)) {
            // The flag survives Busy, so StoppedAtLimit, Busy, Done still gives one notice.
            // Clearing it here prevents a second.
            limit_stop_pending = false;
            Notice notice = done ? limit_reached_notice(limit_minutes, done->delivered, std::nullopt)
                                 : limit_reached_notice(limit_minutes, std::nullopt, error->message);
            if (effects.notify) effects.notify(notice, NotificationKind::Info);
            limit_notified = true;
        }

        const config::OrbVisible orb = settings.orb.visible;
        if (done) {
            set_phase(TrayPhase::Ready);
            if (done->delivered == "nothing") show_tray_note("nothing heard");
            if (done->delivered == "copied") show_tray_note("copied");
        } else if (std::holds_alternative<phase::Recording>(snapshot)) {
            set_phase(TrayPhase::Recording);
            if (tray) {
                recording_started = windows->start_recording_tick(
                    [this](std::uint64_t elapsed_secs) { refresh_tray_recording(elapsed_secs); });
            }
        } else if (std::holds_alternative<phase::Busy>(snapshot)) {
            set_phase(TrayPhase::Working);
        } else if (error) {
            set_phase(TrayPhase::Error);
            (void)effects.start_thread(
                "tray-reset", [app = commands, effects = effects] { reset_tray_later(app, effects); });
            // With the orb shown, the error appears there; a limit notice already carries the
            // message. Only when neither applies is this one needed.
            if (!limit_notified && orb == config::OrbVisible::never && effects.notify)
                effects.notify(Notice{"Dictation did not work", error->message}, NotificationKind::Info);
        }

        if (orb == config::OrbVisible::never) return;
        // The number moves on with each state while the orb is enabled, which makes a hide timer
        // started for an earlier state stale.
        ++orb_generation;
        if (std::holds_alternative<phase::Idle>(snapshot)) {
            if (orb == config::OrbVisible::always) {
                windows->show_orb(snapshot);
            } else {
                windows->close_orb();
            }
        } else if (done || error) {
            windows->show_orb(snapshot);
            std::chrono::nanoseconds delay = std::chrono::seconds(8);
            // The preview time is held to 2 to 10 seconds: 0 becomes 2 and 30 becomes 10. Errors
            // keep the 8 seconds.
            if (done)
                delay = std::chrono::seconds(
                    std::clamp<std::uint32_t>(settings.dictation.preview_seconds, 2, 10));
            windows->start_orb_hide_timer(orb_generation, delay);
        } else {
            windows->show_orb(snapshot);
        }
        return;
    }
    if (std::holds_alternative<dictation::event::HistoryChanged>(event)) {
        if (windows->is_open(WindowKind::history)) windows->refresh_history_view();
        return;
    }
    if (auto* warning = std::get_if<dictation::event::LimitWarning>(&event)) {
        auto left = std::chrono::seconds(warning->remaining_secs) +
                    std::chrono::nanoseconds(warning->remaining_nanos);
        // Set before the refresh, so the tray is updated with the deadline already in place. The
        // steady clock keeps it unaffected by changes to the system time.
        recording_deadline = std::chrono::steady_clock::now() + left;
        refresh_tray_recording(seconds_recorded());
        if (effects.notify)
            effects.notify(limit_warning_notice(warning->limit_minutes, seconds_rounded_up(left)),
                           NotificationKind::Warning);
        return;
    }
    if (auto* stopped = std::get_if<dictation::event::StoppedAtLimit>(&event)) {
        limit_stop_pending = true;
        limit_minutes = stopped->limit_minutes;
        return;
    }
    if (auto* progress = std::get_if<dictation::event::Progress>(&event)) {
        if (tray) tray->set_tray_progress(progress->percent);
    }
}

// The order matters: take the claim, type, give the claim back on failure, and only then reply.
void Shell::type_into_terminal(cmd::TypeIntoTerminal command) {
    // The dictation's fallback gave up waiting and delivered the text itself: typing it
    // now would put it in twice (and press Enter on a line the user was told was copied).
    if (!command.claim.take()) {
        QV_LOG_INFO(shell_dictation_log_target,
                    "dictated text not typed: it was delivered another way meanwhile");
        return;
    }
    TypeResult typed = windows->type_into_terminal(command.text, command.enter);
    // Nothing reached a terminal: the dictation's own fallback may still deliver the text,
    // so it must find the claim free when it reads this answer.
    if (!typed) command.claim.give_back();
    (void)command.reply.send(std::move(typed));
}

}  // namespace qv::shell
