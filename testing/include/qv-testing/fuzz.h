#pragma once
// What the fuzz targets share. A broken promise aborts, so that libFuzzer keeps the input
// as a crash and the replay of the committed seeds fails. Header only: the fuzz build
// has no test libraries.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace qv::testing::fuzz {

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline void require(bool ok, const char* target, std::string_view what) {
    if (ok) return;
    std::fprintf(stderr, "%s fuzz: %.*s\n", target, static_cast<int>(what.size()), what.data());
    std::abort();
}

// A message meant for one line of a log or a reply.
inline bool one_line(std::string_view message) {
    return message.find_first_of("\r\n") == std::string_view::npos;
}

// A text of exactly one line that ends with its line feed.
inline bool one_ended_line(std::string_view text) {
    return text.ends_with('\n') && one_line(text.substr(0, text.size() - 1));
}

// The promises of a reader and its writer: the reader answers with a value or a refusal
// of one line, and a value it read is written as a text that reads as the same value and
// is written again byte for byte. Returns the value read, if any.
template <class Read, class Write>
auto require_round_trip(const char* target, std::string_view input, Read read, Write write) {
    auto value = read(input);
    if (!value) {
        require(one_line(value.error().message), target, "a refusal of more than one line");
        return value;
    }
    const std::string written = write(*value);
    auto again = read(written);
    require(again.has_value(), target, "what was written does not read");
    require(*again == *value, target, "what was written reads as something else");
    require(write(*again) == written, target, "the same thing is written two ways");
    return value;
}

}  // namespace qv::testing::fuzz
