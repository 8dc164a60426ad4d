#pragma once
// A small "{}" formatter: GCC 12's library has no <format>, and the program's messages
// are written with "{}" placeholders ("cannot read {}: {}").
//
// Each "{}" takes the next argument; "{{" and "}}" are literal braces. Surplus
// placeholders stay as written, surplus arguments are ignored, so a message never
// throws.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

namespace qv::base {

namespace detail {

void append_float(std::string& out, double value);

template <class T>
void append_arg(std::string& out, const T& value) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_same_v<D, char>) {
        out += value;
    } else if constexpr (std::is_integral_v<D>) {
        out += std::to_string(value);
    } else if constexpr (std::is_floating_point_v<D>) {
        append_float(out, static_cast<double>(value));
    } else if constexpr (std::is_same_v<D, std::filesystem::path>) {
        out += value.string();
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        out += std::string_view(value);
    } else {
        static_assert(requires { value.to_string(); }, "no text form for this argument");
        out += value.to_string();
    }
}

// Copies pattern up to and including the next "{}" substitution point; returns false
// when no placeholder is left (the rest of the pattern has then been copied).
bool copy_to_placeholder(std::string& out, std::string_view& pattern);

}  // namespace detail

template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
    std::string out;
    out.reserve(pattern.size() + 16 * sizeof...(Args));
    bool open = true;
    auto one = [&](const auto& arg) {
        if (open && detail::copy_to_placeholder(out, pattern)) {
            detail::append_arg(out, arg);
        } else {
            open = false;
        }
    };
    (one(args), ...);
    (void)one;
    // Copy what is left, turning "{{" and "}}" into braces; placeholders without an
    // argument stay "{}".
    while (detail::copy_to_placeholder(out, pattern)) out += "{}";
    return out;
}

}  // namespace qv::base
