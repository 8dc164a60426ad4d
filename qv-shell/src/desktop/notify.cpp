// Notifications posted to the host thread as balloons of the tray icon (only logged when
// there is no tray or no icon; only the latest balloon's click runs), and the wording of
// the recording-limit and speech set-up notices.

#include "desktop/notify.h"

#include "desktop/host_core.h"
#include "desktop/tray.h"
#include "desktop/utf16_cut.h"
#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-dictation/recording_limit.h"

#include <utility>

namespace qv::shell {

namespace {
// Carries a notification to the host thread in two halves: the posting side packs it into a queued
// command, and the balloon handler later turns that command into a change of the tray icon, under
// a lease on the host state. The click action travels with the command and is then kept in the
// host state. The notice functions only compose a title and a body and leave showing them to the
// caller.
constexpr std::string_view notify_log_target = "qv_shell::notify";
}  // namespace

// The command outlives this call, so the viewed texts are copied into strings before it is queued.
void notify(HostOnce& host_once, std::string_view title, std::string_view body, NotificationKind kind,
            std::function<void()> on_click) {
    const WinHost* host = host_once.existing();
    if (host == nullptr) {
        QV_LOG_INFO(notify_log_target, "no notification shown (no tray): {}: {}", title, body);
        return;
    }
    (void)host->post(
        host_cmd::Notify{Notification{std::string(title), std::string(body), std::move(on_click), kind}});
}

void notify(std::string_view title, std::string_view body, NotificationKind kind,
            std::function<void()> on_click) {
    notify(process_host(), title, body, kind, std::move(on_click));
}

void notify_text(std::string_view title, std::string_view body, NotificationKind kind) {
    notify(title, body, kind);
}

void notify_with_click(HostOnce& host, std::string_view title, std::string_view text,
                       std::string_view link_text, AppSender app) {
    // The link text is wording only; the click opens the page "speech" whatever it says. The
    // action owns its sender because it runs later, and it does no more than post a command.
    notify(host, title, base::format("{} Click here: {}.", text, link_text), NotificationKind::Info,
           [app = std::move(app)] { post_app_command(app, cmd::OpenSettingsPage{"speech"}); });
}

void notify_with_click(std::string_view title, std::string_view text, std::string_view link_text,
                       AppSender app) {
    notify_with_click(process_host(), title, text, link_text, std::move(app));
}

Notice limit_reached_notice(std::uint32_t limit_minutes, std::optional<std::string_view> delivered,
                            std::optional<std::string_view> error) {
    Notice notice;
    notice.title =
        base::format("Dictation stopped at the {} limit", dictation::format_recording_limit(limit_minutes));
    // The error is tested first, so a delivery word given along with it is ignored.
    if (error) {
        std::string_view cause = *error;
        // The sentence below adds its own full stop: "Timed out..." is cut to "Timed out" and
        // doesn't end in four dots.
        while (cause.ends_with('.'))
            cause.remove_suffix(1);
        notice.body = base::format("It could not be finished: {}. The audio is in History.", cause);
    } else if (!delivered) {
        notice.body = "Everything recorded was transcribed; it is in History.";
    } else if (*delivered == "pasted") {
        notice.body = "Everything recorded was transcribed; the text is pasted.";
    } else if (*delivered == "copied") {
        notice.body =
            "Everything recorded was transcribed; the text is copied (it could not be pasted): paste it "
            "with Ctrl+V.";
    } else if (*delivered == "nothing") {
        notice.body = "Nothing was heard in the recording.";
    } else if (*delivered == "terminal") {
        notice.body = "Everything recorded was transcribed; the text went into the terminal.";
    } else {
        // An outcome word not listed above is shown as it is, in brackets.
        notice.body = base::format("Everything recorded was transcribed ({}); it is in History.", *delivered);
    }
    return notice;
}

Notice limit_warning_notice(std::uint32_t limit_minutes, std::uint64_t secs_left) {
    return Notice{
        base::format("Dictation stops in {}", tray_time_text(secs_left)),
        base::format("This recording reaches its {} limit. Stop it yourself to have it transcribed now; "
                     "otherwise it stops there and is transcribed and delivered like any other.",
                     dictation::format_recording_limit(limit_minutes))};
}

Notice speech_fix_notice(std::string_view headline, std::string_view hint,
                         std::optional<std::string_view> fix_command) {
    Notice notice{std::string(headline), std::string(hint)};
    // The hint is not altered, so it should end its own sentence: "No model found." is followed by
    // " To fix it, run `...` and restart."
    if (fix_command) notice.body += base::format(" To fix it, run `{}` and restart.", *fix_command);
    return notice;
}

namespace detail {

void show_balloon(HostCore& core, Notification notification) {
    // If a handler further up the stack holds the state, the lease is empty and the notification
    // is dropped.
    StateLease state(core);
    if (!state) return;
    // Returning here leaves the stored click action of an earlier balloon in place.
    if (!state->icon_added) {
        QV_LOG_INFO(winhost_log_target, "notification (no tray icon): {}: {}", notification.title,
                    notification.body);
        return;
    }
    NotifyIconData data;
    data.window = core.window;
    // With only this flag set, the modify call leaves the icon, tip and callback message as they
    // are.
    data.flags = nif::info;
    // The cuts leave room for the terminating zero in the 64 and 256 unit fields of the Win32
    // structure.
    data.info_title = utf16_cut(notification.title, info_title_units);
    data.info = utf16_cut(notification.body, info_units);
    // Info, Warning and Error become 1, 2 and 3, the values of NIIF_INFO, NIIF_WARNING and
    // NIIF_ERROR.
    data.info_flags = static_cast<std::uint32_t>(notification.kind) + 1;
    // The earlier balloon's action goes unrun: only the latest balloon can be clicked.
    state->balloon_callback = std::move(notification.on_click);
    (void)core.platform.notify_icon(NotifyIconOp::modify, data);
}

}  // namespace detail

}  // namespace qv::shell
