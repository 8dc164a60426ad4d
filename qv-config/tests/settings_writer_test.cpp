// The settings writers' lock: a save from an older copy keeps the hub switch of the file and
// never writes over a file it cannot read, an edit leaves a file that does not load alone, racing writers lose no update, and a load that
// migrates the file waits for the lock.

#include "qv-config/settings_writer.h"
#include "qv-base/path_text.h"
#include "settings_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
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

// A folder where the file should be: a read that fails every time, as for a file another
// program holds. The copy's hub switch may be older than the file's: nothing is written.
TEST(SettingsWriter, ASaveFromACopyNeverWritesOverAFileItCannotRead) {
    TempDir dir;
    Dirs dirs = dirs_in(dir);
    std::filesystem::create_directories(settings_path(dirs));
    Settings copy = default_settings();
    auto saved = save_settings_copy(copy, dirs);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message.starts_with(qv::base::path_text(settings_path(dirs)) +
                                                  " cannot be read, so it is not overwritten: "))
        << saved.error().message;
    EXPECT_TRUE(std::filesystem::is_directory(settings_path(dirs)));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(settings_path(dirs).parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

// The file could not be read when the program loaded its copy, and can be read later: the
// defaults the program went on with never replace it.
TEST(SettingsWriter, ACopyMadeFromTheDefaultsNeverReplacesTheFile) {
    TempDir dir;
    Dirs dirs = dirs_in(dir);
    std::filesystem::create_directories(settings_path(dirs));
    auto loaded = load_settings_copy(dirs);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().unread);
    std::filesystem::remove(settings_path(dirs));
    ASSERT_TRUE(edit_user_settings(dirs, [](Settings& s) { s.orb.x = 77; }));
    const std::string kept = read_file(settings_path(dirs));

    Settings copy = default_settings();
    auto saved = save_settings_copy(copy, dirs);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, qv::base::path_text(settings_path(dirs)) +
                                         " could not be read when the settings were loaded, so the defaults are "
                                         "not written over it");
    EXPECT_EQ(read_file(settings_path(dirs)), kept);

    // A copy that was loaded from the file is saved as before.
    TempDir other;
    Dirs readable = dirs_in(other);
    ASSERT_TRUE(edit_user_settings(readable, [](Settings& s) { s.orb.x = 5; }));
    auto copied = load_settings_copy(readable);
    ASSERT_TRUE(copied);
    copied->settings.orb.x = 6;
    ASSERT_TRUE(save_settings_copy(copied->settings, readable));
    EXPECT_EQ(load_user_settings(readable)->settings.orb.x, 6);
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
