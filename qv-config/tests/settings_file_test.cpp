// settings.toml on disk: a missing file, the migration of the old layout with its one backup,
// loads that never write a current file, load failures with their messages, a file that does
// not load moved aside by a save and one that cannot be read left alone, concurrent saves,
// dead writers' temporaries cleared.

#include "qv-config/settings_toml.h"
#include "qv-os/read_retry.h"
#include "settings_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

using namespace qv::config;
namespace fs = std::filesystem;

using namespace qv::config::testing;

namespace {

// Tries without waiting, counting the pauses.
qv::os::ReadRetry quick_retry(int& pauses) {
    qv::os::ReadRetry retry;
    retry.pause = [&pauses](std::chrono::milliseconds) { ++pauses; };
    return retry;
}

// The one file moved aside by a save, or "" when there is none.
fs::path moved_aside(const fs::path& folder) {
    fs::path found;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (text_of(e.path().filename()).starts_with("settings.toml.unreadable-")) {
            EXPECT_TRUE(found.empty()) << "more than one file moved aside";
            found = e.path();
        }
    }
    return found;
}

}  // namespace

TEST(SettingsFile, AMissingFileGivesTheDefaultsAndCreatesNothing) {
    TempDir dir;
    fs::path path = dir / "tolvane" / "settings.toml";
    LoadedSettings loaded = load_ok(path);
    EXPECT_EQ(loaded.settings, default_settings());
    EXPECT_TRUE(loaded.warnings.empty());
    EXPECT_FALSE(loaded.migrated_from);
    EXPECT_FALSE(fs::exists(dir / "tolvane"));
}

TEST(SettingsFile, SavingCreatesTheFolderAndWritesTheDefaultsLayout) {
    TempDir dir;
    fs::path path = dir / "a" / "tolvane" / "settings.toml";
    ASSERT_TRUE(save_settings(default_settings(), path));
    EXPECT_EQ(read_file(path), golden_defaults());
    EXPECT_EQ(names(path.parent_path()), std::set<std::string>{"settings.toml"}) << "no temporary is left";
    // A bare name, nothing at all, and a root: none has a folder that holds it.
    for (const fs::path& nowhere : {fs::path("settings.toml"), fs::path(), dir.path().root_path()}) {
        auto saved = save_settings(default_settings(), nowhere);
        ASSERT_FALSE(saved) << nowhere;
        EXPECT_EQ(saved.error().message, "no parent directory") << nowhere;
    }
}

TEST(SettingsFile, AnOldLayoutIsMigratedOnceWithItsBackup) {
    TempDir dir;
    fs::path path = dir / "settings.toml";
    fs::path backup = dir / "settings.toml.v0.bak";
    const std::string old =
        "[shortcuts]\ndictate = \"<Control>space\"\noverlay = \"Hyper+A\"\nextra = \"<Alt>F4\"\n"
        "[terminal]\nfont_size = 100\n";
    write_file(path, old);

    LoadedSettings loaded = load_ok(path);
    EXPECT_EQ(loaded.settings.version, 1u);
    EXPECT_EQ(loaded.settings.shortcuts.dictate, "Ctrl+Space");
    EXPECT_EQ(loaded.settings.shortcuts.overlay, "Hyper+A");
    EXPECT_EQ(loaded.settings.terminal.font_size, 48.0f);
    EXPECT_EQ(loaded.warnings, std::vector<std::string>{"terminal.font_size 100 is out of range; using 48"});
    EXPECT_EQ(loaded.migrated_from, 0u);
    EXPECT_EQ(read_file(backup), old);
    // Written back validated, in the current layout.
    Settings expected = default_settings();
    expected.shortcuts.dictate = "Ctrl+Space";
    expected.shortcuts.overlay = "Hyper+A";
    expected.terminal.font_size = 48.0f;
    EXPECT_EQ(read_file(path), serialize_settings(expected).value());

    // The user puts an old file back: it is migrated again, the first backup stays.
    write_file(path, "version = -3\n[general]\nlog_level = \"debug\"\n");
    loaded = load_ok(path);
    EXPECT_EQ(loaded.migrated_from, 0u);
    EXPECT_EQ(loaded.settings.general.log_level, "debug");
    EXPECT_EQ(read_file(backup), old);
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"settings.toml", "settings.toml.v0.bak"}));

    // An empty file is layout 0 as well.
    fs::remove(backup);
    write_file(path, "");
    loaded = load_ok(path);
    EXPECT_EQ(loaded.migrated_from, 0u);
    EXPECT_EQ(read_file(backup), "");
    EXPECT_EQ(read_file(path), golden_defaults());
}

