#include "qv-os/error.h"

#include "error_text.h"
#include "qv-base/format.h"
#include "qv-base/utf.h"

#include <windows.h>
#include <cerrno>
#include <cstring>

namespace qv::os {

std::string errno_text(int code) {
    char buf[256];
    if (strerror_s(buf, sizeof buf, code) != 0) return qv::base::format("error {}", code);
    return detail::tidy_error_text(buf);
}

std::string windows_error_text(unsigned long code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n != 0 && text != nullptr) {
        out = qv::base::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(text), n));
    }
    if (text != nullptr) LocalFree(text);
    out = detail::tidy_error_text(std::move(out));
    if (out.empty()) out = qv::base::format("error {}", code);
    return out;
}

std::string last_error_text() {
    return windows_error_text(GetLastError());
}

}  // namespace qv::os
