/*
 * Checks that UTF-8 text survives the trip into a path and back, and that the strict and lenient
 * ways back part on malformed names.
 */
#include "qv-os/path_text.h"

#include <gtest/gtest.h>

using namespace qv::os;

TEST(PathText, UnicodeRoundTripsWithoutTheCodePage) {
    for (std::string text : {"plain", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\x99", ""}) {
        auto path = path_from_utf8(text);
        EXPECT_EQ(path_to_utf8(path), text);
        EXPECT_EQ(path_to_utf8_strict(path), text);
    }
#ifdef _WIN32
    EXPECT_EQ(path_from_utf8("\xC3\xA9").native(), L"\u00E9");
#endif
}

TEST(PathText, InvalidNamesAreMadeVisibleOrRefused) {
#ifdef _WIN32
    // A high surrogate without its partner has no UTF-8 form.
    std::filesystem::path bad(std::wstring(1, static_cast<wchar_t>(0xD800)));
#else
    std::filesystem::path bad(std::string("a\xFF"));
#endif
    EXPECT_EQ(path_to_utf8_strict(bad), std::nullopt);
    // These bytes are U+FFFD, the replacement character.
    EXPECT_NE(path_to_utf8(bad).find("\xEF\xBF\xBD"), std::string::npos);
}
