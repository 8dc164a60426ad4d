// One open file on Windows, shared for reading, writing and deleting as on Linux; a regular
// file for writing is opened as the reparse point itself and emptied only once it is known to
// be a plain disk file; reads in pieces of at most 1 GiB.

#include "qv-os/file.h"

#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "handle.h"
#include "qv-os/error.h"
#include "write_all.h"

#include <utility>

#include <windows.h>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::Result;
using qv::base::Status;

namespace qv::os {

namespace {

using detail::as_handle;

// Readers and writers of other processes may share the file, and it may be deleted or
// renamed while open, as on Linux.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Result<std::intptr_t> open_handle(const fs::path& path, DWORD access, DWORD disposition) {
    HANDLE h =
        CreateFileW(path.c_str(), access, share_all, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(last_os_error());
    return reinterpret_cast<std::intptr_t>(h);
}

}  // namespace

Result<File> File::create(const fs::path& path) {
    auto h = open_handle(path, GENERIC_WRITE, CREATE_ALWAYS);
    if (!h) return std::unexpected(h.error());
    return File(*h);
}

Result<File> File::create_regular(const fs::path& path) {
    // The reparse point itself is opened, never its target; an existing file is emptied
    // only once it is known to be a plain disk file.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(last_os_error());
    File file(reinterpret_cast<std::intptr_t>(h));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return fail(last_os_error());
    if (GetFileType(h) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        return fail(base::format("{} is a link or not a regular file", base::path_text(path)));
    FILE_END_OF_FILE_INFO end{};
    if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) return fail(last_os_error());
    return file;
}

Result<File> File::open_read(const fs::path& path) {
    auto h = open_handle(path, GENERIC_READ, OPEN_EXISTING);
    if (!h) return std::unexpected(h.error());
    return File(*h);
}

Result<std::size_t> File::read(char* out, std::size_t n) {
    DWORD chunk = static_cast<DWORD>(n > (1u << 30) ? (1u << 30) : n);
    DWORD got = 0;
    if (!ReadFile(as_handle(handle_), out, chunk, &got, nullptr)) return fail(last_os_error());
    return static_cast<std::size_t>(got);
}

Status File::write_all(std::string_view bytes) {
    return detail::write_all(as_handle(handle_), bytes);
}

Result<std::uint64_t> File::size() const {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(as_handle(handle_), &size)) return fail(last_os_error());
    return static_cast<std::uint64_t>(size.QuadPart);
}

Status File::sync() {
    if (!FlushFileBuffers(as_handle(handle_))) return fail(last_os_error());
    return {};
}

Status File::close() {
    std::intptr_t h = std::exchange(handle_, no_handle);
    if (h == no_handle) return {};
    if (!CloseHandle(as_handle(h))) return fail(last_os_error());
    return {};
}

Result<std::uint64_t> file_size(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return fail(last_os_error());
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace qv::os
