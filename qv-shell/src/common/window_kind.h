#pragma once
// The app's top-level windows: one of each kind at most. The numbers are the kind's index
// where a command carries it.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::shell {

enum class WindowKind : std::uint8_t { overlay = 0, settings = 1, history = 2, connectors = 3, orb = 4 };
inline constexpr std::size_t window_kind_count = 5;

// "overlay", "settings", "history", "connectors" or "orb".
constexpr std::string_view window_kind_name(WindowKind kind) {
    switch (kind) {
        case WindowKind::overlay:
            return "overlay";
        case WindowKind::settings:
            return "settings";
        case WindowKind::history:
            return "history";
        case WindowKind::connectors:
            return "connectors";
        case WindowKind::orb:
            break;
    }
    return "orb";
}

// Which window of the framework a view belonged to: its slot and the slot's use count,
// so that a late report about a closed window is not taken for a newer one.
struct WindowIdentity {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;
    friend bool operator==(const WindowIdentity&, const WindowIdentity&) = default;
};

}  // namespace qv::shell
