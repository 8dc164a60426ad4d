#pragma once
// What the tray shows: the dictation phase with its details, and the texts the host
// thread puts into the notification area and the menu.

#include <cstdint>
#include <optional>
#include <string>

namespace qv::shell {

// The numbers are the phase's index where a command carries it.
enum class TrayPhase : std::uint8_t { Ready = 0, Recording = 1, Working = 2, Error = 3 };

struct TrayState {
    TrayPhase phase = TrayPhase::Ready;
    std::optional<std::string> note;              // a short word after "Ready"
    std::optional<std::uint32_t> progress;        // whole percent, shown while Working
    std::uint64_t elapsed_secs = 0;               // recording time so far
    std::optional<std::uint64_t> countdown_secs;  // time left before the recording limit

    friend bool operator==(const TrayState&, const TrayState&) = default;
};

struct TrayTexts {
    std::string tooltip;
    std::string menu_line;  // the first menu item
    bool menu_enabled = true;
    TrayPhase phase = TrayPhase::Ready;  // picks the picture

    friend bool operator==(const TrayTexts&, const TrayTexts&) = default;
};

}  // namespace qv::shell
