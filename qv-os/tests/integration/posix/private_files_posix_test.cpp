// Owner-only files on POSIX whatever the umask: a new file made 0600 with anything in the way
// refused, and a replacement that never keeps a wider mode, past a leftover temporary.

#include "qv-os/files.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

namespace fs = std::filesystem;
using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;

namespace {

mode_t file_mode(const fs::path& path) {
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Sets the umask for one test.
struct Umask {
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

}  // namespace

TEST(PrivateFile, IsNewAndOwnerOnlyWhateverTheUmask) {
    TempDir dir;
    Umask open_umask(0);
    ASSERT_TRUE(qv::os::create_private_file(dir / "secret.json", "{}"));
    EXPECT_EQ(file_mode(dir / "secret.json"), 0600u);
    EXPECT_EQ(read_file(dir / "secret.json"), "{}");

    // Anything in the way stops it: a file, a folder, a link (even one that leads nowhere).
    write_file(dir / "file", "old");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "nowhere", dir / "link");
    for (const char* name : {"file", "folder", "link"}) {
        auto made = qv::os::create_private_file(dir / name, "new");
        ASSERT_FALSE(made) << name;
        EXPECT_NE(made.error().message.find("(os error 17)"), std::string::npos) << made.error().message;
    }
    EXPECT_EQ(read_file(dir / "file"), "old");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(PrivateFile, ReplacingOwnerOnlyKeepsNoWiderMode) {
    TempDir dir;
    Umask open_umask(0);
    fs::path target = dir / "grant.json";
    write_file(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);

    qv::os::ReplaceOptions options;
    options.temporary_name = ".grant.json.tmp";
    options.owner_only = true;
    options.copy_attributes = true;  // owner-only wins over the old file's mode
    ASSERT_TRUE(qv::os::replace_file(target, "new", options));
    EXPECT_EQ(file_mode(target), 0600u);
    EXPECT_EQ(read_file(target), "new");
    EXPECT_FALSE(fs::exists(dir / ".grant.json.tmp"));

    // A leftover temporary of an interrupted write is no obstacle.
    write_file(dir / ".grant.json.tmp", "half");
    ASSERT_TRUE(qv::os::replace_file(target, "newer", options));
    EXPECT_EQ(read_file(target), "newer");

    // Without the option the umask decides, as before.
    ASSERT_TRUE(qv::os::replace_file(dir / "plain", "x"));
    EXPECT_EQ(file_mode(dir / "plain"), 0666u);
}
