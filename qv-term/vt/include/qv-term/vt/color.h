#pragma once
// Colours as a terminal cell names them: a named colour, an index into the 256-colour
// table, or a direct RGB value, packed into four bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qv::term {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Numbers of the named colours; 0 to 15 are the ANSI colours.
namespace named {
inline constexpr std::uint16_t foreground = 256;
inline constexpr std::uint16_t background = 257;
inline constexpr std::uint16_t cursor = 258;
inline constexpr std::uint16_t dim_black = 259;  // ... up to dim white, 266
inline constexpr std::uint16_t bright_foreground = 267;
inline constexpr std::uint16_t dim_foreground = 268;
}  // namespace named

// Entries of the table a program may override: 0 to 255 the indexed colours, then the
// named colours from 256 on, numbered as above.
inline constexpr std::size_t color_table_size = 269;
using ColorOverrides = std::array<std::optional<Rgb>, color_table_size>;

class Color {
  public:
    enum class Kind : std::uint8_t { named, indexed, rgb };

    constexpr Color() : Color(Kind::named, named::foreground) {}

    static constexpr Color from_named(std::uint16_t n) { return Color(Kind::named, n); }
    static constexpr Color from_index(std::uint8_t i) { return Color(Kind::indexed, i); }
    static constexpr Color from_rgb(Rgb c) {
        return Color(Kind::rgb, std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b);
    }

    constexpr Kind kind() const { return static_cast<Kind>(bits_ >> 24); }
    constexpr std::uint16_t named_number() const { return static_cast<std::uint16_t>(bits_ & 0xFFFF); }
    constexpr std::uint8_t index() const { return static_cast<std::uint8_t>(bits_ & 0xFF); }
    constexpr Rgb rgb() const {
        return Rgb{static_cast<std::uint8_t>(bits_ >> 16), static_cast<std::uint8_t>(bits_ >> 8),
                   static_cast<std::uint8_t>(bits_)};
    }
    // The packed form, for hashing and fast comparison.
    constexpr std::uint32_t bits() const { return bits_; }

    friend constexpr bool operator==(Color, Color) = default;

  private:
    constexpr Color(Kind kind, std::uint32_t payload) : bits_(std::uint32_t(kind) << 24 | payload) {}
    std::uint32_t bits_;
};

inline constexpr Color default_foreground = Color::from_named(named::foreground);
inline constexpr Color default_background = Color::from_named(named::background);

}  // namespace qv::term
