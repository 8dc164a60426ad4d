// The active keyboard layout's id and name, read from the system.

#include "vela/windows/keyboard_layout.h"

#include "vela/windows/wide_text.h"
#include "win_error.h"

#include <windows.h>

namespace vela {

// Asks for the calling thread's layout identifier, then looks up its display text under that
// identifier's registry key, and answers both as UTF-8. A failure at either step is an error, with
// no fallback name.
Result<WindowsKeyboardLayout> keyboard_layout_name() {
    wchar_t buffer[KL_NAMELENGTH]{};
    if (!GetKeyboardLayoutNameW(buffer)) return fail(last_error());
    std::u16string id(reinterpret_cast<const char16_t*>(buffer));
    std::u16string path = u"System\\CurrentControlSet\\Control\\Keyboard Layouts\\" + id;
    HKEY key = nullptr;
    if (LSTATUS status =
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(path.c_str()), 0, KEY_READ, &key);
        status != ERROR_SUCCESS) {
        // Registry calls return their error code instead of setting the thread's last error, which
        // is where last_error() looks.
        SetLastError(static_cast<DWORD>(status));
        return fail(last_error());
    }
    DWORD bytes = 0;
    // This first call only measures. The size is in bytes and counts the terminating null: "US"
    // takes 6 bytes, so 3 units.
    LSTATUS status = RegGetValueW(key, nullptr, L"Layout Text", RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
    std::u16string name(bytes / sizeof(char16_t), u'\0');
    if (status == ERROR_SUCCESS)
        status = RegGetValueW(key, nullptr, L"Layout Text", RRF_RT_REG_SZ, nullptr, name.data(), &bytes);
    // Closed before the status is examined, so the error path doesn't leak the key.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return fail(last_error());
    }
    // Cuts the text at the first null, so the 3 units read for "US" become 2.
    name.resize(name.find(u'\0') == std::u16string::npos ? name.size() : name.find(u'\0'));
    return WindowsKeyboardLayout(utf16_to_utf8(id), utf16_to_utf8(name));
}

}  // namespace vela
