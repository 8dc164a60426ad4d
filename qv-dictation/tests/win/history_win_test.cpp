#include "qv-dictation/history.h"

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

}  // namespace
