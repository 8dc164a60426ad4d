// Select graphic rendition (CSI ... m), in its ';' and ':' forms.

#include "impl.h"

#include <algorithm>
#include <array>

namespace qv::term {

namespace {

namespace f = cell_flag;

// The last index of the ':' chain that starts at i (i itself when none follows).
std::size_t chain_end(const detail::Csi& c, std::size_t i) {
    while (c.has_sub(i))
        ++i;
    return i;
}

std::uint8_t channel(const detail::Csi& c, std::size_t i) {
    return static_cast<std::uint8_t>(std::clamp(c.param(i, 0), 0, 255));
}

// Reads the colour of 38, 48 or 58 at i; moves i to the last parameter it used.
// Returns none when the form is not understood.
std::optional<Color> extended_color(const detail::Csi& c, std::size_t& i) {
    if (c.has_sub(i)) {
        // 38:5:n, 38:2::r:g:b (with the colour space left out or given), 38:2:r:g:b
        const std::size_t start = i;
        const std::size_t end = chain_end(c, i);
        i = end;
        const std::size_t subs = end - start;
        const int kind = c.param(start + 1, -1);
        if (kind == 5 && subs >= 2) {
            const int index = c.param(start + 2, 0);
            if (index > 255) return std::nullopt;
            return Color::from_index(static_cast<std::uint8_t>(index));
        }
        if (kind == 2 && subs >= 4) {
            const std::size_t r = subs >= 5 ? start + 3 : start + 2;
            return Color::from_rgb(Rgb{channel(c, r), channel(c, r + 1), channel(c, r + 2)});
        }
        return std::nullopt;
    }
    // 38;5;n and 38;2;r;g;b
    const int kind = c.param(i + 1, -1);
    if (kind == 5 && i + 2 < c.count) {
        const int index = c.param(i + 2, 0);
        i += 2;
        if (index > 255) return std::nullopt;
        return Color::from_index(static_cast<std::uint8_t>(index));
    }
    if (kind == 2 && i + 4 < c.count) {
        Color color = Color::from_rgb(Rgb{channel(c, i + 2), channel(c, i + 3), channel(c, i + 4)});
        i += 4;
        return color;
    }
    // Not understood: the rest of the sequence cannot be read reliably.
    i = c.count;
    return std::nullopt;
}

// The renditions that only switch attributes: what each clears, then sets.
struct Rendition {
    int code;
    std::uint16_t clear;
    std::uint16_t set;
};
constexpr Rendition renditions[] = {
    {1, 0, f::bold},           {2, 0, f::dim},
    {3, 0, f::italic},         {4, f::any_underline, f::underline},
    {7, 0, f::inverse},        {8, 0, f::hidden},
    {9, 0, f::strikeout},      {21, f::any_underline, f::double_underline},
    {22, f::bold | f::dim, 0}, {23, f::italic, 0},
    {24, f::any_underline, 0}, {27, f::inverse, 0},
    {28, f::hidden, 0},        {29, f::strikeout, 0},
};

void apply(detail::Pen& pen, std::uint16_t clear, std::uint16_t set) {
    pen.flags = static_cast<std::uint16_t>((pen.flags & ~clear) | set);
}

// The renditions by code, for the codes up to the last one listed: a code that is not
// one of them has nothing to clear or set.
constexpr std::size_t rendition_codes = 30;
constexpr auto rendition_table = [] {
    std::array<Rendition, rendition_codes> table{};
    for (std::size_t code = 0; code < rendition_codes; ++code)
        table[code] = Rendition{-1, 0, 0};
    for (const Rendition& r : renditions)
        table[static_cast<std::size_t>(r.code)] = r;
    return table;
}();

bool apply_rendition(detail::Pen& pen, int code) {
    if (code < 0 || static_cast<std::size_t>(code) >= rendition_codes) return false;
    const Rendition& r = rendition_table[static_cast<std::size_t>(code)];
    if (r.code != code) return false;
    apply(pen, r.clear, r.set);
    return true;
}

// The colours of 30 to 49 and 90 to 107; other codes (blink, overline, fonts) are not
// shown and change nothing.
void apply_basic_color(detail::Pen& pen, int p) {
    if (p == 39) {
        pen.fg = default_foreground;
    } else if (p == 49) {
        pen.bg = default_background;
    } else if (p >= 30 && p <= 37) {
        pen.fg = Color::from_named(static_cast<std::uint16_t>(p - 30));
    } else if (p >= 40 && p <= 47) {
        pen.bg = Color::from_named(static_cast<std::uint16_t>(p - 40));
    } else if (p >= 90 && p <= 97) {
        pen.fg = Color::from_named(static_cast<std::uint16_t>(p - 90 + 8));
    } else if (p >= 100 && p <= 107) {
        pen.bg = Color::from_named(static_cast<std::uint16_t>(p - 100 + 8));
    }
}

}  // namespace

void Terminal::Impl::select_graphic_rendition(const detail::Csi& c) {
    detail::Pen& pen = cur.pen;
    if (c.count == 0) {
        pen = {};
        return;
    }
    for (std::size_t i = 0; i < c.count; ++i) {
        const int p = c.param(i, 0);
        if (p == 38 || p == 48 || p == 58) {
            std::optional<Color> color = extended_color(c, i);
            if (color && p == 38) pen.fg = *color;
            if (color && p == 48) pen.bg = *color;
            // 58 (underline colour) is read so that the rest stays in step, and not kept.
            continue;
        }
        if (p == 4 && c.has_sub(i)) {
            static constexpr std::uint16_t styles[] = {
                0,
                f::underline,
                f::double_underline,
                f::curly_underline,
                f::dotted_underline,
                f::dashed_underline,
            };
            const int style = c.param(i + 1, 0);
            if (style >= 0 && style <= 5) apply(pen, f::any_underline, styles[style]);
            i = chain_end(c, i);
            continue;
        }
        if (p == 0) {
            pen = {};
        } else if (!apply_rendition(pen, p)) {
            apply_basic_color(pen, p);
        }
        // Sub-parameters of anything else are skipped.
        i = chain_end(c, i);
    }
}

}  // namespace qv::term
