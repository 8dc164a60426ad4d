#pragma once
// Balloon notifications of the tray icon, from any thread, and the texts of the notices
// the app shows: the recording limit reached or near, and a speech set-up to fix.

#include "common/app_command.h"
#include "desktop/notification.h"
#include "desktop/win_host.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::shell {

// Shows a balloon through the host thread, or logs why not; never fails, never waits.
// A click action that is not run is destroyed unrun.
void notify(HostOnce& host, std::string_view title, std::string_view body, NotificationKind kind,
            std::function<void()> on_click = {});
// Through the program's host (on Linux there is none: the notice is only logged).
void notify(std::string_view title, std::string_view body, NotificationKind kind,
            std::function<void()> on_click = {});
void notify_text(std::string_view title, std::string_view body, NotificationKind kind);
// An Info balloon "{text} Click here: {link}." whose click opens the settings page
// "speech".
void notify_with_click(std::string_view title, std::string_view text, std::string_view link_text,
                       AppSender app);
void notify_with_click(HostOnce& host, std::string_view title, std::string_view text,
                       std::string_view link_text, AppSender app);

struct Notice {
    std::string title;
    std::string body;
    friend bool operator==(const Notice&, const Notice&) = default;
};

// After a recording stopped at its limit: how the transcript went (delivered is the
// outcome's word, such as "pasted"), or the error, which wins.
Notice limit_reached_notice(std::uint32_t limit_minutes, std::optional<std::string_view> delivered,
                            std::optional<std::string_view> error);
Notice limit_warning_notice(std::uint32_t limit_minutes, std::uint64_t secs_left);
// From the speech status's headline, hint and the fix's command, if any.
Notice speech_fix_notice(std::string_view headline, std::string_view hint,
                         std::optional<std::string_view> fix_command);

}  // namespace qv::shell
