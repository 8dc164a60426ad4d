// Links and trees, looked at and removed without following a link. A link here is a
// reparse point whose tag is a name surrogate: symbolic links, junctions and their kin.
// The C++ library cannot tell them (its symlink_status follows them), so the reparse
// data is read directly. Folders are listed through a handle of their own.

#include "files_detail.h"
#include "handle.h"
#include "qv-base/format.h"
#include "qv-os/error.h"
#include "qv-os/files.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include <winioctl.h>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::Result;
using qv::base::Status;
using qv::os::detail::Handle;

namespace qv::os {

namespace {

// Reparse tags with this bit name another file or folder.
constexpr DWORD name_surrogate_bit = 0x20000000;
constexpr DWORD tag_mount_point = 0xA0000003;
constexpr DWORD tag_symlink = 0xA000000C;
constexpr DWORD max_reparse_data = 16 * 1024;

// The documented layout of the reparse data of symbolic links and junctions: a header,
// then four USHORTs that place the two names in the path buffer (offsets and lengths in
// bytes), then, for symbolic links only, a flags ULONG, then the path buffer.
struct ReparseHeader {
    DWORD tag;
    USHORT data_length;
    USHORT reserved;
};
struct NamePlaces {
    USHORT substitute_offset;
    USHORT substitute_length;
    USHORT print_offset;
    USHORT print_length;
};

struct Attributes {
    DWORD attributes = 0;
    DWORD tag = 0;  // the reparse tag, when a reparse point
};

// None when nothing is there.
Result<std::optional<Attributes>> attributes_of(const fs::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        int code = last_os_error_code();
        if (is_not_found(code)) return std::optional<Attributes>();
        return fail(os_error(code));
    }
    Attributes out{attributes, 0};
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // The find data carries the tag of a reparse point in dwReserved0.
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(path.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return fail(last_os_error());
        FindClose(search);
        out.tag = found.dwReserved0;
    }
    return std::optional<Attributes>(out);
}

bool is_link(const Attributes& a) {
    return (a.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (a.tag & name_surrogate_bit) != 0;
}

std::wstring name_at(const BYTE* buffer, std::size_t size, std::size_t offset, std::size_t length) {
    if (offset + length > size || length % sizeof(WCHAR) != 0) return {};
    std::wstring name(length / sizeof(WCHAR), L'\0');
    std::memcpy(name.data(), buffer + offset, length);
    return name;
}

// Opens what stands at the path itself (a link, never what it points at) to read its
// attributes, list it when it is a folder, and delete it. Others may go on reading and
// writing it but may neither rename nor delete it while the handle is held, so the name
// keeps naming this very entry, and the names below a held folder stay below it: a folder
// cannot be swapped for a link between being looked at and being emptied.
Handle open_entry(const fs::path& path) {
    constexpr DWORD share_mode = FILE_SHARE_READ | FILE_SHARE_WRITE;
    constexpr DWORD open_flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
    constexpr DWORD access_rights = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
    Handle entry(CreateFileW(path.c_str(), access_rights | FILE_LIST_DIRECTORY, share_mode, nullptr,
                             OPEN_EXISTING, open_flags, nullptr));
    // A file we may delete but not read: listing is only needed for folders.
    if (!entry.valid() && GetLastError() == ERROR_ACCESS_DENIED) {
        entry.reset(CreateFileW(path.c_str(), access_rights, share_mode, nullptr, OPEN_EXISTING, open_flags,
                                nullptr));
    }
    return entry;
}

// The names in the folder open as `folder`, "." and ".." left out.
Result<std::vector<std::wstring>> entry_names(HANDLE folder) {
    std::vector<std::wstring> names;
    // DWORD-aligned, as the records are.
    std::vector<DWORD> buffer(16 * 1024);
    for (;;) {
        if (!GetFileInformationByHandleEx(folder, FileIdBothDirectoryInfo, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof(DWORD)))) {
            if (GetLastError() == ERROR_NO_MORE_FILES) return names;
            return fail(last_os_error());
        }
        const auto* bytes = reinterpret_cast<const BYTE*>(buffer.data());
        for (std::size_t at = 0;;) {
            const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + at);
            std::wstring name(record->FileName, record->FileNameLength / sizeof(WCHAR));
            if (name != L"." && name != L"..") names.push_back(std::move(name));
            if (record->NextEntryOffset == 0) break;
            at += record->NextEntryOffset;
        }
    }
}

