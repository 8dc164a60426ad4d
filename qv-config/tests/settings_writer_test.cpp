// The settings writers' lock: a save from an older copy keeps the hub switch of the file, an
// edit leaves a file that does not load alone, racing writers lose no update, and a load that
// migrates the file waits for the lock.

#include "qv-config/settings_writer.h"
#include "settings_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qv::config;
using namespace qv::config::testing;

namespace {

Dirs dirs_in(const TempDir& dir) {
    Dirs dirs;
    dirs.config = dir.path();
    dirs.data = dir.path();
    dirs.state = dir.path();
    dirs.runtime = dir.path();
    return dirs;
}

bool hub_enabled_on_disk(const Dirs& dirs) {
    auto loaded = load_user_settings(dirs);
    EXPECT_TRUE(loaded) << loaded.error().to_string();
    return loaded && loaded->settings.hub.enabled;
}

}  // namespace

TEST(SettingsWriter, ASaveFromAnOlderCopyKeepsTheHubSwitchOfTheFile) {
    TempDir dir;
    Dirs dirs = dirs_in(dir);
    Settings copy = default_settings();  // read before the switch was turned on
    ASSERT_TRUE(edit_user_settings(dirs, [](Settings& s) { s.hub.enabled = true; }));

    copy.orb.x = 40;
    ASSERT_TRUE(save_settings_copy(copy, dirs));
    EXPECT_TRUE(copy.hub.enabled);
    auto loaded = load_user_settings(dirs);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->settings.hub.enabled);
    EXPECT_EQ(loaded->settings.orb.x, 40);

    // Without a file the copy is written as it stands.
    TempDir empty;
    Settings fresh = default_settings();
    ASSERT_TRUE(save_settings_copy(fresh, dirs_in(empty)));
    EXPECT_FALSE(hub_enabled_on_disk(dirs_in(empty)));
}

TEST(SettingsWriter, AnEditLeavesAFileThatDoesNotLoadAlone) {
    TempDir dir;
    Dirs dirs = dirs_in(dir);
    std::filesystem::create_directories(settings_path(dirs).parent_path());
    write_file(settings_path(dirs), "version = [");
    auto edited = edit_user_settings(dirs, [](Settings& s) { s.hub.enabled = true; });
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().message, load_user_settings(dirs).error().to_string());
    EXPECT_EQ(read_file(settings_path(dirs)), "version = [");
}

TEST(SettingsWriter, RacingWritersLoseNoUpdate) {
    TempDir dir;
    Dirs dirs = dirs_in(dir);
    ASSERT_TRUE(save_user_settings(default_settings(), dirs));
    std::atomic<bool> last{false};
    std::thread toggler([&] {
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(edit_user_settings(dirs, [&](Settings& s) {
                s.hub.enabled = !s.hub.enabled;
                last = s.hub.enabled;
            }));
        }
    });
    Settings copy = default_settings();
    for (int i = 0; i < 100; ++i) {
        copy.orb.y = i;
        ASSERT_TRUE(save_settings_copy(copy, dirs));
        ASSERT_TRUE(load_user_settings(dirs)) << "after save " << i;
    }
    toggler.join();
    EXPECT_EQ(hub_enabled_on_disk(dirs), last.load());
    EXPECT_FALSE(last.load());  // toggled an even number of times
    auto loaded = load_user_settings(dirs);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->settings.orb.y, 99);
}

TEST(SettingsWriter, ALoadThatMigratesTheFileWritesItUnderTheLock) {
    TempDir dir;
    Dirs dirs = dirs_in(dir);
    std::filesystem::create_directories(settings_path(dirs).parent_path());
    const std::string old = "[shortcuts]\ndictate = \"<Control>space\"\n";
    write_file(settings_path(dirs), old);

    std::atomic<bool> loaded{false};
    std::thread loader;
    {
        auto lock = lock_settings_writer();  // another writer is between its load and its save
        loader = std::thread([&] {
            EXPECT_TRUE(load_user_settings(dirs));
            loaded = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(loaded);
        EXPECT_EQ(read_file(settings_path(dirs)), old);
        ASSERT_TRUE(edit_user_settings(dirs, [](Settings& s) { s.hub.enabled = true; }));
    }
    loader.join();
    EXPECT_TRUE(hub_enabled_on_disk(dirs));
}
