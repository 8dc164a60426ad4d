// Tests of file names decoded from a drop handle's texts.

#include "dropped_files.h"

#include "vela/log_capture.h"

#include <gtest/gtest.h>

using namespace vela;

// Checks the decoding of UTF-16 file names into a list of paths that the caller owns. A valid name
// is added at the end and logs nothing; an invalid one returns false, leaves the list alone and
// logs one error.
TEST(DroppedFileName, ValidNamesAreAppendedInOrder) {
    ScopedLogCapture capture;
    std::vector<std::filesystem::path> paths{"already there"};
    EXPECT_TRUE(append_dropped_file_name(u"C:\\notes\\a.txt", paths));
    // A character outside the basic plane, as a surrogate pair.
    EXPECT_TRUE(append_dropped_file_name(u"C:\\\U0001F600 b.txt", paths));
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], std::filesystem::path("already there"));
    EXPECT_TRUE(paths[1] == std::filesystem::path(u"C:\\notes\\a.txt"));
    EXPECT_TRUE(paths[2] == std::filesystem::path(u"C:\\\U0001F600 b.txt"));
    EXPECT_TRUE(capture.take().empty());
}

TEST(DroppedFileName, AnUnpairedSurrogateIsLoggedAndSkipped) {
    struct Case {
        std::u16string name;
        std::string message;
    };
    // The three ways to be unpaired: a high surrogate at the end, a low one with no high before
    // it, and a high one followed by an ordinary character. The unit in the message counts from 0.
    const Case cases[] = {
        {std::u16string(u"a") + char16_t(0xD800), "unpaired surrogate 0xd800 at unit 1"},
        {std::u16string(1, char16_t(0xDC00)) + u"b", "unpaired surrogate 0xdc00 at unit 0"},
        {std::u16string(u"x") + char16_t(0xD83D) + u"y", "unpaired surrogate 0xd83d at unit 1"},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps the count of one record exact.
        ScopedLogCapture capture;
        std::vector<std::filesystem::path> paths;
        EXPECT_FALSE(append_dropped_file_name(c.name, paths)) << c.message;
        EXPECT_TRUE(paths.empty());
        auto records = capture.take();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, LogLevel::error);
        EXPECT_EQ(records[0].target, "vela_windows::clipboard");
        EXPECT_EQ(records[0].message, "dragged file name is not UTF-16: " + c.message);
    }
}
