// The history on Windows: a save goes through while a reader holds the file open with full
// sharing, and Explorer is the Windows folder's explorer.exe and really starts.

#include "qv-dictation/history.h"
#include "qv-dictation/history_export.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;
using namespace qv::dictation;

namespace {

// The history window and the HTTP mirror read while a dictation writes: our reader opens
// the file with full sharing, so the writer's rename goes through (at once where the
// system renames the POSIX way; elsewhere, as under Wine, once the reader lets go within
// the writer's second of retries).
TEST(HistoryWindows, SavingSucceedsWhileAReaderHoldsTheFileOpen) {
    qv::testing::TempDir dir;
    HistoryStore store = open_history_at(dir / "history.json", dir / "audio");
    ASSERT_TRUE(save_history(store, {}));
    HANDLE reader = CreateFileW((dir / "history.json").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    Entry entry;
    entry.id = "1";
    entry.at_ms = 1;
    std::thread closer([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        CloseHandle(reader);
    });
    auto saved = save_history(store, {entry});
    closer.join();
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(load_history(store), std::vector<Entry>{entry});
}

TEST(HistoryWindows, ExplorerIsTheWindowsFoldersProgramAndStarts) {
    auto explorer = explorer_program();
    ASSERT_TRUE(explorer) << explorer.error().message;
    wchar_t windows[MAX_PATH];
    ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    EXPECT_EQ(*explorer, fs::path(windows) / L"explorer.exe");
    EXPECT_TRUE(fs::is_regular_file(*explorer));

    qv::testing::TempDir dir;
    HistoryStore store = open_history_at(dir / "history.json", dir / "audio");
    fs::create_directories(store.audio_dir());
    qv::testing::write_file(store.audio_dir() / "a.wav", "RIFF");
    Entry entry;
    entry.id = "a";
    entry.audio = "a.wav";
    ASSERT_TRUE(save_history(store, {entry}));
    // The real start, with the child kept so that the test can end it.
    std::optional<qv::os::Child> started;
    auto shown = show_in_explorer_with(store, "a", explorer, [&](const qv::os::Command& c) {
        auto child = qv::os::spawn(c);
        if (child) started.emplace(std::move(*child));
        return qv::base::Result<qv::os::Child>(qv::base::fail("kept by the test"));
    });
    ASSERT_TRUE(started);
    EXPECT_GT(started->pid(), 0u);
    (void)started->kill();
    (void)started->wait();
    EXPECT_EQ(shown.error().message, "could not open Explorer: kept by the test");
}

}  // namespace
