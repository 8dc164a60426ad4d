#include "qv-base/utf.h"
#include "qv-config/dirs.h"

#include <userenv.h>
#include <windows.h>

#include <string>

namespace qv::config {

namespace {

std::optional<std::string> utf8(const wchar_t* text, std::size_t length) {
    auto converted =
        base::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
    if (!converted) return std::nullopt;
    return std::move(*converted);
}

// Unset, or set to text that is not valid UTF-16, both read as unset.
std::optional<std::string> env(const wchar_t* name) {
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();  // set and empty
    }
    std::wstring value(size, L'\0');
    DWORD n = GetEnvironmentVariableW(name, value.data(), size);
    if (n == 0 || n >= size) return std::nullopt;
    return utf8(value.data(), n);
}

std::optional<std::string> token_profile() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    DWORD size = 0;
    GetUserProfileDirectoryW(token, nullptr, &size);
    std::optional<std::string> out;
    if (size > 0) {
        std::wstring buf(size, L'\0');
        if (GetUserProfileDirectoryW(token, buf.data(), &size)) out = utf8(buf.c_str(), wcslen(buf.c_str()));
    }
    CloseHandle(token);
    return out;
}

std::string temp_folder() {
    using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
    wchar_t buf[MAX_PATH + 2];
    DWORD n = 0;
    // GetTempPath2W exists only on newer systems.
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        if (auto fn = reinterpret_cast<GetTempPath2>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "GetTempPath2W")))) {
            n = fn(MAX_PATH + 1, buf);
        }
    }
    if (n == 0) n = GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH + 1) return std::string();
    return utf8(buf, n).value_or(std::string());
}

}  // namespace

Dirs resolve_dirs() {
    WindowsFolderSources s;
    s.userprofile = env(L"USERPROFILE");
    s.appdata = env(L"APPDATA");
    s.localappdata = env(L"LOCALAPPDATA");
    s.qv_runtime_dir = env(L"QV_RUNTIME_DIR");
    s.token_profile = token_profile();
    s.temp = temp_folder();
    return windows_dirs(s);
}

}  // namespace qv::config
