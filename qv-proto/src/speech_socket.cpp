// The speech helper socket's file name, written and read back.

#include "qv-proto/speech_socket.h"

namespace qv::proto::stt {

namespace {

// Builds a socket file name from a process id and a number, and recovers the id from such a name.
// The reader takes only the writer's spelling and answers nullopt to anything else, so both
// directions depend on the same prefix and suffix.
constexpr std::string_view helper_socket_prefix = "qv-stt-";
constexpr std::string_view helper_socket_suffix = ".sock";

}  // namespace

std::string helper_socket_name(std::uint32_t pid, std::uint64_t number) {
    return std::string(helper_socket_prefix) + std::to_string(pid) + "-" + std::to_string(number) +
           std::string(helper_socket_suffix);
}

std::optional<std::uint32_t> helper_socket_owner(std::string_view name) {
    if (!name.starts_with(helper_socket_prefix) || !name.ends_with(helper_socket_suffix)) return std::nullopt;
    // The prefix has no '.', so it cannot overlap the suffix in a short name and this subtraction
    // cannot wrap.
    name = name.substr(helper_socket_prefix.size(),
                       name.size() - helper_socket_prefix.size() - helper_socket_suffix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view pid = name.substr(0, dash), number = name.substr(dash + 1);
    // Decimal as the main program writes it: no sign, no leading zero.
    auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos &&
               (text.size() == 1 || text.front() != '0');
    };
    // A second dash lands in the number and fails here; the number's size is not limited.
    if (!digits(pid) || !digits(number)) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : pid) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so even a very long pid cannot overflow the 64-bit value:
        // 4294967296 is refused at its last digit.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace qv::proto::stt
