// Offsets between UTF-8 bytes and UTF-16 units, for what the input method counts.

#include "vela/kit/utf16.h"

namespace vela::kit {
namespace {

// The length in bytes of the character that starts with the byte.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::size_t utf16_offset(std::string_view text, std::size_t byte) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = sequence_length(static_cast<unsigned char>(text[i]));
        if (i + len > byte) break;
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

std::size_t byte_offset(std::string_view text, std::size_t utf16) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t len = sequence_length(static_cast<unsigned char>(text[i]));
        const std::size_t width = len == 4 ? 2 : 1;
        if (units + width > utf16) break;
        units += width;
        i += len;
    }
    return i > text.size() ? text.size() : i;
}

}  // namespace vela::kit
