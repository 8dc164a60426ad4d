// IP addresses as text: strict reading of both families and the shortest writing.

#include "qv-base/format.h"
#include "qv-os/socket.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::os {

namespace {

// Four decimal numbers from 0 to 255, no leading zeros, no sign.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text) {
    std::array<std::uint8_t, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        // The fourth part takes all that is left, so a further dot or trailing characters land in
        // it and fail the digit check.
        std::size_t end = i < 3 ? text.find('.') : text.size();
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view part = text.substr(0, end);
        // At most three digits keep `value` at 999 or below, so it cannot overflow before the
        // range check. A lone "0" passes, while "01" does not.
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
        unsigned value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(value);
        text.remove_prefix(i < 3 ? end + 1 : end);
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 16-bit groups of one side of "::" (the whole text when there is none); the last
// group of the address may be an IPv4 address, which gives two groups.
std::optional<std::vector<std::uint16_t>> parse_groups(std::string_view text, bool may_end_in_ipv4) {
    std::vector<std::uint16_t> groups;
    // No text means no groups, not an error: this is what lets "::1" have an empty head and "1::"
    // an empty tail.
    if (text.empty()) return groups;
    for (;;) {
        std::size_t end = text.find(':');
        std::string_view part = text.substr(0, end);
        if (end == std::string_view::npos && may_end_in_ipv4 && part.find('.') != std::string_view::npos) {
            auto v4 = parse_ipv4(part);
            if (!v4) return std::nullopt;
            groups.push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
            groups.push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
            return groups;
        }
        // An empty part comes from a stray colon, as in "1:" or ":::", and refuses the text. Four
        // digits at most keep the value within 16 bits.
        if (part.empty() || part.size() > 4) return std::nullopt;
        unsigned value = 0;
        for (char c : part) {
            int digit = hex_value(c);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        groups.push_back(static_cast<std::uint16_t>(value));
        if (end == std::string_view::npos) return groups;
        text.remove_prefix(end + 1);
    }
}

// Splits the text at "::", reads each side into groups and fills the gap with zeros, so that
// exactly eight groups reach the byte loop, high byte first.
std::optional<std::array<std::uint8_t, 16>> parse_ipv6(std::string_view text) {
    std::vector<std::uint16_t> all;
    std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        auto groups = parse_groups(text, true);
        if (!groups || groups->size() != 8) return std::nullopt;
        all = std::move(*groups);
    } else {
        std::string_view tail_text = text.substr(gap + 2);
        // With a second "::" the number of zeros in each gap could not be told.
        if (tail_text.find("::") != std::string_view::npos) return std::nullopt;
        auto head = parse_groups(text.substr(0, gap), false);
        auto tail = parse_groups(tail_text, true);
        // At most seven written groups, so that "::" stands for at least one zero group.
        if (!head || !tail || head->size() + tail->size() > 7) return std::nullopt;
        all = std::move(*head);
        // For "2001:db8::1" the head has two groups and the tail one: the head grows to seven with
        // five zeros, and the tail makes it eight.
        all.resize(8 - tail->size(), 0);
        all.insert(all.end(), tail->begin(), tail->end());
    }
    std::array<std::uint8_t, 16> out{};
    for (std::size_t i = 0; i < 8; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(all[i] >> 8);
        out[2 * i + 1] = static_cast<std::uint8_t>(all[i] & 0xFF);
    }
    return out;
}

std::string ipv6_text(const std::array<std::uint8_t, 16>& bytes) {
    std::array<unsigned, 8> groups{};
    for (std::size_t i = 0; i < 8; ++i)
        groups[i] = static_cast<unsigned>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    // The longest run of two or more zero groups (the first of equals) becomes "::".
    std::size_t best_start = 8, best_length = 0;
    for (std::size_t i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        if (j - i > best_length && j - i >= 2) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            out += "::";
            // The loop's own ++i adds the last step. For 2001:db8::1 the run starts at 2 with
            // length 5, so i goes to 6 and then to 7, the group after it.
            i += best_length - 1;
            continue;
        }
        if (!out.empty() && !out.ends_with(':')) out += ':';
        out += qv::base::format("{:x}", groups[i]);
    }
    return out;
}

}  // namespace

SocketAddress SocketAddress::ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                                  std::uint16_t port) {
    SocketAddress out;
    out.family = Family::ipv4;
    out.bytes[0] = a;
    out.bytes[1] = b;
    out.bytes[2] = c;
    out.bytes[3] = d;
    out.port = port;
    return out;
}

// For IPv4 the whole 127.x.x.x range counts; for IPv6 only ::1 does.
bool SocketAddress::is_loopback() const {
    if (family == Family::ipv4) return bytes[0] == 127;
    for (std::size_t i = 0; i < 15; ++i) {
        if (bytes[i] != 0) return false;
    }
    return bytes[15] == 1;
}

std::string SocketAddress::to_string() const {
    if (family == Family::ipv4) {
        return qv::base::format("{}.{}.{}.{}:{}", bytes[0], bytes[1], bytes[2], bytes[3], port);
    }
    // The brackets keep the port's colon apart from those of the address.
    return qv::base::format("[{}]:{}", ipv6_text(bytes), port);
}

// The two forms cannot be confused, as IPv4 text has no colon and IPv6 text needs one. Brackets, a
// zone such as "%1" or a port after an IPv4 address give nullopt.
std::optional<SocketAddress> parse_ip_address(std::string_view text) {
    if (auto v4 = parse_ipv4(text)) return SocketAddress::ipv4((*v4)[0], (*v4)[1], (*v4)[2], (*v4)[3], 0);
    if (auto v6 = parse_ipv6(text)) {
        SocketAddress out;
        out.family = SocketAddress::Family::ipv6;
        out.bytes = *v6;
        return out;
    }
    return std::nullopt;
}

}  // namespace qv::os
