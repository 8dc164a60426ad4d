// The tray handle: its state kept under a lock and, after each change, the derived
// tooltip and menu line sent to the host thread. Removing the tray waits a bounded time
// for the host's acknowledgement. Also the time texts of the countdown.

#include "desktop/tray.h"

#include "qv-base/format.h"
#include "qv-base/log.h"

#include <mutex>
#include <utility>

namespace qv::shell {

namespace {
// Keeps what the tray should show and turns it into texts for the host thread. launch_tray calls
// create_tray, which starts the host and posts the first texts. After that each setter goes
// through Tray::change, which edits the shared state under its mutex, derives the texts with
// tray_text and posts them. Copies of a Tray share that state. Because set_tray_phase clears the
// details, a note, progress or countdown must be set after the phase it belongs to.
constexpr std::string_view tray_log_target = "qv_shell::tray";
}  // namespace

// The mutex guards only state; host and remove_wait are set by the constructor and read without
// it.
struct Tray::Shared {
    Shared(WinHost h, std::chrono::nanoseconds wait) : host(std::move(h)), remove_wait(wait) {}
    WinHost host;
    std::chrono::nanoseconds remove_wait;
    mutable std::mutex mutex;
    TrayState state;
};

Tray::Tray(WinHost host, std::chrono::nanoseconds remove_wait)
    : shared_(std::make_shared<Shared>(std::move(host), remove_wait)) {}

// The texts are derived under the same lock as the edit, so they match one consistent state, and
// are posted after it is released. The edit must not call back into the Tray, as the mutex is not
// recursive.
template <class F>
void Tray::change(F&& edit) {
    TrayTexts texts;
    {
        std::lock_guard lock(shared_->mutex);
        edit(shared_->state);
        texts = tray_text(shared_->state);
    }
    (void)shared_->host.post(host_cmd::UpdateTray{std::move(texts)});
}

void Tray::set_tray_phase(TrayPhase phase) {
    change([phase](TrayState& s) {
        s.phase = phase;
        s.note.reset();
        s.progress.reset();
        s.countdown_secs.reset();
        s.elapsed_secs = 0;
    });
}

void Tray::set_tray_note(std::optional<std::string> note) {
    change([&note](TrayState& s) { s.note = std::move(note); });
}

void Tray::set_tray_progress(std::optional<std::uint32_t> percent) {
    change([percent](TrayState& s) { s.progress = percent; });
}

void Tray::set_tray_countdown(std::uint64_t elapsed_secs, std::optional<std::uint64_t> left_secs) {
    change([&](TrayState& s) {
        s.elapsed_secs = elapsed_secs;
        s.countdown_secs = left_secs;
    });
}

const WinHost& Tray::host() const {
    return shared_->host;
}

// Returns a copy, so the caller can read it without the lock.
TrayState Tray::state() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->state;
}

base::Result<Tray> create_tray(HostOnce& host_once, AppSender app, std::chrono::nanoseconds remove_wait) {
    const WinHost& host = host_once.start_host_thread(std::move(app));
    // A window handle of 0 means the host has no window to carry the icon, so no Tray is made.
    if (host.window() == 0) return base::fail("the Windows host window could not be created");
    Tray tray(host, remove_wait);
    (void)host.post(host_cmd::UpdateTray{tray_text(tray.state())});
    return tray;
}

void remove_tray(const Tray& tray) {
    // Room for one acknowledgement is enough, since one command is sent. If the post fails, nobody
    // would answer, and the function returns without waiting.
    auto [ack, done] = base::bounded_channel<std::monostate>(1);
    if (!tray.shared_->host.post(host_cmd::RemoveTray{std::move(ack)})) return;
    (void)done.recv_timeout(tray.shared_->remove_wait);
}

TrayLaunch launch_tray(AppSender app, bool off, const std::function<base::Result<Tray>(AppSender)>& create) {
    // Tested before create is called, so a switched-off tray does not start the host thread
    // through it.
    if (off) {
        QV_LOG_INFO(tray_log_target, "tray off: QV_NO_TRAY=1");
        return {std::nullopt, "off"};
    }
    auto tray = create(std::move(app));
    if (!tray) {
        QV_LOG_WARN(tray_log_target, "tray not started: {}", tray.error().message);
        return {std::nullopt, "failed"};
    }
    return {std::move(*tray), "running"};
}

TrayLaunch launch_tray(AppSender app, bool off) {
    return launch_tray(std::move(app), off, [](AppSender a) { return create_tray(std::move(a)); });
}

std::string tray_time_text(std::uint64_t secs) {
    // 425 seconds give "7:05" and 3599 give "59:59"; from 3600 on the hours form starts with
    // "1:00:00".
    if (secs < 3600) return base::format("{}:{:02}", secs / 60, secs % 60);
    return base::format("{}:{:02}:{:02}", secs / 3600, secs / 60 % 60, secs % 60);
}

// Details count only in their own phase: the note in Ready, the times in Recording, the progress
// in Working. With 65 seconds elapsed and 55 left, the tooltip ends in "Recording stops in 0:55"
// and the menu line reads "Stop dictation (1:05, stops in 0:55)".
TrayTexts tray_text(const TrayState& state) {
    std::string name;
    std::string extra;
    switch (state.phase) {
        case TrayPhase::Ready:
            name = "Ready";
            extra = state.note.value_or("");
            break;
        case TrayPhase::Recording:
            name = "Recording";
            extra = state.countdown_secs ? "stops in " + tray_time_text(*state.countdown_secs)
                                         : tray_time_text(state.elapsed_secs);
            break;
        case TrayPhase::Working:
            name = "Working";
            extra = state.progress ? base::format("\u2026 {}%", *state.progress) : "\u2026";
            break;
        case TrayPhase::Error:
            name = "Something went wrong; open Settings";
            break;
    }
    TrayTexts texts;
    texts.tooltip = extra.empty() ? "Tolvane - " + name : base::format("Tolvane - {} {}", name, extra);
    if (state.phase == TrayPhase::Recording) {
        texts.menu_line =
            state.countdown_secs
                ? base::format("Stop dictation ({}, stops in {})", tray_time_text(state.elapsed_secs),
                               tray_time_text(*state.countdown_secs))
                : base::format("Stop dictation ({})", tray_time_text(state.elapsed_secs));
        texts.menu_enabled = true;
    } else {
        texts.menu_line = "Start dictation";
        // Only Working disables the line; after an error dictation can be started again.
        texts.menu_enabled = state.phase != TrayPhase::Working;
    }
    // update_tray_icon compares this phase with the drawn one to decide whether a new picture is
    // needed.
    texts.phase = state.phase;
    return texts;
}

}  // namespace qv::shell
