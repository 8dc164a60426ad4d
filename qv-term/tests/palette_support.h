#pragma once
// A palette for colour tests: every entry different, so that a wrong index shows.

#include "qv-term/palette.h"

namespace qv::term::testing {

inline Palette distinct_palette() {
    Palette p;
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(100 + i),
                   static_cast<std::uint8_t>(200 + i)};
    return p;
}

}  // namespace qv::term::testing
