#include "../settings_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qv::config;
using namespace qv::config::testing;
namespace fs = std::filesystem;

TEST(SettingsFilePosix, AFailedWriteBackKeepsTheMigratedSettings) {
    TempDir dir;
    // A name so long that no temporary file fits beside it, though the file reads fine.
    std::string name = std::string(240, 's') + ".toml";
    fs::path path = dir / name;
    const std::string old = "[shortcuts]\ndictate = \"<Control>space\"\n";
    write_file(path, old);
    LoadedSettings loaded = load_ok(path);
    EXPECT_EQ(loaded.settings.shortcuts.dictate, "Ctrl+Space");
    EXPECT_FALSE(loaded.migrated_from);
    ASSERT_EQ(loaded.warnings.size(), 1u);
    EXPECT_EQ(loaded.warnings[0],
              "cannot write the migrated settings back: File name too long (os error 36)");
    EXPECT_EQ(read_file(path), old);
    // The backup's own temporary file does not fit either; a failed backup is passed over.
    EXPECT_EQ(names(dir.path()), std::set<std::string>{name}) << "no temporary is left";
}

TEST(SettingsFilePosix, ASaveKeepsThePermissionsButNeverTheReadOnlyOnes) {
    TempDir dir;
    fs::path path = dir / "settings.toml";
    write_file(path, "version = 1\n");
    ASSERT_EQ(chmod(path.c_str(), 0440), 0);
    ASSERT_TRUE(save_settings(default_settings(), path));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(path), golden_defaults());
}
