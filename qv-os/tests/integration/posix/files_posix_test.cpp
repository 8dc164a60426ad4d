// Private folders and replacement on POSIX: a folder made owner-only whatever the umask, folders
// others may write to refused and left as they were, links and other users' folders refused,
// permission bits copied only when asked, and a named temporary that never follows a link.

#include "qv-os/files.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

namespace fs = std::filesystem;
using qv::testing::TempDir;

namespace {

// Uses lstat so that a link would report its own mode, not its target's. The mask 07777 drops the
// file type but keeps the sticky bit, which the 01777 case needs for its comparison.
mode_t mode_of(const fs::path& path) {
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(PrivateDir, IsOwnerOnlyWhateverTheUmask) {
    TempDir dir;
    // The mask is 0277, so a plain mkdir with 0700 would leave 0500. The umask belongs to the
    // whole process, so it is put back before the first ASSERT, which could leave the test early.
    mode_t old = ::umask(0077 | 0200);  // would even take the owner's write bit
    qv::base::Status made = qv::os::create_private_dir(dir / "run");
    ::umask(old);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(mode_of(dir / "run"), 0700u);
}

// One folder mode and the exact refusal it must give. The name becomes part of the test's name, so
// it must be unique and hold only letters, digits and underscores.
struct RefusedFolder {
    const char* name;
    mode_t mode;
    const char* message;
};

class RefusedFolderTest : public ::testing::TestWithParam<RefusedFolder> {};

TEST_P(RefusedFolderTest, IsRefusedAndLeftAsItWas) {
    TempDir dir;
    fs::path run = dir / "run";
    ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
    // mkdir filters its mode through the umask: under 022, 0777 would become 0755, which is
    // accepted. chmod sets the exact bits.
    ASSERT_EQ(::chmod(run.c_str(), GetParam().mode), 0);
    qv::base::Status result = qv::os::create_private_dir(run);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, GetParam().message);
    // A refused folder is not repaired: its mode must be the same as before the call.
    EXPECT_EQ(mode_of(run), GetParam().mode);
}

// Each mode has a write bit for group or others: 0702 & 022 is 02, and 0770 & 022 is 020. The
// sticky bit in 01777 does not excuse it.
INSTANTIATE_TEST_SUITE_P(
    Modes, RefusedFolderTest,
    ::testing::Values(RefusedFolder{"everybody_writes", 0777, "the folder is writable by other users"},
                      RefusedFolder{"others_write", 0702, "the folder is writable by other users"},
                      RefusedFolder{"group_writes", 0770, "the folder is writable by other users"},
                      RefusedFolder{"sticky_tmp_like", 01777, "the folder is writable by other users"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrivateDir, AcceptsAFolderOthersMayOnlyRead) {
    TempDir dir;
    fs::path run = dir / "run";
    ASSERT_EQ(::mkdir(run.c_str(), 0755), 0);
    // 0755 & 022 is 0, so nobody else may write. An existing folder keeps its mode and is not
    // tightened to 0700.
    ASSERT_EQ(::chmod(run.c_str(), 0755), 0);
    EXPECT_TRUE(qv::os::create_private_dir(run));
    EXPECT_EQ(mode_of(run), 0755u);
}

TEST(PrivateDir, RefusesALinkToAGoodFolder) {
    TempDir dir;
    // The target would pass by itself, so the refusal below can only come from the link.
    ASSERT_TRUE(qv::os::create_private_dir(dir / "real"));
    fs::create_directory_symlink(dir / "real", dir / "run");
    qv::base::Status result = qv::os::create_private_dir(dir / "run");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the folder is a link, not a real folder");
    // A dangling link is no better.
    fs::create_directory_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_FALSE(qv::os::create_private_dir(dir / "dangling"));
    // The call must not create the missing target through the link.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(PrivateDir, RefusesAFolderOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    TempDir dir;
    fs::path run = dir / "run";
    ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
    // The mode stays 0700, so the owner is the only ground for refusal.
    ASSERT_EQ(::chown(run.c_str(), 65534, 65534), 0);
    qv::base::Status result = qv::os::create_private_dir(run);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the folder belongs to another user");
}

TEST(ReplaceFile, CopiesThePermissionBitsOnlyWhenAsked) {
    TempDir dir;
    fs::path target = dir / "settings.toml";
    qv::testing::write_file(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

    ASSERT_TRUE(qv::os::replace_file(target, "copied", {".settings.toml.tmp", true}));
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(qv::testing::read_file(target), "copied");

    // A fixed umask makes the result predictable: a file created with 0666 ends as 0644. The 0640
    // left by the step above must not carry over.
    mode_t old = ::umask(022);
    ASSERT_TRUE(qv::os::replace_file(target, "plain", {}));
    ::umask(old);
    EXPECT_EQ(mode_of(target), 0644u);
}

TEST(ReplaceFile, NamedTemporaryNeverFollowsALink) {
    TempDir dir;
    fs::path victim = dir / "victim";
    qv::testing::write_file(victim, "untouched");
    // The link sits at the temporary's name, so opening that name through it would overwrite the
    // victim.
    fs::create_symlink(victim, dir / ".settings.toml.tmp");
    ASSERT_TRUE(qv::os::replace_file(dir / "settings.toml", "new", {".settings.toml.tmp", false}));
    EXPECT_EQ(qv::testing::read_file(victim), "untouched");
    EXPECT_EQ(qv::testing::read_file(dir / "settings.toml"), "new");
    // symlink_status looks at the entry itself, so even a leftover dangling link would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ".settings.toml.tmp")));
}

}  // namespace
