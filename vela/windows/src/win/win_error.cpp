// The system's last error and HRESULTs turned into framework errors.

#include "win_error.h"

#include "vela/windows/wide_text.h"

#include <cstdio>
#include <string>

namespace vela {

// The system allocates the message buffer, so it is released with LocalFree once the text is
// copied. Trailing line ends, spaces and full stops are cut so that the code can follow: "Access
// is denied.\r\n" becomes "Access is denied (0x80070005)". Without a message, the code stands
// alone.
Error hresult_error(HRESULT hr) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) {
        text = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
        while (!text.empty() &&
               (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
            text.pop_back();
        }
    }
    if (buffer != nullptr) LocalFree(buffer);
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(hr));
    return Error(text.empty() ? std::string("system error ") + code : text + " (" + code + ")");
}

Error last_error() {
    // Call it straight after the failing function, since any other system call in between may
    // overwrite the thread's last error.
    return hresult_error(HRESULT_FROM_WIN32(GetLastError()));
}

}  // namespace vela
