#pragma once
// What a shortcut registration reports to the app: a key pressed, or the outcome of one
// registration with a report per binding.

#include "qv-config/enums.h"
#include "qv-config/trigger.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::shell {

// The numbers are the state's index in the status.
enum class ShortcutState : std::uint8_t { registered = 0, off = 1, pending = 2, failed = 3 };

// "registered", "off", "pending" or "failed".
std::string_view shortcut_state_text(ShortcutState state);

struct ShortcutReport {
    config::Trigger trigger;
    std::optional<std::string> detail;
    ShortcutState state = ShortcutState::registered;
    config::Action action = config::Action::dictate;

    friend bool operator==(const ShortcutReport&, const ShortcutReport&) = default;
};

namespace shortcut {

struct Pressed {
    config::Action action = config::Action::dictate;
    friend bool operator==(const Pressed&, const Pressed&) = default;
};

struct Registered {
    std::string backend;                  // "windows" or "skipped"
    std::vector<ShortcutReport> reports;  // in the order of the bindings
    friend bool operator==(const Registered&, const Registered&) = default;
};

}  // namespace shortcut

using ShortcutEvent = std::variant<shortcut::Pressed, shortcut::Registered>;

// Called on the host thread (or at once on the caller's thread when nothing is registered
// with the system); it must only pass the event on.
using ShortcutCallback = std::function<void(ShortcutEvent)>;

}  // namespace qv::shell
