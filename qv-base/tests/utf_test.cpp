// UTF-8 and UTF-16 conversion across the planes, refusal of ill-formed input, and the
// lossy forms' replacement of each bad part.

#include "qv-base/utf.h"

#include <gtest/gtest.h>

using namespace qv::base;

TEST(Utf, RoundTripsAcrossPlanes) {
    const std::string text = "a\xC3\x9F\xE2\x80\x94\xF0\x9F\x98\x80";  // a ß — 😀
    auto wide = utf8_to_utf16(text);
    ASSERT_TRUE(wide);
    EXPECT_EQ(*wide, (std::u16string{u'a', 0x00DF, 0x2014, 0xD83D, 0xDE00}));
    EXPECT_EQ(utf16_to_utf8(*wide).value(), text);
}

TEST(Utf, RefusesIllFormedInput) {
    struct Case {
        std::string bytes;
        std::size_t first_bad;
    };
    const Case cases[] = {
        {"ok", 2},
        {"a\x80", 1},                // lone continuation byte
        {"\xC0\xAF", 0},             // overlong
        {"\xED\xA0\x80", 0},         // encoded surrogate
        {"\xF4\x90\x80\x80", 0},     // above U+10FFFF
        {"ab\xE2\x82", 2},           // cut short
        {"\xF0\x9F\x98\x80!", 5},    // valid four-byte sequence
    };
    for (const auto& c : cases) EXPECT_EQ(first_invalid_utf8(c.bytes), c.first_bad) << c.bytes;
    EXPECT_EQ(utf8_to_utf16("x\xFF").error().message, "invalid UTF-8 at byte 1");
    EXPECT_EQ(utf16_to_utf8(std::u16string{u'a', 0xD800}).error().message,
              "invalid UTF-16: unpaired surrogate at unit 1");
}

TEST(Utf, LossyFormsReplaceEachBadPart) {
    EXPECT_EQ(utf16_to_utf8_lossy(std::u16string{0xDC00, u'b'}), "\xEF\xBF\xBD" "b");
    // Two maximal subparts: "\xE2\x82" (cut short) and "\xFF".
    EXPECT_EQ(utf8_to_utf16_lossy("\xE2\x82\xFFz"), (std::u16string{0xFFFD, 0xFFFD, u'z'}));
}
