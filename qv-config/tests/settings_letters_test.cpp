// Letters beyond ASCII where the TOML reader skips white space. This file is also built
// into qv-config-ubsan-tests, with the TOML parser under UndefinedBehaviorSanitizer, since
// a wrong answer there is undefined behaviour that a plain build may hide.

#include "settings_files.h"

#include <gtest/gtest.h>

#include <string>

using namespace qv::config;
using namespace qv::config::testing;

TEST(SettingsLetters, ALetterWhereWhiteSpaceMayStandIsNoWhiteSpace) {
    TempDir dir;
    const std::filesystem::path path = dir / "settings.toml";
    const std::string not_toml = text_of(path) + " is not valid TOML: ";
    struct Case {
        std::string text;
        std::string message;  // "" when the file loads
    };
    const Case cases[] = {
        // a = é: U+00E9 shares its block of the white space tables with U+00A0.
        {"\x61\x20\x3d\x20\xc3\xa9\x0a",
         not_toml + "error while parsing value: could not determine value type at line 1, column 5"},
        // "Щ", a control character, "m", DEL, "c".
        {"\xd0\xa9\x05\x6d\x7f\x63",
         not_toml + "error while parsing root table: expected keys, tables, whitespace or comments, saw 'Щ' at "
                    "line 1, column 1"},
        // U+00FF, and U+1681 and U+2010 beside the white space of their blocks.
        {"a = \xc3\xbf\n",
         not_toml + "error while parsing value: could not determine value type at line 1, column 5"},
        {"\xe1\x9a\x81 = 1\n",
         not_toml + "error while parsing root table: expected keys, tables, whitespace or comments, saw 'ᚁ' at "
                    "line 1, column 1"},
        {"a =\xe2\x80\x90 1\n",
         not_toml + "error while parsing value: could not determine value type at line 1, column 4"},
        // The same letters in a comment and a string are read as they are.
        {"# caf\xc3\xa9 \xe1\x9a\x81\nversion = 1\n[terminal]\nfont_family = \"Caf\xc3\xa9 Mono\"\n", ""},
    };
    for (const auto& c : cases) {
        write_file(path, c.text);
        auto loaded = load_settings(path);
        if (c.message.empty()) {
            ASSERT_TRUE(loaded) << c.text << ": " << loaded.error().to_string();
            EXPECT_EQ(loaded->settings.terminal.font_family, "Caf\xc3\xa9 Mono");
        } else {
            ASSERT_FALSE(loaded) << c.text;
            EXPECT_EQ(loaded.error().kind, SettingsError::Kind::Parse) << c.text;
            EXPECT_EQ(loaded.error().to_string(), c.message);
        }
    }
}
