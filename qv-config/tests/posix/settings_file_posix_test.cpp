// settings.toml on POSIX: a migration whose write-back fails, a migration killed while it
// writes its backup, permissions kept but never the read-only ones, saves through links (the
// links kept, the temporary beside the file they reach, even on another file system), and
// links that lead nowhere or round in a loop.

#include "../settings_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <set>
#include <string>
#include <vector>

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

// A start-up killed (kill -9) while the migration writes its backup, at small scale: a child
// process loads an old file large enough that the backup takes a while to write, and is
// killed as soon as the backup's temporary shows; the next load, which migrates and saves,
// clears what the dead writer left.
TEST(SettingsFilePosix, ATemporaryOfABackupWhoseWriterWasKilledGoesWithTheNextLoad) {
    TempDir dir;
    const fs::path path = dir / "settings.toml";
    const std::string old = "[general]\nlog_level = \"debug\"\n# " + std::string(std::size_t{1} << 20, 'x') + "\n";
    const auto backup_temporaries = [&](const std::string& of) {
        std::size_t count = 0;
        for (const std::string& name : names(dir.path()))
            count += name.starts_with(".settings.toml.v0.bak." + of) && name.ends_with(".tmp") ? 1 : 0;
        return count;
    };
    // A kill may come just after the rename: tried again, a few times at most.
    for (int round = 0; round < 20 && backup_temporaries("") == 0; ++round) {
        write_file(path, old);
        fs::remove(dir / "settings.toml.v0.bak");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)load_settings(path);
            _exit(0);
        }
        const std::string mine = std::to_string(child) + ".";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (backup_temporaries(mine) == 0 && waitpid(child, nullptr, WNOHANG) == 0 &&
               std::chrono::steady_clock::now() < limit) {
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    ASSERT_EQ(backup_temporaries(""), 1u) << "no kill landed while the backup was written";

    LoadedSettings loaded = load_ok(path);
    EXPECT_EQ(loaded.migrated_from, 0u);
    EXPECT_EQ(loaded.settings.general.log_level, "debug");
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"settings.toml", "settings.toml.v0.bak"}));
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

namespace {

// A link as the user made it: its name in the config folder and the target it holds.
struct Link {
    std::string name;
    std::string target;
};

struct LinkCase {
    const char* name;
    std::vector<Link> links;  // the first is settings.toml
    std::string file;         // the file at the end, from the scratch folder
};

// Makes the config folder afresh with the links in it; their names.
std::set<std::string> fresh_links(const fs::path& folder, const std::vector<Link>& links) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::set<std::string> made;
    for (const Link& link : links) {
        fs::create_symlink(link.target, folder / link.name);
        made.insert(link.name);
    }
    return made;
}

}  // namespace

TEST(SettingsFilePosix, ASaveThroughLinksReplacesTheFileTheyLeadToAndKeepsTheLinks) {
    TempDir dir;
    const std::string root = dir.path().string();
    const LinkCase cases[] = {
        {"a link into another folder", {{"settings.toml", root + "/dotfiles/tolvane.toml"}},
         "dotfiles/tolvane.toml"},
        {"a relative link", {{"settings.toml", "../dotfiles/tolvane.toml"}}, "dotfiles/tolvane.toml"},
        {"a chain of two links",
         {{"settings.toml", "middle.toml"}, {"middle.toml", "../dotfiles/tolvane.toml"}},
         "dotfiles/tolvane.toml"},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "dotfiles");
        fs::create_directories(dir / "dotfiles");
        const std::set<std::string> link_names = fresh_links(dir / "cfg", c.links);
        const fs::path file = dir / c.file;
        write_file(file, "version = 1\n[terminal]\nfont_size = 20\n");
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);

        EXPECT_EQ(load_ok(dir / "cfg" / "settings.toml").settings.terminal.font_size, 20);
        auto saved = save_settings(default_settings(), dir / "cfg" / "settings.toml");
        ASSERT_TRUE(saved) << saved.error().message;

        for (const Link& link : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir / "cfg" / link.name)) << link.name;
            EXPECT_EQ(fs::read_symlink(dir / "cfg" / link.name), fs::path(link.target)) << link.name;
        }
        EXPECT_EQ(read_file(file), golden_defaults());
        EXPECT_EQ(names(dir / "cfg"), link_names) << "nothing was written beside the links";
        EXPECT_EQ(names(dir / "dotfiles"), std::set<std::string>{"tolvane.toml"}) << "no temporary is left";
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "the target's permissions are kept";
    }
}