TEST(SettingsFile, ACurrentFileIsNeverWrittenByALoad) {
    TempDir dir;
    fs::path path = dir / "settings.toml";
    for (const char* text : {"version = 1\n", "version = 1\n[terminal]\nfont_size = 100\n"}) {
        write_file(path, text);
        LoadedSettings loaded = load_ok(path);
        EXPECT_FALSE(loaded.migrated_from);
        EXPECT_EQ(read_file(path), text);
        EXPECT_EQ(names(dir.path()), std::set<std::string>{"settings.toml"});
    }
    EXPECT_EQ(load_ok(path).settings.terminal.font_size, 48.0f);
}

TEST(SettingsFile, LoadFailuresSayWhatAndWhere) {
    TempDir dir;
    fs::path path = dir / "settings.toml";
    const std::string shown = text_of(path);
    struct Case {
        std::string text;
        SettingsError::Kind kind;
        std::string message;
    };
    const Case cases[] = {
        {"version = 2\n", SettingsError::Kind::Newer,
         shown + " has version 2, newer than this build understands (1); not touching it"},
        {"version = \"1\"\n", SettingsError::Kind::Invalid,
         shown + ": `version` must be an integer, got string"},
        {"version = 1.0\n", SettingsError::Kind::Invalid,
         shown + ": `version` must be an integer, got float"},
        {"version = [1]\n", SettingsError::Kind::Invalid,
         shown + ": `version` must be an integer, got array"},
        {"[general\nx = 1\n", SettingsError::Kind::Parse,
         shown + " is not valid TOML: error while parsing table header: expected ']', saw '\\n' at line 1, "
                 "column 9"},
        {"a = 1\na = 2\n", SettingsError::Kind::Parse,
         shown + " is not valid TOML: error while parsing key-value pair: cannot redefine existing integer "
                 "'a' at "
                 "line 2, column 5"},
        // What the parser quotes as it saw it stays on the message's one line.
        {"a = fa\nb = 1\n", SettingsError::Kind::Parse,
         shown + " is not valid TOML: error while parsing boolean: expected 'false', saw 'fa\\n' at line 1, "
                 "column 7"},
        {"a = tr\x01\n", SettingsError::Kind::Parse,
         shown + " is not valid TOML: error while parsing boolean: expected 'true', saw 'tr\\u{1}' at line 1, "
                 "column 7"},
        {"[general]\nlog_level = 3\n", SettingsError::Kind::Invalid,
         shown + ": invalid type: integer `3`, expected a string for key `general.log_level` at line 2, "
                 "column 13"},
        {"shortcuts = \"Ctrl+A\"\n", SettingsError::Kind::Invalid,
         shown +
             ": invalid type: string \"Ctrl+A\", expected struct Shortcuts for key `shortcuts` at line 1, "
             "column 13"},
        {"x = \"\xff\"\n", SettingsError::Kind::Read,
         "cannot read " + shown + ": stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        write_file(path, c.text);
        auto loaded = load_settings(path);
        ASSERT_FALSE(loaded) << c.text;
        EXPECT_EQ(loaded.error().kind, c.kind) << c.text;
        EXPECT_EQ(loaded.error().path, shown);
        EXPECT_EQ(loaded.error().to_string(), c.message);
        EXPECT_FALSE(loaded.error().unread) << "the bytes were read";
        EXPECT_EQ(read_file(path), c.text) << "a failed load changes nothing";
        EXPECT_EQ(names(dir.path()), std::set<std::string>{"settings.toml"}) << "and backs nothing up";
    }
    EXPECT_EQ(load_settings(path).error().version, 0);
    write_file(path, "version = 2\n");
    EXPECT_EQ(load_settings(path).error().version, 2);

    // A folder where the file should be is no missing file: a read that fails, tried again.
    fs::remove(path);
    fs::create_directory(path);
    int pauses = 0;
    auto loaded = load_settings(path, quick_retry(pauses));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, SettingsError::Kind::Read);
    EXPECT_TRUE(loaded.error().unread);
    EXPECT_TRUE(loaded.error().to_string().starts_with("cannot read " + shown + ": "));
    EXPECT_GT(pauses, 5);
}

// What stands at the path when a save reads it first: a folder (a read that fails, as for a
// file another program holds), which may be replaced during the save's pauses.
struct HeldCase {
    const char* name;
    // At this pause the folder goes and this text is written; never when 0.
    int freed_at_pause;
    std::string text;
    const char* answer;  // "" for success
    bool moved_aside;
};

