#include "qv-base/format.h"

#include <charconv>

namespace qv::base::detail {

void append_float(std::string& out, double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec == std::errc()) out.append(buf, end);
}

bool copy_to_placeholder(std::string& out, std::string_view& pattern) {
    std::size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
            out += c;
            i += 2;
            continue;
        }
        if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
            pattern.remove_prefix(i + 2);
            return true;
        }
        out += c;
        ++i;
    }
    pattern = {};
    return false;
}

}  // namespace qv::base::detail
