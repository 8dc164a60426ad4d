#pragma once
// One monitor as the framework sees it (Windows only).

#include "vela/backend/display.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

namespace vela {

struct WindowsDisplay final : PlatformDisplay {
    Bounds<float> logical{};
    Bounds<float> visible{};
    // left, top, width, height
    Bounds<std::int32_t> physical{};
    Uuid identifier{};
    HMONITOR handle = nullptr;
    std::uint64_t display_id = 0;
    float scale_factor = 1;

    std::string debug_text() const override;
    DisplayId id() const override { return {display_id}; }
    Result<Uuid> uuid() const override { return identifier; }
    Bounds<float> bounds() const override { return logical; }
    std::optional<std::chrono::nanoseconds> refresh_interval() const override;
    Bounds<float> visible_bounds() const override { return visible; }
    Bounds<float> default_window_bounds() const override;
};

inline constexpr std::string_view display_log_target = "vela_windows::display";

// None (logged) when the monitor cannot be described.
std::optional<WindowsDisplay> display_from_handle(HMONITOR monitor);
std::optional<WindowsDisplay> primary_monitor();
std::vector<std::shared_ptr<WindowsDisplay>> enumerate_displays();

}  // namespace vela
