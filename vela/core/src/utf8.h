#pragma once
// Walking UTF-8 text character by character.

#include <cstddef>
#include <string_view>

namespace vela::detail {

struct DecodedChar {
    char32_t value;
    // Bytes the character takes in the text.
    std::size_t length;
};

// The character at byte offset `at`. A byte that starts no valid sequence counts as
// one character, U+FFFD, one byte long.
DecodedChar decode_utf8(std::string_view text, std::size_t at);

}  // namespace vela::detail