TEST(SettingsFilePosix, TheTemporaryLiesBesideTheFileALinkLeadsTo) {
    // A folder on another file system than the link's: a temporary beside the link could
    // not be renamed over the file there.
    const fs::path shm = "/dev/shm";
    struct stat other {};
    TempDir dir;
    struct stat here {};
    if (stat(shm.c_str(), &other) != 0 || stat(dir.path().c_str(), &here) != 0 || other.st_dev == here.st_dev ||
        access(shm.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "no second file system to link into";
    }
    const fs::path dotfiles = shm / ("tolvane-settings-test-" + std::to_string(getpid()));
    fs::create_directories(dotfiles);
    write_file(dotfiles / "tolvane.toml", "version = 1\n");
    fs::create_symlink(dotfiles / "tolvane.toml", dir / "settings.toml");
    auto saved = save_settings(default_settings(), dir / "settings.toml");
    EXPECT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(read_file(dotfiles / "tolvane.toml"), golden_defaults());
    EXPECT_TRUE(fs::is_symlink(dir / "settings.toml"));
    EXPECT_EQ(names(dotfiles), std::set<std::string>{"tolvane.toml"});
    fs::remove_all(dotfiles);
}

TEST(SettingsFilePosix, AFileALinkLeadsToIsMovedAsideBesideItWhenItDoesNotLoad) {
    TempDir dir;
    fs::create_directories(dir / "dotfiles");
    write_file(dir / "dotfiles" / "tolvane.toml", "[general\n");
    fs::create_symlink("dotfiles/tolvane.toml", dir / "settings.toml");
    ASSERT_TRUE(save_settings(default_settings(), dir / "settings.toml"));
    EXPECT_TRUE(fs::is_symlink(dir / "settings.toml"));
    EXPECT_EQ(read_file(dir / "dotfiles" / "tolvane.toml"), golden_defaults());
    std::set<std::string> kept = names(dir / "dotfiles");
    ASSERT_EQ(kept.size(), 2u);
    const std::string aside = *kept.rbegin();
    EXPECT_TRUE(aside.starts_with("tolvane.toml.unreadable-")) << aside;
    EXPECT_EQ(read_file(dir / "dotfiles" / aside), "[general\n");
}

TEST(SettingsFilePosix, ALinkThatLeadsNowhereIsAnErrorAndStaysALink) {
    TempDir dir;
    const fs::path path = dir / "cfg" / "settings.toml";
    struct Case {
        const char* name;
        std::vector<Link> links;
        std::string message;
    };
    const Case cases[] = {
        {"dangling",
         {{"settings.toml", "../dotfiles/tolvane.toml"}},
         text_of(path) + " is a link to " + text_of(dir / "cfg" / "../dotfiles/tolvane.toml") +
             ", which does not exist"},
        {"dangling after a second link",
         {{"settings.toml", "middle.toml"}, {"middle.toml", "gone.toml"}},
         text_of(path) + " is a link to " + text_of(dir / "cfg" / "gone.toml") + ", which does not exist"},
        {"a loop of one", {{"settings.toml", "settings.toml"}},
         text_of(path) + " is a link that never reaches a file (the links go round in a loop)"},
        {"a loop of two",
         {{"settings.toml", "middle.toml"}, {"middle.toml", "settings.toml"}},
         text_of(path) + " is a link that never reaches a file (the links go round in a loop)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> link_names = fresh_links(dir / "cfg", c.links);
        auto saved = save_settings(default_settings(), path);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message, c.message);
        EXPECT_EQ(names(dir / "cfg"), link_names);
        for (const Link& link : c.links)
            EXPECT_EQ(fs::read_symlink(dir / "cfg" / link.name), fs::path(link.target)) << link.name;
        EXPECT_FALSE(fs::exists(dir / "dotfiles"));
    }
}
