#pragma once
// Hash combining for the framework's key records.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace vela::detail {

inline void hash_mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// Floats that compare equal hash equally (0 and -0 alike).
inline std::size_t hash_float(float value) {
    return value == 0 ? 0 : std::hash<std::uint32_t>{}(std::bit_cast<std::uint32_t>(value));
}

inline std::size_t hash_text(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

}  // namespace vela::detail
