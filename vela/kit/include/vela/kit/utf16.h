#pragma once
// Offsets in UTF-8 text counted in bytes and in UTF-16 code units, as the text-input
// handler counts them.

#include <cstddef>
#include <string_view>

namespace vela::kit {

// The UTF-16 offset of the byte offset (clamped to the text; inside a character, that
// character's start).
std::size_t utf16_offset(std::string_view text, std::size_t byte);
// The byte offset of the UTF-16 offset (clamped to the text; inside a surrogate pair,
// the character's start).
std::size_t byte_offset(std::string_view text, std::size_t utf16);

}  // namespace vela::kit
