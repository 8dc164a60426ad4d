// A display's portable rules: its name-based identifier and the bounds of a new window
// on it.

#include "vela/windows/display_rules.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vela {

namespace {

// Derives a stable identifier from a display's name and places a new window within a display's
// bounds. The identifier path runs from uuid_v5_dns through sha1, which uses this rotation; the
// same name therefore gives the same UUID on each run. The bounds functions are separate
// arithmetic on sizes and scale. The rotation needs a count from 1 to 31, because shifting a
// 32-bit value by 32 is undefined.
std::uint32_t rotate_left(std::uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

}  // namespace

std::array<std::uint8_t, 20> sha1(std::string_view bytes) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<std::uint8_t> message(bytes.begin(), bytes.end());
    // Taken from the input before padding is added, since the hash covers the original length.
    std::uint64_t bit_length = std::uint64_t(bytes.size()) * 8;
    message.push_back(0x80);
    // Stopping at 56 leaves exactly eight bytes for the length, so the message fills whole 64-byte
    // blocks. A 55-byte input fits in one block, while 56 bytes need a second.
    while (message.size() % 64 != 56)
        message.push_back(0);
    for (int i = 7; i >= 0; --i)
        message.push_back(std::uint8_t(bit_length >> (i * 8)));
    for (std::size_t block = 0; block < message.size(); block += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t(message[block + 4 * i]) << 24 |
                   std::uint32_t(message[block + 4 * i + 1]) << 16 |
                   std::uint32_t(message[block + 4 * i + 2]) << 8 | std::uint32_t(message[block + 4 * i + 3]);
        // Expands the block's 16 big-endian words to 80, one for each round, each built from four
        // earlier ones.
        for (int i = 16; i < 80; ++i)
            w[i] = rotate_left(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            std::uint32_t t = rotate_left(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotate_left(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<std::uint8_t, 20> digest{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = std::uint8_t(h[i] >> (24 - 8 * j));
    return digest;
}

// Hashes the 16 namespace bytes followed by the name, then keeps the first 16 of the 20 digest
// bytes.
Uuid uuid_v5_dns(std::string_view name) {
    static constexpr std::uint8_t dns_namespace[16] = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                                       0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    std::string input(reinterpret_cast<const char*>(dns_namespace), 16);
    input.append(name);
    auto digest = sha1(input);
    Uuid uuid;
    std::memcpy(uuid.bytes.data(), digest.data(), 16);
    // The high four bits become version 5 and the top two bits of byte 8 become the RFC variant:
    // 0xAB turns into 0x5B here, and 0xFF into 0xBF there.
    uuid.bytes[6] = std::uint8_t((uuid.bytes[6] & 0x0F) | 0x50);
    uuid.bytes[8] = std::uint8_t((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

// Caps the size at 1536x1095 and centres it. A 1920x1080 display at the origin gives a 1536x1080
// window at x 192, y 0.
Bounds<float> default_window_bounds_on(Bounds<float> display) {
    Size<float> size{std::min(display.size.width, 1536.0f), std::min(display.size.height, 1095.0f)};
    return {{display.origin.x + (display.size.width - size.width) / 2,
             display.origin.y + (display.size.height - size.height) / 2},
            size};
}

// Divides position and size alike, so 3840 pixels at scale 1.5 become 2560. The scale must not be
// zero.
Bounds<float> logical_bounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                             float scale) {
    return {{float(left) / scale, float(top) / scale}, {float(width) / scale, float(height) / scale}};
}

}  // namespace vela
