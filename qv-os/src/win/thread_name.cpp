// Naming a thread on Windows by SetThreadDescription, looked up at run time; where the system
// lacks it the thread stays unnamed.

#include "thread_name.h"

#include "qv-base/utf.h"

#include <windows.h>

#include <string>

namespace qv::os::detail {

namespace {

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Looked up at run time: Wine and Windows before 10 1607 do not have it.
SetThreadDescriptionFn set_thread_description() {
    static const SetThreadDescriptionFn fn = [] {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        FARPROC proc = kernel != nullptr ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
        return reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void (*)()>(proc));
    }();
    return fn;
}

}  // namespace

void name_current_thread(std::string_view name) {
    SetThreadDescriptionFn fn = set_thread_description();
    if (fn == nullptr) return;
    std::u16string wide = qv::base::utf8_to_utf16_lossy(name);
    fn(GetCurrentThread(), reinterpret_cast<const wchar_t*>(wide.c_str()));
}

}  // namespace qv::os::detail
