// The environment on Windows through the wide functions: a variable set to the empty text told
// apart from one not set, a value as text only when it is valid UTF-16; the profile folder of
// the process's token, and the temporary folder by GetTempPath2W where the system has it.

#include "qv-os/env.h"

#include "env_names.h"
#include "qv-base/format.h"
#include "qv-base/utf.h"
#include "qv-os/error.h"
#include "wide.h"

#include <userenv.h>
#include <windows.h>
#include <vector>

namespace qv::os {

namespace {

// The raw UTF-16 value, or none when the variable is not set.
std::optional<std::wstring> raw_env(std::string_view name) {
    if (!detail::valid_env_name(name)) return std::nullopt;
    auto wname = detail::to_wide(name);
    if (!wname) return std::nullopt;
    std::vector<wchar_t> buf(256);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(wname->c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) {
            // 0 is both "not set" and "set to the empty text".
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (n < buf.size()) return std::wstring(buf.data(), n);
        buf.resize(n);
    }
}

}  // namespace

std::optional<std::string> env_var(std::string_view name) {
    auto value = raw_env(name);
    if (!value) return std::nullopt;
    auto text = qv::base::utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(value->data()), value->size()));
    if (!text) return std::nullopt;
    return *std::move(text);
}

std::optional<std::filesystem::path> env_path(std::string_view name) {
    auto value = raw_env(name);
    if (!value) return std::nullopt;
    return std::filesystem::path(*value);
}

qv::base::Status set_env_var(std::string_view name, std::string_view value) {
    if (auto ok = detail::check_env_pair(name, value); !ok) return ok;
    auto wname = detail::to_wide(name);
    if (!wname) return qv::base::fail(wname.error().context(qv::base::format("cannot set {}", name)));
    auto wvalue = detail::to_wide(value);
    if (!wvalue) return qv::base::fail(wvalue.error().context(qv::base::format("cannot set {}", name)));
    if (!SetEnvironmentVariableW(wname->c_str(), wvalue->c_str())) {
        return qv::base::fail(
            qv::base::format("cannot set {}: {}", name, os_error_text(last_os_error_code())));
    }
    return {};
}

qv::base::Status remove_env_var(std::string_view name) {
    if (auto ok = detail::check_env_pair(name, ""); !ok) return ok;
    auto wname = detail::to_wide(name);
    if (!wname) return qv::base::fail(wname.error().context(qv::base::format("cannot remove {}", name)));
    if (!SetEnvironmentVariableW(wname->c_str(), nullptr) && GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
        return qv::base::fail(
            qv::base::format("cannot remove {}: {}", name, os_error_text(last_os_error_code())));
    }
    return {};
}

std::optional<std::filesystem::path> user_home_dir() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    DWORD size = 0;
    GetUserProfileDirectoryW(token, nullptr, &size);
    std::optional<std::filesystem::path> out;
    if (size > 0) {
        std::vector<wchar_t> buf(size);
        if (GetUserProfileDirectoryW(token, buf.data(), &size) && buf[0] != L'\0') {
            out = std::filesystem::path(std::wstring(buf.data()));
        }
    }
    CloseHandle(token);
    return out;
}

qv::base::Result<std::filesystem::path> temp_dir() {
    using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);
    // Windows 11 and late Windows 10 builds have GetTempPath2W; Wine and older builds do not.
    static const auto get_temp_path2 = reinterpret_cast<GetTempPath2Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    wchar_t buf[MAX_PATH + 2];
    DWORD n = get_temp_path2 != nullptr ? get_temp_path2(MAX_PATH + 2, buf) : GetTempPathW(MAX_PATH + 2, buf);
    if (n == 0 || n > MAX_PATH + 1) {
        return qv::base::fail(qv::base::format("cannot find the folder for temporary files: {}",
                                               os_error_text(last_os_error_code())));
    }
    return std::filesystem::path(std::wstring(buf, n));
}

}  // namespace qv::os