TEST(SettingsFile, ASaveNeverWritesOverAFileItCannotRead) {
    const HeldCase cases[] = {
        {"held all along", 0, "", "cannot be read, so it is not overwritten: ", false},
        {"held for a moment", 3, "[general]\nlog_level = \"debug\"\n", "", false},
        {"held, then found not to load", 2, "[general\n", "", true},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path path = dir / "settings.toml";
        fs::create_directory(path);
        int pauses = 0;
        qv::os::ReadRetry retry = quick_retry(pauses);
        retry.pause = [&](std::chrono::milliseconds) {
            if (++pauses != c.freed_at_pause) return;
            fs::remove(path);
            write_file(path, c.text);
        };
        auto saved = save_settings(default_settings(), path, retry);
        if (*c.answer != '\0') {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error().message.substr(0, text_of(path).size() + 1), text_of(path) + " ");
            EXPECT_NE(saved.error().message.find(c.answer), std::string::npos) << saved.error().message;
            EXPECT_TRUE(fs::is_directory(path)) << "left where it is";
            EXPECT_EQ(names(dir.path()), std::set<std::string>{"settings.toml"});
            continue;
        }
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_EQ(read_file(path), golden_defaults());
        fs::path aside = moved_aside(dir.path());
        EXPECT_EQ(!aside.empty(), c.moved_aside);
        if (!aside.empty()) {
            EXPECT_EQ(read_file(aside), c.text);
        }
    }
}

TEST(SettingsFile, ASaveMovesAFileThatDoesNotLoadAsideFirst) {
    const std::string unreadable[] = {"[general\n", "version = 2\n", "[agents]\nmode = \"Ask\"\n",
                                      "\xff\xfe"};
    for (const auto& text : unreadable) {
        TempDir dir;
        fs::path path = dir / "settings.toml";
        write_file(path, text);
        ASSERT_TRUE(save_settings(default_settings(), path));
        EXPECT_EQ(read_file(path), golden_defaults());
        fs::path aside = moved_aside(dir.path());
        ASSERT_FALSE(aside.empty()) << text;
        EXPECT_EQ(read_file(aside), text);
        std::string suffix =
            text_of(aside.filename()).substr(std::string("settings.toml.unreadable-").size());
        EXPECT_GE(suffix.size(), 13u);
        EXPECT_EQ(suffix.find_first_not_of("0123456789"), std::string::npos) << suffix;
        // A file that loads is simply replaced.
        ASSERT_TRUE(save_settings(default_settings(), path));
        EXPECT_EQ(names(dir.path()).size(), 2u);
    }
}

TEST(SettingsFile, ConcurrentSavesNeverTearTheFile) {
    TempDir dir;
    fs::path path = dir / "settings.toml";
    Settings a = default_settings();
    Settings b = default_settings();
    b.general.log_level = std::string(5000, 'b');
    std::vector<std::thread> writers;
    for (const Settings* s : {&a, &b}) {
        writers.emplace_back([s, &path] {
            for (int i = 0; i < 20; ++i)
                EXPECT_TRUE(save_settings(*s, path));
        });
    }
    for (int i = 0; i < 20; ++i) {
        auto loaded = load_settings(path);
        ASSERT_TRUE(loaded) << loaded.error().to_string();
        EXPECT_TRUE(loaded->settings == a || loaded->settings == b);
    }
    for (auto& w : writers)
        w.join();
    LoadedSettings last = load_ok(path);
    EXPECT_TRUE(last.settings == a || last.settings == b);
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"settings.toml"});
}

// The settings file's and the migration backup's: what a writer killed while it wrote them
// left behind goes with the next save; a fixed name is no writer's own and stays.
TEST(SettingsFile, ASaveClearsTemporariesThatDeadWritersLeft) {
    TempDir dir;
    fs::path path = dir / "settings.toml";
    // Process ids are multiples of 4 on Windows and below 2^22 on Linux: none runs as 4294967291.
    for (const char* stale : {".settings.toml.4294967291.0.tmp", ".settings.toml.v0.bak.4294967291.3.tmp"})
        write_file(dir / stale, "half a");
    write_file(dir / ".settings.toml.tmp", "a fixed name is no writer's own");
    write_file(dir / ".settings.toml.v0.bak.tmp", "nor is this");
    ASSERT_TRUE(save_settings(default_settings(), path));
    EXPECT_EQ(names(dir.path()),
              (std::set<std::string>{".settings.toml.tmp", ".settings.toml.v0.bak.tmp", "settings.toml"}));
}

TEST(SettingsFile, UserSettingsLiveInTheConfigFolder) {
    TempDir dir;
    Dirs dirs{dir / "cfg", dir / "data", dir / "state", dir / "run"};
    Settings s = default_settings();
    s.hub.enabled = true;
    ASSERT_TRUE(save_user_settings(s, dirs));
    EXPECT_TRUE(fs::exists(dir / "cfg" / "tolvane" / "settings.toml"));
    EXPECT_EQ(load_user_settings(dirs)->settings, s);
}
