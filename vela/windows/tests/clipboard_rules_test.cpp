// Tests of the clipboard's portable rules: the text hash, bitmap files and image formats.

#include "vela/windows/clipboard_rules.h"

#include <gtest/gtest.h>

using namespace vela;

namespace {

// The span borrows the characters, so the text must stay alive while it is used. The string
// literals passed here do.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A CF_DIB block of the given size with a 40-byte header.
std::vector<std::uint8_t> dib_block(std::size_t size, std::uint16_t bit_count, std::uint32_t compression,
                                    std::uint32_t colours_used) {
    std::vector<std::uint8_t> block(size, 0);
    // Writes the low bytes of a value, least significant first, without a bounds check. The last
    // field ends at byte 36, so a block needs at least 36 bytes, which the deliberately short
    // block of 39 still has.
    auto put = [&](std::size_t at, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            block[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    // These are the offsets of BITMAPINFOHEADER: its own size at 0, bits per pixel at 14,
    // compression at 16 and colours used at 32. The other fields stay zero.
    put(0, 40, 4);
    put(14, bit_count, 2);
    put(16, compression, 4);
    put(32, colours_used, 4);
    return block;
}

}  // namespace

TEST(ClipboardTextHash, PublishedSeaHashVectorsAndTheStoredBytes) {
    EXPECT_EQ(seahash(as_bytes("to be or not to be")), 1988685042348123509ull);
    EXPECT_EQ(seahash(as_bytes("foobar")), 5348458858952426560ull);
    std::array<std::uint8_t, 8> expected{0x5e, 0x35, 0x54, 0x2c, 0xda, 0x8b, 0x14, 0xdd};
    EXPECT_EQ(clipboard_text_hash_bytes("h\xc3\xa9llo"), expected);
    EXPECT_EQ(read_text_hash(expected), clipboard_text_hash("h\xc3\xa9llo"));
    EXPECT_NE(clipboard_text_hash("hello"), clipboard_text_hash("hello "));
}

TEST(ClipboardTextHash, ZeroBytesBecomeSpaces) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded zeros, so the input has four characters. The final zero also
    // becomes a space and is not dropped.
    EXPECT_EQ(clipboard_text_without_zeros("a\0b\0"s), "a b ");
    EXPECT_EQ(clipboard_text_without_zeros("plain"), "plain");
}

TEST(ClipboardBitmap, PixelOffsetsOfTheFileHeader) {
    // The offset is 14 bytes of file header plus 40 of bitmap header plus whatever precedes the
    // pixels. Bit fields add three masks, 54 + 12 = 66. A full 8-bit table adds 256 x 4, giving
    // 1078, 16 used colours give 54 + 64 = 118, and 1 bit gives 54 + 8 = 62.
    struct Case {
        const char* name;
        std::size_t size;
        std::uint16_t bits;
        std::uint32_t compression;
        std::uint32_t colours;
        std::optional<std::uint32_t> offset;
    } cases[] = {
        {"32 bits with bit fields", 60, 32, 3, 0, 66},
        {"24 bits", 52, 24, 0, 0, 54},
        {"32 bits plain", 56, 32, 0, 0, 54},
        {"8 bits, all colours", 1100, 8, 0, 0, 1078},
        {"8 bits, 16 colours used", 200, 8, 0, 16, 118},
        {"1 bit", 60, 1, 0, 0, 62},
        {"under 40 bytes", 39, 24, 0, 0, std::nullopt},
        {"colour table beyond the block", 1000, 8, 0, 0, std::nullopt},
        {"8 bits claiming 0x40000000 colours", 2000, 8, 0, 0x40000000, std::nullopt},
    };
    // Blocks that cannot hold what they claim give no offset. A full table needs 40 + 1024 = 1064
    // bytes, more than 1000. The count 0x40000000 times 4 is 2^32, which would wrap to 0 in 32
    // bits and make the table look empty.
    for (const auto& c : cases)
        EXPECT_EQ(bmp_pixel_offset(dib_block(c.size, c.bits, c.compression, c.colours)), c.offset) << c.name;
}

TEST(ClipboardBitmap, TheFileIsTheHeaderThenTheWholeBlock) {
    auto block = dib_block(56, 32, 0, 0);
    // Marking the last byte makes the comparison below fail if the copy stops short of the end of
    // the block.
    block[55] = 0x7f;
    auto file = bmp_file_from_dib(block);
    ASSERT_TRUE(file);
    // The header is "BM", the file size 14 + 56 = 70, four reserved zero bytes and the pixel
    // offset 54, with the numbers stored least significant byte first.
    std::vector<std::uint8_t> header{0x42, 0x4D, 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(file->begin(), file->begin() + 14), header);
    EXPECT_EQ(std::vector<std::uint8_t>(file->begin() + 14, file->end()), block);
    EXPECT_FALSE(bmp_file_from_dib(std::vector<std::uint8_t>(39, 0)));
}

TEST(ClipboardImageFormats, WhereEachFormatIsWritten) {
    // The columns are the clipboard format name of its own, if there is one, whether the image is
    // also converted to PNG, and whether a codec exists. JPEG has both a name and a conversion,
    // WebP has the conversion alone, and PNG needs none.
    struct Case {
        ImageFormat format;
        std::optional<std::u16string_view> own;
        bool png;
        bool codec;
    } cases[] = {
        {ImageFormat::png, u"PNG", false, true},           {ImageFormat::jpeg, u"JFIF", true, true},
        {ImageFormat::webp, std::nullopt, true, true},     {ImageFormat::gif, u"GIF", true, true},
        {ImageFormat::svg, u"image/svg+xml", false, true}, {ImageFormat::bmp, std::nullopt, true, true},
        {ImageFormat::tiff, std::nullopt, true, true},     {ImageFormat::ico, std::nullopt, false, false},
        {ImageFormat::pnm, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(image_format_name(c.format), c.own) << image_format_label(c.format);
        EXPECT_EQ(converts_to_png(c.format), c.png) << image_format_label(c.format);
        EXPECT_EQ(has_codec(c.format), c.codec) << image_format_label(c.format);
        // The reverse lookup is checked just for formats with a name, where name and format must
        // map back to each other.
        if (c.own) {
            EXPECT_EQ(image_format_from_name(*c.own), c.format);
        }
    }
    EXPECT_FALSE(image_format_from_name(u"VELA internal metadata"));
}

TEST(ClipboardImageSize, TheDecodedSizeIsCheckedWithoutWrapping) {
    // The limit is 2^29 bytes and counts as allowed: 8192 x 16384 x 4 is exactly 2^29 and passes,
    // while one more row of pixels is refused. A zero width or height is refused as well.
    constexpr std::uint64_t limit = std::uint64_t{512} << 20;
    struct Case {
        std::uint32_t width, height;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {4, 3, 48},
        {8192, 16384, limit},
        {8192, 16385, std::nullopt},
        // 2^31 x 2^31 x 4 is 2^64: computed in 64 bits it wraps to 0, under any limit.
        {0x80000000u, 0x80000000u, std::nullopt},
        {0xFFFFFFFFu, 0xFFFFFFFFu, std::nullopt},
        {0, 7, std::nullopt},
        {7, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto bytes = decoded_image_bytes(c.width, c.height, limit);
        // Turning the result into an optional lets one comparison cover both outcomes, a byte
        // count or a refusal.
        EXPECT_EQ(bytes ? std::optional(*bytes) : std::nullopt, c.bytes) << c.width << " x " << c.height;
    }
    // An image of 4 x 3 pixels at 4 bytes each needs 48 bytes, one more than this limit, and the
    // message repeats the size and the limit.
    EXPECT_EQ(decoded_image_bytes(4, 3, 47).error().to_string(),
              "the image of 4 x 3 pixels needs more than the limit of 47 bytes");
}

TEST(ClipboardDropList, TheListMustEndInsideTheBlock) {
    // Builds a DROPFILES block: a 20-byte header with the list offset at 0 and the wide flag at
    // 16, then the names. Narrow names keep just the low byte of each unit, so the test names must
    // be ASCII.
    auto block = [](std::uint32_t offset, bool wide, std::u16string names) {
        std::vector<std::uint8_t> bytes(20, 0);
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<std::uint8_t>(offset >> (8 * i));
        bytes[16] = wide ? 1 : 0;
        for (char16_t c : names) {
            bytes.push_back(static_cast<std::uint8_t>(c));
            if (wide) bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        return bytes;
    };
    using namespace std::string_literals;
    // Each name ends with a zero unit, and one more zero where the next name would start ends the
    // list. A single zero is therefore a complete empty list, while "C:\\a" with one zero is not
    // finished.
    struct Case {
        std::string name;
        std::vector<std::uint8_t> block;
        bool fits;
    } cases[] = {
        {"two wide names", block(20, true, u"C:\\a\0D:\\b\0\0"s), true},
        {"two narrow names", block(20, false, u"C:\\a\0D:\\b\0\0"s), true},
        {"an empty list", block(20, true, u"\0"s), true},
        {"the last name not ended", block(20, true, u"C:\\a\0D:\\b"s), false},
        {"the list not ended", block(20, true, u"C:\\a\0"s), false},
        {"half a unit at the end",
         [&] {
             auto b = block(20, true, u"C:\\a\0"s);
             // The names take five units, or 10 bytes, and this adds an eleventh. A lone zero byte
             // is half of a wide unit and must not pass for the zero that ends the list.
             b.push_back(0);
             return b;
         }(),
         false},
        {"the offset past the block", block(0xFFFFFFF0u, true, u"\0\0"s), false},
        {"the offset inside the header", block(4, true, u"\0\0"s), false},
        {"a header cut short", std::vector<std::uint8_t>(19, 0), false},
    };
    // The offset 0xFFFFFFF0 guards against 32-bit wrapping: adding 20 to it would give 4, which
    // looks like a place inside the block. An offset of 4 is refused too, as it points into the
    // header.
    for (const auto& c : cases)
        EXPECT_EQ(drop_list_fits(c.block), c.fits) << c.name;
}
