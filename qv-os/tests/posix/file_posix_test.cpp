// A regular file for writing on POSIX is created or emptied, but never through a link, a
// dangling link or a fifo, with or without a reader.

#include "qv-os/file.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;

TEST(FilePosix, ARegularFileIsCreatedOrEmptiedButNeverThroughALink) {
    TempDir dir;
    auto path = dir / "flood.txt";
    {
        auto file = qv::os::File::create_regular(path);
        ASSERT_TRUE(file) << file.error().message;
        ASSERT_TRUE(file->write_all("first"));
    }
    EXPECT_EQ(read_file(path), "first");
    {
        auto file = qv::os::File::create_regular(path);
        ASSERT_TRUE(file) << file.error().message;
        ASSERT_TRUE(file->write_all("2"));
    }
    EXPECT_EQ(read_file(path), "2");

    auto target = dir / "precious";
    write_file(target, "keep me");
    auto link = dir / "link";
    std::filesystem::create_symlink(target, link);
    auto refused = qv::os::File::create_regular(link);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, link.string() + " is a link or not a regular file");
    EXPECT_EQ(read_file(target), "keep me");

    auto dangling = dir / "dangling";
    std::filesystem::create_symlink(dir / "nowhere", dangling);
    EXPECT_FALSE(qv::os::File::create_regular(dangling));
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));

    auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto not_regular = qv::os::File::create_regular(fifo);  // no reader: must not wait
    ASSERT_FALSE(not_regular);
    // With a reader the fifo opens, and is refused as what it is: nothing reaches the reader.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto read_end_open = qv::os::File::create_regular(fifo);
    ASSERT_FALSE(read_end_open);
    EXPECT_EQ(read_end_open.error().message, fifo.string() + " is a link or not a regular file");
    ::close(reader);
}

}  // namespace
