// The raw capture file under a folder that refuses new folders: the message names that
// folder and the system's reason.

#include "qv-base/format.h"
#include "qv-dictation/capture_file.h"
#include "qv-os/error.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(CreateRawFilePosix, AFolderThatCannotBeWrittenIsNamed) {
    qv::testing::TempDir dir;
    // Root writes into any folder of ours whatever its mode; /sys takes no new folder from
    // anyone.
    fs::path locked = dir / "data";
    if (geteuid() == 0) {
        locked = "/sys";
    } else {
        fs::create_directories(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    ASSERT_TRUE(fs::is_directory(locked));
    const fs::path raw = locked / "tolvane" / "audio" / "1.raw";
    auto made = qv::dictation::create_raw_file(raw);
    if (geteuid() != 0) fs::permissions(locked, fs::perms::owner_all);
    ASSERT_FALSE(made);
    const std::string start = qv::base::format("{}: {}: the folder {} cannot be written: ", raw,
                                               qv::os::os_error_text(qv::os::not_found_code()), locked);
    EXPECT_TRUE(made.error().message.starts_with(start)) << made.error().message;
    // The system's reason follows, in its usual form.
    EXPECT_TRUE(made.error().message.ends_with(")")) << made.error().message;
    EXPECT_GT(made.error().message.size(), start.size() + 2);
    EXPECT_FALSE(fs::exists(locked / "tolvane"));
}
