#pragma once
// Names in one line of a report or a message, with a separator between them.

#include <string>
#include <string_view>
#include <vector>

namespace qv::stt::detail {

inline std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

}  // namespace qv::stt::detail
