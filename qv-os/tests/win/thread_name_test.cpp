// Thread names on Windows are kept whole, where the system can report them.

#include "qv-os/thread.h"

#include "qv-base/utf.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

using namespace qv::os;

namespace {

using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// Looked up at run time, so the test program still starts where the function is missing; null then
// makes the test skip. kernel32 is already loaded in the process, so the handle needs no release.
GetThreadDescriptionFn get_thread_description() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel != nullptr ? GetProcAddress(kernel, "GetThreadDescription") : nullptr;
    return reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

TEST(ThreadName, WindowsKeepsTheWholeName) {
    GetThreadDescriptionFn get = get_thread_description();
    if (get == nullptr)
        GTEST_SKIP() << "GetThreadDescription is missing on this system (Wine, or Windows before 10 1607)";
    // Each name is longer than the 15 bytes Linux keeps. The last literal is split because the "b"
    // would otherwise be read as part of the hex escape \xBC.
    for (std::string name : {"clipboard-restore", "pty-12345-reaper",
                             "\xC3\xBC"
                             "berl\xC3\xA4nge-thread"}) {
        // Written by the thread and read only after join, so it needs no lock.
        std::string seen;
        auto thread = start_thread(name, [&] {
            PWSTR text = nullptr;
            if (SUCCEEDED(get(GetCurrentThread(), &text)) && text != nullptr) {
                seen = qv::base::utf16_to_utf8_lossy(reinterpret_cast<const char16_t*>(text));
                // The system allocates the text and the caller must free it with LocalFree.
                LocalFree(text);
            }
        });
        ASSERT_TRUE(thread);
        thread->join();
        EXPECT_EQ(seen, name);
    }
}
