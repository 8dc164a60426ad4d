// Base64 against the standard vectors, and the refusal of every text that is not in
// the strict form.

#include "qv-base/base64.h"

#include <gtest/gtest.h>

using namespace qv::base;

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // RFC 4648, section 10.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : vectors) {
        EXPECT_EQ(base64_encode(plain), coded);
        EXPECT_EQ(base64_decode(coded).value(), plain);
    }
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_EQ(base64_decode(base64_encode(all)).value(), all);
    EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
}

TEST(Base64, RefusesAnythingButTheStrictForm) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"Zm9", "invalid base64 at byte 3"},       // length not a multiple of four
        {"Zg", "invalid base64 at byte 2"},        // padding left out
        {"Zm9v\n", "invalid base64 at byte 5"},    // line break
        {"Zm-v", "invalid base64 at byte 2"},      // URL-safe alphabet
        {"Z===", "invalid base64 at byte 1"},      // three padding characters
        {"Zg==Zm9v", "invalid base64 at byte 2"},  // padding in the middle
        {"Zh==", "invalid base64 at byte 1"},      // left-over bits not zero
        {"Zm9=", "invalid base64 at byte 2"},     {"Zm 9", "invalid base64 at byte 2"},
    };
    for (const auto& c : cases) {
        auto r = base64_decode(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message, c.error) << c.text;
    }
}
