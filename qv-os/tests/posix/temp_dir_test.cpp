// The test library's scratch folder: made fresh and empty under the temp folder, and a
// temp folder where nothing can be made fails the test at once instead of hanging it.

#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using qv::testing::ScopedEnv;
using qv::testing::TempDir;

TEST(TempDir, IsAFreshEmptyFolderUnderTheTempFolderAndGoesWithIt) {
    fs::path kept;
    {
        TempDir a;
        TempDir b;
        kept = a.path();
        EXPECT_NE(a.path(), b.path());
        EXPECT_EQ(a.path().parent_path(), fs::temp_directory_path());
        EXPECT_TRUE(fs::is_directory(a.path()));
        EXPECT_TRUE(fs::is_empty(a.path()));
        qv::testing::write_file(a / "f", "x");
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDir, ATempFolderWhereNothingCanBeMadeFailsAtOnce) {
    // /proc is a folder, but no folder can be made in it, not even by root.
    ScopedEnv env("TMPDIR", "/proc");
    ASSERT_EQ(fs::temp_directory_path(), "/proc");
    EXPECT_THROW(TempDir{}, fs::filesystem_error);
}

}  // namespace