// Deletes the entry open as `entry` when the handle closes. A read-only entry cannot be
// deleted until the attribute goes.
Status delete_when_closed(HANDLE entry, DWORD attributes) {
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (SetFileInformationByHandle(entry, FileDispositionInfo, &dispose, sizeof dispose)) return {};
    int code = last_os_error_code();
    if (code == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        FILE_BASIC_INFO basic{};  // times of 0 stay as they are
        basic.FileAttributes = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY |
                                                   FILE_ATTRIBUTE_REPARSE_POINT};
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic) &&
            SetFileInformationByHandle(entry, FileDispositionInfo, &dispose, sizeof dispose)) {
            return {};
        }
    }
    return fail(os_error(code));
}

}  // namespace

Result<std::optional<EntryKind>> entry_kind(const fs::path& path) {
    Result<std::optional<Attributes>> found = attributes_of(path);
    if (!found) return fail(found.error());
    if (!*found) return std::optional<EntryKind>();
    const Attributes& a = **found;
    if (is_link(a)) return std::optional<EntryKind>(EntryKind::link);
    if ((a.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::optional<EntryKind>(EntryKind::folder);
    return std::optional<EntryKind>(EntryKind::file);
}

bool is_socket_file(const fs::path& path) {
    constexpr DWORD af_unix_tag = 0x80000023;  // IO_REPARSE_TAG_AF_UNIX
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && data.dwReserved0 == af_unix_tag;
}

Result<fs::path> read_link(const fs::path& path) {
    Result<std::optional<Attributes>> found = attributes_of(path);
    if (!found) return fail(found.error());
    if (!*found) return fail(os_error(not_found_code()));
    if (!is_link(**found)) return fail("not a link");

    Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr));
    if (!file.valid()) return fail(last_os_error());
    std::vector<BYTE> buffer(max_reparse_data);
    DWORD size = 0;
    if (!DeviceIoControl(file.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &size, nullptr)) {
        return fail(last_os_error());
    }
    ReparseHeader header;
    if (size < sizeof header + sizeof(NamePlaces)) return fail("the link's reparse data is cut short");
    std::memcpy(&header, buffer.data(), sizeof header);
    std::size_t names_start = sizeof header + sizeof(NamePlaces);
    if (header.tag == tag_symlink) {
        names_start += sizeof(ULONG);
    } else if (header.tag != tag_mount_point) {
        return fail(qv::base::format("cannot read the target of a link of reparse tag {:#x}", header.tag));
    }
    if (size < names_start) return fail("the link's reparse data is cut short");
    NamePlaces places;
    std::memcpy(&places, buffer.data() + sizeof header, sizeof places);
    const BYTE* names = buffer.data() + names_start;
    std::size_t names_size = size - names_start;
    std::wstring target = name_at(names, names_size, places.print_offset, places.print_length);
    if (target.empty()) {
        target = name_at(names, names_size, places.substitute_offset, places.substitute_length);
        if (target.starts_with(L"\\??\\")) target.erase(0, 4);
    }
    if (target.empty()) return fail("the link names no target");
    return fs::path(target);
}

Result<std::optional<std::vector<fs::path>>> folder_entry_names(const fs::path& folder) {
    Handle handle(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) {
        int code = last_os_error_code();
        if (is_not_found(code)) return std::optional<std::vector<fs::path>>();
        return fail(os_error(code));
    }
    // A file opens as well, and has no entries to list.
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info))
        return fail(last_os_error());
    if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(os_error(ERROR_DIRECTORY));
    Result<std::vector<std::wstring>> names = entry_names(handle.get());
    if (!names) return fail(names.error());
    std::vector<fs::path> paths(names->begin(), names->end());
    return std::optional<std::vector<fs::path>>(std::move(paths));
}

Status detail::remove_tree_entry(const fs::path& path) {
    // Everything is looked at and deleted through a handle of the entry itself, held until
    // the entry is gone; each folder's handle is held while its entries go.
    Handle entry = open_entry(path);
    if (!entry.valid()) {
        int code = last_os_error_code();
        if (is_not_found(code)) return {};
        return fail(os_error(code));
    }
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &info, sizeof info)) {
        return fail(last_os_error());
    }
    const bool link = is_link(Attributes{info.FileAttributes, info.ReparseTag});
    if (!link && (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        Result<std::vector<std::wstring>> names = entry_names(entry.get());
        if (!names) return fail(names.error());
        for (const std::wstring& name : *names) {
            if (Status s = remove_tree_entry(path / name); !s) return s;
        }
    }
    // A link goes itself, as a file or as a folder would; its target is not touched.
    return delete_when_closed(entry.get(), info.FileAttributes);
}

}  // namespace qv::os
