// Tests of the taskbar jump list's shell links under Wine.

#include "win/jump_list.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <thread>

using namespace vela;

// Checks the shell link made for a recent entry by reading its fields back, and the jump list
// rebuild by the error it brings home from a fresh thread. The link test enters an apartment
// itself and releases the link before leaving it.
TEST(JumpList, AShellLinkReadsBackAsSet) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        RecentEntry entry{{std::filesystem::path(L"C:\\a b"), std::filesystem::path(L"D:\\")}};
        auto made = create_shell_link(recent_link(entry));
        ASSERT_TRUE(made) << made.error().to_string();
        IShellLinkW* link = *made;
        wchar_t text[1024] = {};
        ASSERT_EQ(link->GetArguments(text, 1024), S_OK);
        EXPECT_EQ(std::wstring(text), L"\"C:\\a b\" \"D:\\\\\"");
        ASSERT_EQ(link->GetDescription(text, 1024), S_OK);
        EXPECT_EQ(std::wstring(text), L"C:\\a b\nD:\\");
        int icon = -1;
        ASSERT_EQ(link->GetIconLocation(text, 1024, &icon), S_OK);
        EXPECT_EQ(std::wstring(text), L"explorer.exe");
        EXPECT_EQ(icon, 0);
        wchar_t program[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        ASSERT_EQ(link->GetPath(text, 1024, nullptr, 0), S_OK);
        EXPECT_EQ(_wcsicmp(text, program), 0) << "the link starts this program";
        link->Release();
    }
    CoUninitialize();
}

TEST(JumpList, ARebuildOnAThreadOutsideAnyApartmentReachesTheDestinationList) {
    // Wine 8's BeginList is a stub: the rebuild gets that far and commits nothing.
    Result<std::vector<RecentEntry>> result = std::vector<RecentEntry>{};
    // The thread never initializes COM here, so the rebuild has to enter an apartment on its own.
    std::thread pool_like([&] {
        result =
            update_jump_list({RecentEntry{{std::filesystem::path(L"C:\\")}}}, {{"New", "Opens a window"}});
    });
    pool_like.join();
    ASSERT_FALSE(result);
    // 0x80004001 is E_NOTIMPL, from the list; 0x800401F0 is CO_E_NOTINITIALIZED, which a rebuild
    // without COM would give.
    EXPECT_NE(result.error().to_string().find("0x80004001"), std::string::npos) << result.error().to_string();
    EXPECT_EQ(result.error().to_string().find("0x800401F0"), std::string::npos) << result.error().to_string();
}
