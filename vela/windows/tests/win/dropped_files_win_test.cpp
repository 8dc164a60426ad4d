// Tests of file names read from a real shell drop handle.

#include "dropped_files.h"
#include "vela/log_capture.h"

#include "drop_files_block.h"

#include <gtest/gtest.h>

#include <string>

using namespace vela;

using test_support::make_drop;

// Feeds a drop memory block of three null-separated names to paths_from_hdrop. The two valid ones
// must be appended after the entry already in the vector, and the one ending in a lone surrogate
// skipped with a single log message.
TEST(PathsFromHdrop, ReadsEveryNameAndSkipsTheInvalidOne) {
    ScopedLogCapture capture;
    std::u16string names = u"C:\\a.txt";
    names += u'\0';
    names += u"C:\\bad";
    names += char16_t(0xD800);
    names += u'\0';
    names += u"C:\\\u00e9t\u00e9.txt";
    names += u'\0';
    HGLOBAL memory = make_drop(names);
    std::vector<std::filesystem::path> paths{L"kept"};
    paths_from_hdrop(static_cast<HDROP>(memory), paths);
    GlobalFree(memory);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0].wstring(), L"kept");
    EXPECT_EQ(paths[1].wstring(), L"C:\\a.txt");
    EXPECT_EQ(paths[2].wstring(), L"C:\\\u00e9t\u00e9.txt");
    auto messages = capture.take_messages();
    ASSERT_EQ(messages.size(), 1u);
    // C, :, \, b, a and d are units 0 to 5.
    EXPECT_EQ(messages[0], "dragged file name is not UTF-16: unpaired surrogate 0xd800 at unit 6");
}
