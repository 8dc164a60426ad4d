#pragma once
// The clipboard's rules that need no system: the text hash that guards metadata, the BMP
// file made from a device-independent bitmap, and where each image format goes.

#include "vela/clipboard.h"
#include "vela/error.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vela {

// SeaHash (64-bit, the four default seeds) of a byte stream.
std::uint64_t seahash(std::span<const std::uint8_t> bytes);

// The hash stored beside a text with metadata: SeaHash of the text's UTF-8 and one 0xFF.
std::uint64_t clipboard_text_hash(std::string_view text);
// The same as the 8 little-endian bytes put on the clipboard.
std::array<std::uint8_t, 8> clipboard_text_hash_bytes(std::string_view text);
// The first 8 bytes read back as a little-endian number.
std::uint64_t read_text_hash(std::span<const std::uint8_t, 8> bytes);

// The text as written: every zero byte becomes a space.
std::string clipboard_text_without_zeros(std::string_view text);

// The offset of the pixels in the BMP file made from a CF_DIB block: 14 + header size +
// colour-table size. None when the block is under 40 bytes, when the header and colour
// table do not fit in it, or when a size of the file would not fit in 32 bits.
std::optional<std::uint32_t> bmp_pixel_offset(std::span<const std::uint8_t> dib);
// The BMP file: the 14-byte file header, then the whole block; none as above.
std::optional<std::vector<std::uint8_t>> bmp_file_from_dib(std::span<const std::uint8_t> dib);

// The bytes a decoded image of width x height takes at 4 bytes a pixel, checked against
// the limit without overflow: the sizes come from the image's own header, where a crafted
// file can claim anything. An error for an empty image or one over the limit.
Result<std::uint64_t> decoded_image_bytes(std::uint32_t width, std::uint32_t height, std::uint64_t limit);

// Whether a CF_HDROP block from another program holds its whole file list: the 20-byte
// header, the list's offset inside the block and, from there, names each ended by a zero
// character (wide or not, as the header says) up to the empty name that ends the list.
// The system's readers of the list trust it and would read past a block without one.
bool drop_list_fits(std::span<const std::uint8_t> block);

// The private format an image is written under as it is ("PNG", "JFIF", "GIF",
// "image/svg+xml"), none for the others.
std::optional<std::u16string_view> image_format_name(ImageFormat format);
// The image format read from a private format's name; none for other names.
std::optional<ImageFormat> image_format_from_name(std::u16string_view name);
// Whether a PNG made from the image is written under "PNG" too.
bool converts_to_png(ImageFormat format);
// ICO and PNM have no codec counterpart: nothing is written for them.
bool has_codec(ImageFormat format);
std::string_view image_format_label(ImageFormat format);

inline constexpr std::u16string_view text_hash_format_name = u"VELA internal text hash";
inline constexpr std::u16string_view metadata_format_name = u"VELA internal metadata";

}  // namespace vela
