#pragma once
// ASCII letter case, for the names the system compares without regard to it.

#include <string>
#include <string_view>

namespace qv::stt::detail {

inline std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace qv::stt::detail
