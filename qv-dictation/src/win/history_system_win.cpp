// The history's calls on the system that differ by platform: local time and Explorer.
#include "qv-base/format.h"
#include "qv-dictation/history_export.h"
#include "qv-os/error.h"

#include <windows.h>

#include <vector>

namespace qv::dictation {

std::string format_local_time(std::uint64_t ms) {
    constexpr std::uint64_t epoch_as_file_time = 116444736000000000ull;
    const std::uint64_t seconds = ms / 1000;
    if (seconds > (UINT64_MAX - epoch_as_file_time) / 10000000ull) return "0000-00-00-0000";
    const std::uint64_t ticks = seconds * 10000000ull + epoch_as_file_time;
    FILETIME file_time{static_cast<DWORD>(ticks & 0xffffffffu), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&file_time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        return "0000-00-00-0000";
    }
    // The stamp has four digits for the year.
    if (local.wYear > 9999) return "0000-00-00-0000";
    return base::format("{:04}-{:02}-{:02}-{:02}{:02}", local.wYear, local.wMonth, local.wDay, local.wHour,
                        local.wMinute);
}

qv::base::Result<std::filesystem::path> explorer_program() {
    // The Windows folder itself, never a name that the current folder could answer.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        UINT length = GetSystemWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length == 0) return qv::base::fail(os::last_os_error());
        if (length < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), length)) / L"explorer.exe";
        buffer.resize(length + 1);
    }
}

}  // namespace qv::dictation
