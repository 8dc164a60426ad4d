// System error texts on Windows from FormatMessageW, without the line break it ends with, then
// "(os error N)"; the codes that mean a missing file or path (and the narrower
// ones that mean nothing stands there), and WSAETIMEDOUT as the time-out.

#include "qv-os/error.h"

#include "qv-base/format.h"
#include "wide.h"

#include <windows.h>

namespace qv::os {

namespace {

// The system's message as it gives it, without the line break it ends with; empty when
// it has none.
std::string system_message(unsigned long code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n != 0 && text != nullptr) out = detail::from_wide_lossy(std::wstring_view(text, n));
    if (text != nullptr) LocalFree(text);
    while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

}  // namespace

std::string os_error_text(int code) {
    std::string message = system_message(static_cast<unsigned long>(code));
    if (message.empty()) message = "unknown error";
    return qv::base::format("{} (os error {})", message, code);
}

int last_os_error_code() {
    return static_cast<int>(GetLastError());
}

bool is_not_found(int code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return true;
        default:
            return false;
    }
}

bool is_missing_file(int code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

int not_found_code() {
    return ERROR_FILE_NOT_FOUND;
}

qv::base::Error timed_out_error() {
    return os_error(WSAETIMEDOUT);
}


}  // namespace qv::os
