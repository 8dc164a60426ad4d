#pragma once
// System notifications: what the framework shows, and what the user's click answers.

#include <optional>
#include <string>
#include <vector>

namespace vela {

struct NotificationAction {
    std::string id{};
    std::string label{};
    friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

struct Notification {
    // The caller's identifier: showing another notification with it replaces this one.
    std::string id{};
    std::string title{};
    std::string body{};
    // Buttons, in order.
    std::vector<NotificationAction> actions{};
    friend bool operator==(const Notification&, const Notification&) = default;
};

struct NotificationActivation {
    std::string notification_id{};
    // The button clicked; none when the notification itself was.
    std::optional<std::string> action_id{};
    friend bool operator==(const NotificationActivation&, const NotificationActivation&) = default;
};

}  // namespace vela
