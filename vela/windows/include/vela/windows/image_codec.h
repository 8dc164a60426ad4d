#pragma once
// Images through the system's codec (WIC): decoding the clipboard's image formats into
// 32-bit BGRA pixels, and encoding pixels, for the clipboard's PNG conversion.

#include "vela/clipboard.h"
#include "vela/error.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vela {

// The most a decoded image may take in memory; a larger one fails to decode.
inline constexpr std::uint64_t image_decode_limit = std::uint64_t{512} << 20;

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Rows top to bottom, 4 bytes per pixel: blue, green, red, alpha.
    std::vector<std::uint8_t> bgra{};
};

// Decodes the first frame of an image of the named format. The frame's size is checked
// against the limit before its pixels are read.
Result<DecodedImage> decode_image(ImageFormat format, std::span<const std::uint8_t> bytes,
                                  std::uint64_t limit = image_decode_limit);
// Encodes pixels as a file of the given format (PNG, JPEG, GIF, BMP or TIFF).
Result<std::vector<std::uint8_t>> encode_image(ImageFormat format, const DecodedImage& image);

}  // namespace vela
