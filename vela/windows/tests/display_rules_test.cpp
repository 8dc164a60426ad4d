// Tests of a display's portable rules: SHA-1, the name-based identifier and the bounds.

#include "vela/windows/display_rules.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace vela;

namespace {

// Checks SHA-1, the version 5 identifier and the display bounds against fixed expected values.
// Digests are compared as lowercase hex text, which the helper builds byte by byte.
std::string hex(const std::array<std::uint8_t, 20>& digest) {
    std::string out;
    // Two digits and the terminating zero that snprintf writes.
    char two[3];
    for (auto byte : digest) {
        std::snprintf(two, sizeof two, "%02x", byte);
        out += two;
    }
    return out;
}

}  // namespace

TEST(Sha1, KnownDigests) {
    EXPECT_EQ(hex(sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex(sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // Two blocks: the padding does not fit behind 56 bytes.
    EXPECT_EQ(hex(sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // 1000 bytes are 15 full blocks of 64 and 40 bytes over, so the padding still fits the
    // sixteenth block.
    EXPECT_EQ(hex(sha1(std::string(1000, 'a'))), "291e9a6c66994949b57ba5e650361e98fc36b1ba");
}

TEST(UuidV5, MatchesTheNameBasedIdentifierOfTheDnsNamespace) {
    EXPECT_EQ(uuid_v5_dns("\\\\.\\DISPLAY1").to_string(), "e300fc13-d3ce-5591-ac5f-c4d7a149d8a3");
    EXPECT_EQ(uuid_v5_dns("python.org").to_string(), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
    EXPECT_NE(uuid_v5_dns("\\\\.\\DISPLAY2"), uuid_v5_dns("\\\\.\\DISPLAY1"));
}

TEST(DisplayBounds, LogicalBoundsAndTheDefaultWindow) {
    auto bounds = logical_bounds(0, 0, 2560, 1440, 1.5f);
    EXPECT_NEAR(bounds.size.width, 1706.67f, 0.01f);
    EXPECT_EQ(bounds.size.height, 960.0f);
    auto window = default_window_bounds_on(bounds);
    EXPECT_EQ(window.size, (Size<float>{1536, 960}));
    // The window is centred: 1706.67 less 1536 leaves 170.67, half on each side.
    EXPECT_NEAR(window.origin.x, 85.33f, 0.01f);
    EXPECT_EQ(window.origin.y, 0.0f);
    // A display smaller than 1536 x 1095 is filled completely, and its negative origin is kept.
    EXPECT_EQ(default_window_bounds_on({{-1280, 0}, {1280, 1024}}),
              (Bounds<float>{{-1280, 0}, {1280, 1024}}));
    // (3000 - 1536) / 2 is 732 and (2000 - 1095) / 2 is 452.5.
    EXPECT_EQ(default_window_bounds_on({{0, 0}, {3000, 2000}}), (Bounds<float>{{732, 452.5f}, {1536, 1095}}));
}
