// The overlay on the window side: summoning, hiding and toggling it, its build, the answer
// to the requests that wait for it, and the window, orb and agent arms of the handler.

#include "qv-base/log.h"
#include "windows/window_side.h"

#include <algorithm>
#include <variant>

namespace qv::shell {

namespace {
// Takes the overlay through its cycle: a summon starts an opening or raises the window that is
// there, the build sizes and opens it, and a paint, a timeout or a failure answers the replies
// that waited. overlay_opening_ covers the time from the request to the build, and overlay_ the
// time a window is held. overlay_request_started_ is the zero point of the timings. The handlers
// below turn commands into these calls, and generation numbers let them drop timers and releases
// that have been overtaken.
constexpr std::string_view window_side_overlay_log_target = "qv_shell";

proto::Response shown(base::json::Object members) {
    return proto::Response{true, std::nullopt, base::json::Value(std::move(members))};
}

// A time that was not measured stays in the answer as null, so its key is present either way.
base::json::Value number_or_null(std::optional<double> value) {
    return value ? base::json::Value(*value) : base::json::Value(nullptr);
}

}  // namespace

// With a window open the reply is sent at once; otherwise it is parked until
// finish_overlay_request or fail_overlay_requests empties the list.
void WindowSide::summon_overlay(std::optional<ReplyTo<proto::Response>> reply) {
    auto now = host_->now();
    log_mark("overlay.request", std::nullopt);
    if (!overlay_) {
        if (reply) pending_overlay_replies_.push_back(std::move(*reply));
        if (overlay_opening_) return;  // the reply waits for the opening under way
        overlay_opening_ = true;
        // A ReleaseDisplay that carries the earlier number no longer matches, so it cannot drop
        // the display during this opening.
        ++release_generation_;
        overlay_request_started_ = now;
        return open_window(WindowKind::overlay, std::nullopt);
    }
    raise_open_overlay();
    if (reply) (void)reply->send(shown({{"overlay", "shown"}, {"already_open", true}}));
}

void WindowSide::hide_overlay() {
    // The slot is emptied before the window goes, so the close report that follows finds no
    // overlay and returns early.
    if (auto held = std::exchange(overlay_, std::nullopt)) {
        (void)host_->remove_window(held->window.handle);
        log_mark("overlay.hidden", std::nullopt);
    }
    schedule_display_release();
}

// While an opening is under way overlay_ is still empty, so a toggle then joins the waiting
// requests and does not cancel the opening.
void WindowSide::toggle_overlay(std::optional<ReplyTo<proto::Response>> reply) {
    if (!overlay_) return summon_overlay(std::move(reply));
    hide_overlay();
    if (reply) (void)reply->send(shown({{"overlay", "hidden"}}));
}

void WindowSide::build_overlay_window(std::optional<std::string> display_error) {
    // Cleared before any failure path, so the next summon can start a new opening after an error.
    overlay_opening_ = false;
    if (display_error) {
        std::string message = "cannot connect to a display: " + *display_error;
        QV_LOG_ERROR(window_side_overlay_log_target, "{}", message);
        fail_overlay_requests(message);
        return schedule_display_release();
    }
    log_mark("overlay.display", overlay_request_started_);
    // A changed theme takes effect at each opening.
    bool first = !ui_ready_;
    // ui_ready_ was read above, before this call, so the theme is applied again only when the
    // opening found the UI already prepared.
    ensure_ui_ready();
    if (!first) host_->apply_theme(shell_.settings.appearance.theme);
    // Asked after the theme was applied, so the hub's palette matches this opening.
    ensure_hub().apply_palette(host_->theme_is_dark());
    log_mark("overlay.hub", overlay_request_started_);

    const config::Overlay& section = shell_.settings.overlay;
    std::optional<DisplayBounds> display = host_->primary_display();
    DisplayBounds area = display.value_or(DisplayBounds{0, 0, 1600, 900});
    WindowRequest request;
    request.kind = WindowKind::overlay;
    // A display 1920 wide at 60 percent gives 1152; at 20 percent the 384 is raised to 480.
    request.width = std::max(480.0, area.width * static_cast<double>(section.width_percent) / 100.0);
    request.height = std::max(300.0, area.height * static_cast<double>(section.height_percent) / 100.0);
    request.display = display;
    request.terminals = terminals_;
    request.desk = shell_.agent_desk;
    request.esc_hides = section.esc_hides;
    request.log_file = config::log_path(shell_.dirs);
    start_kelda_health_check(shell_.agent_desk, shell_.commands, shell_.effects);
    auto opened = host_->open_window(request);
    if (!opened) {
        std::string message = "cannot open the overlay window: " + opened.error().message;
        QV_LOG_ERROR(window_side_overlay_log_target, "{}", message);
        fail_overlay_requests(message);
        return schedule_display_release();
    }
    log_mark("overlay.opened", overlay_request_started_);
    prepare_opened_overlay(*opened, !display);
    // Cleared first, so an opening without a start time does not report the time of an earlier
    // one.
    overlay_open_ms_.reset();
    if (overlay_request_started_) overlay_open_ms_ = ms_since(*overlay_request_started_);
    overlay_ = OverlaySlot{WindowSlot{opened->handle, opened->identity}, opened->native};
    // AgentsChanged leaves the flag set while an opening is under way, as there is no window to
    // hide yet; this check catches up. The slot must be filled by now, or hide_overlay would find
    // nothing to remove.
    if (overlay_auto_opened_ && !host_->agent_questions().any_waiting) {
        // The question was answered while the window opened.
        overlay_auto_opened_ = false;
        hide_overlay();
    }
    if (!display_connected_) finish_overlay_request(false);  // headless: no paint comes
    // Without this timer a window that never reports a paint would leave its callers waiting.
    post_later(paint_timeout, cmd::OverlayPaintTimeout{release_generation_});
}

// The fit is needed only without a primary display, when the size came from the 1600 by 900
// fallback.
void WindowSide::prepare_opened_overlay(const OpenedWindow& opened, bool without_primary) {
    const config::Overlay& section = shell_.settings.overlay;
    // "window not found" at any step: the close report clears the slot.
    if (without_primary)
        (void)host_->fit_to_own_display(opened.handle, section.width_percent, section.height_percent);
    if (opened.native) host_->start_overlay_to_front(*opened.native, section.always_on_top);
    (void)host_->activate_window(opened.handle);
}

// overlay_ must hold a window here; summon_overlay checks it before the call.
void WindowSide::raise_open_overlay() {
    (void)host_->activate_window(overlay_->window.handle);
    if (overlay_->native) (void)host_->bring_to_front(*overlay_->native);  // a refusal changes nothing
}

void WindowSide::log_overlay_flags(std::uint64_t native) {
    auto flags = host_->native_window_flags(native);
    if (!flags) {
        QV_LOG_WARN(window_side_overlay_log_target, "cannot read _NET_WM_STATE: {}", flags.error().message);
        return;
    }
    std::string names;
    // The separator goes before each name but the first: flags A and B are logged as ["A", "B"].
    for (const auto& flag : *flags)
        names += (names.empty() ? "\"" : ", \"") + flag + "\"";
    QV_LOG_INFO(window_side_overlay_log_target, "overlay _NET_WM_STATE: [{}]", names);
}

void WindowSide::finish_overlay_request(bool painted) {
    proto::Response answer = shown({{"overlay", "shown"},
                                    {"painted", painted},
                                    {"open_ms", number_or_null(overlay_open_ms_)},
                                    {"first_paint_ms", number_or_null(overlay_first_paint_ms_)}});
    // The list is detached before sending, so no reply is answered twice.
    for (auto& reply : std::exchange(pending_overlay_replies_, {}))
        (void)reply.send(answer);
    // After an unpainted answer the start time stays, so a paint that comes late is still
    // measured.
    if (painted) overlay_request_started_.reset();
}

void WindowSide::fail_overlay_requests(const std::string& error) {
    for (auto& reply : std::exchange(pending_overlay_replies_, {}))
        (void)reply.send(proto::Response{false, error, {}});
    overlay_request_started_.reset();
}

void WindowSide::handle(cmd::AgentsChanged) {
    host_->agents_changed();
    AgentQuestions questions = host_->agent_questions();
    // Each new question opens the overlay once: with 4 remembered and 6 waiting, 6 is stored and
    // the overlay summoned. Further changes at 6 do not bring it back after the user has hidden
    // it.
    if (questions.highest_waiting_id && *questions.highest_waiting_id > last_question_id_) {
        last_question_id_ = *questions.highest_waiting_id;
        if (!overlay_ && !shell_.headless) {
            overlay_auto_opened_ = true;
            summon_overlay(std::nullopt);
        }
    }
    // Only an overlay opened for a question is hidden again. During an opening the flag stays set
    // for build_overlay_window to act on.
    if (overlay_auto_opened_ && !questions.any_waiting) {
        if (overlay_) {
            overlay_auto_opened_ = false;
            hide_overlay();
        } else if (!overlay_opening_) {
            overlay_auto_opened_ = false;
        }
    }
}

void WindowSide::handle_window_command(WindowCommand command) {
    std::visit([this](auto&& arm) { handle(std::move(arm)); }, std::move(command));
}

void WindowSide::handle(cmd::HideOverlay) {
    hide_overlay();
}

void WindowSide::handle(cmd::OpenSettings) {
    show_window(WindowKind::settings);
}

void WindowSide::handle(cmd::OpenSettingsPage command) {
    // Stored before the window is shown, so the page is already in place for it.
    pending_settings_page_ = std::move(command.page);
    show_window(WindowKind::settings);
}

void WindowSide::handle(cmd::RefreshSettingsView) {
    if (settings_) (void)host_->refresh_speech_status(settings_->handle);
}

void WindowSide::handle(cmd::OpenHistory) {
    show_window(WindowKind::history);
}

void WindowSide::handle(cmd::OpenConnectors) {
    show_window(WindowKind::connectors);
}

void WindowSide::handle(cmd::ReleaseDisplay command) {
    if (command.generation == release_generation_) release_display();
}

void WindowSide::handle(cmd::OverlayPaintTimeout command) {
    if (command.generation == release_generation_ || overlay_request_started_)
        finish_overlay_request(false);
}

// Only the first paint of a request is measured, because finish_overlay_request(true) clears the
// start time.
void WindowSide::handle(cmd::OverlayPainted) {
    if (overlay_request_started_) {
        overlay_first_paint_ms_ = ms_since(*overlay_request_started_);
        log_mark("overlay.first_paint", overlay_request_started_);
        if (overlay_ && overlay_->native) log_overlay_flags(*overlay_->native);
    }
    finish_overlay_request(true);
}

void WindowSide::handle(cmd::OrbHideTimer command) {
    if (command.generation != shell_.orb_generation) return;
    // An orb set to be always visible goes back to its idle look instead of closing.
    if (shell_.settings.orb.visible == config::OrbVisible::always)
        show_orb(dictation::phase::Idle{});
    else
        close_orb();
}

void WindowSide::handle(cmd::ShowOrb command) {
    // Mode 1 shows the orb, mode 2 toggles it, and any other value closes it.
    if (command.mode == 1 || (command.mode == 2 && !orb_))
        show_orb(shell_.dictation_state);
    else
        close_orb();
}

void WindowSide::handle(cmd::WindowClosed command) {
    if (command.kind == WindowKind::overlay) {
        // The identity must match too, so a late report of an older overlay does not clear the
        // slot of a newer one.
        if (!overlay_ || overlay_->window.identity != command.window) return;
        overlay_.reset();
    } else {
        auto& slot = slot_of(command.kind);
        if (!slot || slot->identity != command.window) return;  // a late report of an older window
        slot.reset();
        if (command.kind == WindowKind::orb) shell_.orb_shown->store(false);
    }
    schedule_display_release();
}


}  // namespace qv::shell
