#pragma once
// The style of an element: a flexbox subset for layout, and what it paints. Lengths are
// logical pixels, rem (the window's base font size, 16 px unless the window says
// otherwise) or a fraction of the parent's inner size.

#include "vela/color.h"
#include "vela/cursor.h"
#include "vela/geometry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vela {

struct Length {
    enum class Unit : std::uint8_t { automatic, px, rems, fraction };
    Unit unit = Unit::automatic;
    float value = 0;

    bool is_auto() const { return unit == Unit::automatic; }
    friend bool operator==(const Length&, const Length&) = default;
};

constexpr Length px(float value) {
    return Length{Length::Unit::px, value};
}
constexpr Length rems(float value) {
    return Length{Length::Unit::rems, value};
}
// A share of the parent's inner size: relative(1) is all of it.
constexpr Length relative(float fraction) {
    return Length{Length::Unit::fraction, fraction};
}
constexpr Length percent(float value) {
    return relative(value / 100);
}
constexpr Length auto_length() {
    return Length{};
}

// How a box places its children. A block stacks them top to bottom at its full width;
// flex lays them out along its direction with grow, shrink, wrap and alignment; a box
// that is not displayed takes no room and paints nothing.
enum class Display : std::uint8_t { block, flex, none };
enum class FlexDirection : std::uint8_t { row, column };
enum class FlexWrap : std::uint8_t { no_wrap, wrap };
enum class AlignItems : std::uint8_t { stretch, start, end, center };
enum class JustifyContent : std::uint8_t { start, end, center, space_between, space_around };
// Absolutely positioned boxes are placed by their insets inside their parent's padding
// box and take no room among their siblings.
enum class Position : std::uint8_t { relative, absolute };
enum class Overflow : std::uint8_t { visible, hidden, scroll };
enum class WhiteSpace : std::uint8_t { normal, nowrap };

inline constexpr float font_weight_normal = 400;
inline constexpr float font_weight_semibold = 600;
inline constexpr float font_weight_bold = 700;

namespace detail {
// The one copy of a font family's name, kept for the process's life: styles hold it and
// compare it by pointer.
const std::string* font_family_named(std::string_view name);
}  // namespace detail

// The text properties a box passes on to the text inside it; unset ones are inherited.
struct TextStyleRefinement {
    std::optional<Hsla> color{};
    // px or rem.
    std::optional<Length> font_size{};
    // px or rem, or relative(f): f times the font size.
    std::optional<Length> line_height{};
    std::optional<float> font_weight{};
    // At most this many lines; the last one shown ends with "…" when text was cut.
    std::optional<std::uint32_t> line_clamp{};
    std::optional<bool> italic{};
    std::optional<WhiteSpace> white_space{};
    // The family's one copy (detail::font_family_named); null when unset.
    const std::string* font_family = nullptr;
};

// What the layout reads of a box's style (its border widths are painted too). Small
// fields first, then the lengths: no room is lost to alignment.
struct LayoutStyle {
    Display display = Display::block;
    FlexDirection direction = FlexDirection::row;
    FlexWrap wrap = FlexWrap::no_wrap;
    AlignItems align_items = AlignItems::stretch;
    std::optional<AlignItems> align_self{};
    JustifyContent justify_content = JustifyContent::start;
    Position position = Position::relative;
    Point<Overflow> overflow{Overflow::visible, Overflow::visible};
    // Between columns (width) and between rows (height).
    Size<Length> gap{px(0), px(0)};
    Edges<Length> padding{px(0), px(0), px(0), px(0)};
    // Auto margins take the free space on their side.
    Edges<Length> margin{px(0), px(0), px(0), px(0)};
    Size<Length> size{};
    Size<Length> min_size{};
    // Auto: no limit.
    Size<Length> max_size{};
    float flex_grow = 0;
    float flex_shrink = 1;
    Length flex_basis{};
    Edges<Length> inset{};
    Edges<Length> border_widths{px(0), px(0), px(0), px(0)};
};

// What a box paints of its own besides its border's widths: its colours, corners and the
// pointer's shape over it.
struct LookStyle {
    // Shown while the pointer is over the box.
    std::optional<CursorStyle> cursor{};
    Hsla border_color{};
    Corners<Length> corner_radii{px(0), px(0), px(0), px(0)};
    std::optional<Hsla> background{};
};

// The whole style: its layout, its look, and the text style it passes on.
struct Style : LayoutStyle, LookStyle {
    TextStyleRefinement text{};
};

}  // namespace vela
