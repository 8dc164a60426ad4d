// The log file on Windows: a handle with append access only and full sharing, so the file can
// be read and renamed aside while open; writes in pieces of at most 1 MiB; rotation by a move
// that replaces the old copy.

#include "log_file_os.h"

#include <windows.h>

namespace qv::config {

namespace {

HANDLE as_handle(std::intptr_t raw) {
    return reinterpret_cast<HANDLE>(raw);
}

}  // namespace

std::unique_ptr<LogFile> LogFile::open_append(const std::filesystem::path& path) {
    // Appending access only, so every write lands at the end; full sharing, so the
    // file can be read, and renamed aside at rotation, while it is open. The handle is
    // not inheritable (no security attributes).
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::unique_ptr<LogFile>(new LogFile(reinterpret_cast<std::intptr_t>(h)));
}

LogFile::~LogFile() {
    CloseHandle(as_handle(handle_));
}

std::uint64_t LogFile::length() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(as_handle(handle_), &size) || size.QuadPart < 0) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
}

void write_to_handle(std::intptr_t handle, std::string_view text) noexcept {
    if (handle == no_log_handle || handle == 0) return;
    while (!text.empty()) {
        DWORD done = 0;
        DWORD chunk = static_cast<DWORD>(text.size() > (1u << 20) ? (1u << 20) : text.size());
        if (!WriteFile(as_handle(handle), text.data(), chunk, &done, nullptr) || done == 0) return;
        text.remove_prefix(done);
    }
}

std::intptr_t error_output_handle() noexcept {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return no_log_handle;
    return reinterpret_cast<std::intptr_t>(h);
}

bool rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::optional<std::uint64_t> file_length(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace qv::config
