#pragma once
// A small formatter for the program's messages: GCC 12's library has no <format>, and
// messages are written with "{}" placeholders ("cannot read {}: {}", "audio={:.1}s").
//
// Each placeholder takes the next argument; "{{" and "}}" are literal braces.
// A placeholder may carry a spec after a colon: [[fill]align][+][#][0][width][.precision][type]
//   align   '<' left, '>' right, '^' centre (numbers default to right, text to left)
//   width   minimum width in code points
//   .N      floats: N digits after the point; text: at most N code points
//   type    'x' / 'X' hexadecimal, 'b' binary, 'o' octal, 'd' decimal, 'f' fixed, 'e' exponent
//   '#'     with x/X/b/o: the 0x / 0X / 0b / 0o prefix
//   '0'     pad numbers with zeros after the sign and prefix
// Without a precision a float is written in its shortest round-trip form.
// Surplus placeholders stay as written, surplus arguments are ignored, and a spec the
// formatter does not understand is ignored, so a message never throws.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace qv::base {

namespace detail {

struct Spec {
    char fill = ' ';
    char align = 0;  // 0: the argument's default
    bool plus = false;
    bool alternate = false;
    bool zero = false;
    std::size_t width = 0;
    int precision = -1;
    char type = 0;
};

void append_signed(std::string& out, long long value, const Spec& spec);
void append_unsigned(std::string& out, unsigned long long value, const Spec& spec, bool negative = false);
void append_float(std::string& out, double value, const Spec& spec);
void append_text(std::string& out, std::string_view value, const Spec& spec);

// A std::filesystem::path argument, as path_text gives it. Defined in format.cpp for
// std::filesystem::path alone, so that this header needs no <filesystem>.
template <class P>
std::string path_arg_text(const P& path);

template <class T>
concept filesystem_path = requires(const T& p) {
    typename T::string_type;
    T::preferred_separator;
    p.lexically_normal();
};

template <class T>
void append_arg(std::string& out, const T& value, const Spec& spec) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
        append_text(out, value ? "true" : "false", spec);
    } else if constexpr (std::is_same_v<D, char>) {
        append_text(out, std::string_view(&value, 1), spec);
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        append_signed(out, static_cast<long long>(value), spec);
    } else if constexpr (std::is_integral_v<D>) {
        append_unsigned(out, static_cast<unsigned long long>(value), spec);
    } else if constexpr (std::is_enum_v<D>) {
        append_signed(out, static_cast<long long>(value), spec);
    } else if constexpr (std::is_floating_point_v<D>) {
        append_float(out, static_cast<double>(value), spec);
    } else if constexpr (filesystem_path<D>) {
        append_text(out, path_arg_text(value), spec);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        append_text(out, std::string_view(value), spec);
    } else {
        static_assert(requires { value.to_string(); }, "no text form for this argument");
        append_text(out, value.to_string(), spec);
    }
}

// Copies pattern up to the next placeholder, reads its spec and drops both from the
// pattern; false when no placeholder is left (the rest of the pattern has been copied).
bool copy_to_placeholder(std::string& out, std::string_view& pattern, Spec& spec);

}  // namespace detail

template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
    std::string out;
    out.reserve(pattern.size() + 16 * sizeof...(Args));
    bool open = true;
    auto one = [&](const auto& arg) {
        detail::Spec spec;
        if (open && detail::copy_to_placeholder(out, pattern, spec)) {
            detail::append_arg(out, arg, spec);
        } else {
            open = false;
        }
    };
    (one(args), ...);
    (void)one;
    // Placeholders without an argument stay "{}".
    detail::Spec unused;
    while (detail::copy_to_placeholder(out, pattern, unused)) out += "{}";
    return out;
}

}  // namespace qv::base
