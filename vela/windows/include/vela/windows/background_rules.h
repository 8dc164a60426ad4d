#pragma once
// How a window's background appearance is applied: an accent state for the opaque,
// transparent and blurred ones, a system backdrop type for the backdrops (from Windows 11
// build 22621). Neither resets the other.

#include "vela/window_options.h"

#include <cstdint>
#include <optional>

namespace vela {

inline constexpr std::uint32_t first_backdrop_build = 22621;

struct BackgroundTreatment {
    std::optional<std::uint32_t> accent_state{};
    std::optional<std::uint32_t> backdrop_type{};
    friend bool operator==(const BackgroundTreatment&, const BackgroundTreatment&) = default;
};

BackgroundTreatment background_treatment(WindowBackgroundAppearance appearance);

}  // namespace vela
