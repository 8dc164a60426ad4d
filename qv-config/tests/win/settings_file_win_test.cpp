// settings.toml on Windows: a save never passes the read-only attribute on to the new file,
// keeps the others, and leaves no temporary behind.

#include "../settings_files.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace qv::config;
using namespace qv::config::testing;
namespace fs = std::filesystem;

// A read-only settings file is the user's to unlock, but it never spreads: the new file
// never inherits the attribute, and a refused save leaves nothing behind that would block
// the next one.
TEST(SettingsFileWindows, TheReadOnlyAttributeIsNeverInherited) {
    TempDir dir;
    fs::path path = dir / "settings.toml";
    write_file(path, "version = 1\n");
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

    auto first = save_settings(default_settings(), path);
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"settings.toml"}) << "no temporary is left";
    if (!first) {
        EXPECT_EQ(read_file(path), "version = 1\n");
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(save_settings(default_settings(), path));
    }
    EXPECT_EQ(read_file(path), golden_defaults());
    DWORD attributes = GetFileAttributesW(path.c_str());
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << "the other attributes are kept";
}
