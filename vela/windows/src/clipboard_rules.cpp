// The clipboard's portable rules: the metadata's text hash, BMP files from bitmaps, and
// the formats images go into.

#include "vela/windows/clipboard_rules.h"

#include <cstring>
#include <string>

namespace vela {

namespace {

// Hashes clipboard text, turns device-independent bitmaps into BMP files, checks image sizes and
// file-drop blocks against their limits, and maps image formats to clipboard names. Multi-byte
// numbers in foreign data are read low byte first through one helper, whatever the machine's byte
// order. Input that breaks a length rule gives an empty optional, false or an error.
constexpr std::uint64_t seahash_prime = 0x6eed0e9da4d94a4full;

// The product wraps modulo 2^64. Its top four bits choose the second shift (0 to 15), so the high
// half is moved down by 32 to 47 bits in total. Zero stays zero.
std::uint64_t diffuse(std::uint64_t x) {
    x *= seahash_prime;
    x ^= (x >> 32) >> (x >> 60);
    x *= seahash_prime;
    return x;
}

// Goes from the last byte to the first, so the first ends up lowest: 34 12 (hex) gives 0x1234. A
// span under eight bytes is zero-extended and an empty one gives 0.
std::uint64_t read_le(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

// The caller must have checked that four bytes exist at this offset, since subspan doesn't check.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(read_le(bytes.subspan(at, 4)));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::uint64_t seahash(std::span<const std::uint8_t> bytes) {
    // The four lanes take the 8-byte little-endian words in turn; a last partial word is
    // padded with zero bytes.
    std::array<std::uint64_t, 4> lanes{0x16f11fe89b0d677cull, 0xb480a793d8e6c86cull, 0x6fe2e5aaf078ebc9ull,
                                       0x14f994a4c5259381ull};
    std::size_t lane = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
        auto word = read_le(bytes.subspan(at, std::min<std::size_t>(8, bytes.size() - at)));
        lanes[lane] = diffuse(lanes[lane] ^ word);
        lane = (lane + 1) % 4;
    }
    // Mixing in the length separates inputs that the zero padding makes alike: the bytes 1 and 1 0
    // leave identical lanes but have lengths 1 and 2.
    return diffuse(lanes[0] ^ lanes[1] ^ lanes[2] ^ lanes[3] ^ static_cast<std::uint64_t>(bytes.size()));
}

// The closing 0xFF is part of the hash, so empty text hashes one byte, not none. Dropping it would
// change every hash and break comparison with those already stored.
std::uint64_t clipboard_text_hash(std::string_view text) {
    std::vector<std::uint8_t> stream(text.begin(), text.end());
    stream.push_back(0xFF);
    return seahash(stream);
}

// Lowest byte first, the order read_text_hash expects, so the two must change together.
std::array<std::uint8_t, 8> clipboard_text_hash_bytes(std::string_view text) {
    std::uint64_t hash = clipboard_text_hash(text);
    std::array<std::uint8_t, 8> bytes{};
    for (std::size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(hash >> (8 * i));
    return bytes;
}

std::uint64_t read_text_hash(std::span<const std::uint8_t, 8> bytes) {
    return read_le(bytes);
}

// Each NUL becomes a space instead of being removed, so the length and the other bytes' positions
// stay the same.
std::string clipboard_text_without_zeros(std::string_view text) {
    std::string copy(text);
    for (char& c : copy)
        if (c == '\0') c = ' ';
    return copy;
}

// The offset counts from the start of the BMP file, hence the 14 bytes of file header. A 40-byte
// header with 8 bits per pixel and no colour count has 256 entries of 4 bytes: 14 + 40 + 1024 =
// 1078. With 24 bits and no masks it is 54. The 64-bit sums keep large header fields from wrapping
// before the checks.
std::optional<std::uint32_t> bmp_pixel_offset(std::span<const std::uint8_t> dib) {
    if (dib.size() < 40) return std::nullopt;
    std::uint64_t header_size = read_u32(dib, 0);
    std::uint64_t bit_count = read_le(dib.subspan(14, 2));
    std::uint64_t compression = read_u32(dib, 16);
    std::uint64_t colours_used = read_u32(dib, 32);
    constexpr std::uint64_t bi_bitfields = 3;
    std::uint64_t table = 0;
    if (bit_count > 8)
        table = compression == bi_bitfields ? 12 : 0;
    else
        table = 4 * (colours_used != 0 ? colours_used : (std::uint64_t{1} << bit_count));
    std::uint64_t offset = 14 + header_size + table;
    if (header_size + table > dib.size()) return std::nullopt;
    if (offset > 0xFFFFFFFFull || dib.size() + 14 > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(offset);
}

std::optional<std::vector<std::uint8_t>> bmp_file_from_dib(std::span<const std::uint8_t> dib) {
    auto offset = bmp_pixel_offset(dib);
    if (!offset) return std::nullopt;
    // "BM", the file size, a reserved zero and the pixel offset make 2 + 4 + 4 + 4 = 14 bytes; the
    // bitmap follows unchanged.
    std::vector<std::uint8_t> file{0x42, 0x4D};
    file.reserve(dib.size() + 14);
    put_u32(file, static_cast<std::uint32_t>(dib.size() + 14));
    put_u32(file, 0);
    put_u32(file, *offset);
    file.insert(file.end(), dib.begin(), dib.end());
    return file;
}

Result<std::uint64_t> decoded_image_bytes(std::uint32_t width, std::uint32_t height, std::uint64_t limit) {
    if (width == 0 || height == 0)
        return fail("the image has no pixels: " + std::to_string(width) + " x " + std::to_string(height));
    // width * 4 fits in 64 bits; comparing it with limit / height cannot wrap.
    std::uint64_t row = std::uint64_t{width} * 4;
    // Rounding down loses nothing: for rows of 40 bytes and height 3, a limit of 119 gives 39 and
    // fails, while 120 gives 40 and passes.
    if (row > limit / height)
        return fail("the image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels needs more than the limit of " + std::to_string(limit) + " bytes");
    return row * height;
}

// The list must end inside the block with an empty name, that is, a zero unit right after another
// or at the list's start. Narrow "a" at offset 20 needs two zeros, so 23 bytes pass and 22 fail.
// Units are two bytes when the field at 16 is nonzero.
bool drop_list_fits(std::span<const std::uint8_t> block) {
    constexpr std::size_t header_size = 20;
    if (block.size() < header_size) return false;
    std::uint64_t offset = read_u32(block, 0);
    std::size_t unit = read_u32(block, 16) != 0 ? 2 : 1;
    if (offset < header_size || offset > block.size()) return false;
    bool name_ended = true;  // the list's start counts as the end of a name
    for (std::size_t at = offset; at + unit <= block.size(); at += unit) {
        bool zero = read_le(block.subspan(at, unit)) == 0;
        if (zero && name_ended) return true;
        name_ended = zero;
    }
    return false;
}

std::optional<std::u16string_view> image_format_name(ImageFormat format) {
    switch (format) {
        case ImageFormat::png:
            return u"PNG";
        case ImageFormat::jpeg:
            return u"JFIF";
        case ImageFormat::gif:
            return u"GIF";
        case ImageFormat::svg:
            return u"image/svg+xml";
        default:
            return std::nullopt;
    }
}

// Searches through image_format_name so both directions share one table; a format given a name
// there must also join this list to be found.
std::optional<ImageFormat> image_format_from_name(std::u16string_view name) {
    for (auto format : {ImageFormat::png, ImageFormat::jpeg, ImageFormat::gif, ImageFormat::svg})
        if (image_format_name(format) == name) return format;
    return std::nullopt;
}

bool converts_to_png(ImageFormat format) {
    switch (format) {
        case ImageFormat::jpeg:
        case ImageFormat::webp:
        case ImageFormat::gif:
        case ImageFormat::bmp:
        case ImageFormat::tiff:
            return true;
        default:
            return false;
    }
}

bool has_codec(ImageFormat format) {
    return format != ImageFormat::ico && format != ImageFormat::pnm;
}

std::string_view image_format_label(ImageFormat format) {
    switch (format) {
        case ImageFormat::png:
            return "PNG";
        case ImageFormat::jpeg:
            return "JPEG";
        case ImageFormat::webp:
            return "WebP";
        case ImageFormat::gif:
            return "GIF";
        case ImageFormat::svg:
            return "SVG";
        case ImageFormat::bmp:
            return "BMP";
        case ImageFormat::tiff:
            return "TIFF";
        case ImageFormat::ico:
            return "ICO";
        case ImageFormat::pnm:
            return "PNM";
    }
    return "unknown";
}

}  // namespace vela
