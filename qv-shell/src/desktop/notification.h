#pragma once
// A balloon notification of the tray icon, with an optional one-shot click action.

#include <cstdint>
#include <functional>
#include <string>

namespace qv::shell {

// The balloon's icon flag is the kind plus 1.
enum class NotificationKind : std::uint8_t { Info = 0, Warning = 1, Error = 2 };

struct Notification {
    std::string title;
    std::string body;
    // Run at most once, on the host thread, when the user clicks the balloon; it must
    // only post a command.
    std::function<void()> on_click;
    NotificationKind kind = NotificationKind::Info;
};

}  // namespace qv::shell
