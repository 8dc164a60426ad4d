// Paths with non-ASCII names round-trip through their UTF-8 text; on Windows an
// unpaired surrogate becomes the replacement character.

#include "qv-base/format.h"
#include "qv-base/path_text.h"

#include <gtest/gtest.h>

using namespace qv::base;

TEST(PathText, RoundTripsNonAsciiNames) {
    const std::string name = "Ann\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80.toml";  // Anné — 😀.toml
    std::filesystem::path p = path_from_utf8(name);
    EXPECT_EQ(path_text(p), name);
    EXPECT_EQ(format("cannot read {}", p), "cannot read " + name);
    // The whole path, folders and all, in the platform's own separators.
    std::filesystem::path nested = path_from_utf8("caf\xC3\xA9") / p;
    EXPECT_EQ(format("cannot read {}", nested), "cannot read " + path_text(nested));
    EXPECT_EQ(path_text(nested).size(), name.size() + 6);
}

#ifdef _WIN32
TEST(PathText, UnpairedSurrogateBecomesReplacementCharacter) {
    std::filesystem::path p(std::wstring{L'a', wchar_t(0xD800), L'b'});
    EXPECT_EQ(path_text(p), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(format("{}", p), "a\xEF\xBF\xBD" "b");  // never throws
}
#endif
