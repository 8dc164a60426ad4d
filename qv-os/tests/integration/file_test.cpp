// One open file on disk: creating empties, writes grow the file while it is open, reads come
// back in order, and missing files and folders give the system's text.

#include "qv-os/file.h"

#include "qv-os/error.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <string>

using qv::os::File;
using qv::testing::TempDir;

TEST(File, CreateEmptiesWritesGrowAndReadsComeBackInOrder) {
    TempDir dir;
    const auto path = dir / "capture.raw";
    qv::testing::write_file(path, "old contents that must go");

    auto out = File::create(path);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->size().value(), 0u);
    ASSERT_TRUE(out->write_all("first "));
    ASSERT_TRUE(out->write_all(std::string(100000, 'x')));
    EXPECT_EQ(out->size().value(), 100006u);
    // The file on disk holds what was written, while the writer still has it open.
    EXPECT_EQ(qv::os::file_size(path).value(), 100006u);
    ASSERT_TRUE(out->sync());
    ASSERT_TRUE(out->close());

    auto in = File::open_read(path);
    ASSERT_TRUE(in) << in.error().message;
    std::string back;
    char buffer[4096];
    for (;;) {
        auto got = in->read(buffer, sizeof buffer);
        ASSERT_TRUE(got) << got.error().message;
        if (*got == 0) break;
        back.append(buffer, *got);
    }
    EXPECT_EQ(back, "first " + std::string(100000, 'x'));
}

TEST(File, MissingFilesAndFoldersGiveTheSystemsText) {
    TempDir dir;
    const std::string not_found = qv::os::os_error_text(qv::os::not_found_code());

    auto read = File::open_read(dir / "missing.raw");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, not_found);

    auto size = qv::os::file_size(dir / "missing.raw");
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error().message, not_found);

    // A file in a folder that does not exist cannot be created.
    auto created = File::create(dir / "no-folder" / "x.raw");
    ASSERT_FALSE(created);
    EXPECT_NE(created.error().message.find(" (os error "), std::string::npos) << created.error().message;
}
