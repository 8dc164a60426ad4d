// Cutting UTF-8 text to a number of UTF-16 code units without splitting a surrogate
// pair, for the fixed-size text fields of the tray icon and its balloons.

#pragma once

#include "qv-base/utf.h"

#include <string>
#include <string_view>

namespace qv::shell::detail {

// UTF-16 of the text cut to at most `units` code units, one unit earlier where the cut
// would split a surrogate pair: the shell never gets half of one.
inline std::u16string utf16_cut(std::string_view text, std::size_t units) {
    std::u16string wide = base::utf8_to_utf16_lossy(text);
    if (wide.size() <= units) return wide;
    std::size_t keep = units;
    if (keep > 0 && wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) --keep;
    wide.resize(keep);
    return wide;
}

}  // namespace qv::shell::detail
