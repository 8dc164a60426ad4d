// files.h on Windows: the temporary renamed over the target the POSIX way where the system can,
// else by MoveFileExW retried for about a second; owner-only files and folders by a protected
// ACL of the user, SYSTEM and the Administrators; a file moved aside through a handle that keeps
// it from being replaced while it is read; lock files by LockFileEx.

#include "qv-os/files.h"

#include "files_detail.h"
#include "handle.h"
#include "qv-os/error.h"
#include "write_all.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include <windows.h>

#include <aclapi.h>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::Result;
using qv::base::Status;
using qv::os::detail::Handle;

namespace qv::os {

namespace detail {

std::uint32_t current_pid() {
    return GetCurrentProcessId();
}

bool process_is_running(std::uint32_t pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

Status remove_file(const fs::path& path) {
    if (DeleteFileW(path.c_str())) return {};
    DWORD code = GetLastError();
    if (is_not_found(static_cast<int>(code))) return {};
    if (code == ERROR_ACCESS_DENIED) {
        // A read-only file cannot be deleted until the attribute goes.
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
            SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) &&
            DeleteFileW(path.c_str())) {
            return {};
        }
    }
    return fail(os_error(static_cast<int>(code)));
}

}  // namespace detail

namespace {

using detail::write_all;

// Created new, never opened over something that is there; the handle is not inherited.
// DELETE access lets the file be renamed through this handle.
HANDLE create_new(const fs::path& path, SECURITY_ATTRIBUTES* security = nullptr) {
    return CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, security, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD copied_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The layout of FILE_RENAME_INFO when its first member is read as flags.
struct RenameInfoEx {
    DWORD flags;
    HANDLE root_directory;
    DWORD file_name_length;
    WCHAR file_name[1];
};
// The headers' FILE_RENAME_INFO has the flags only in newer forms; the layout is the same.
static_assert(sizeof(RenameInfoEx) == sizeof(FILE_RENAME_INFO));
static_assert(offsetof(RenameInfoEx, root_directory) == offsetof(FILE_RENAME_INFO, RootDirectory));
static_assert(offsetof(RenameInfoEx, file_name_length) == offsetof(FILE_RENAME_INFO, FileNameLength));
static_assert(offsetof(RenameInfoEx, file_name) == offsetof(FILE_RENAME_INFO, FileName));
constexpr DWORD rename_replace_if_exists = 0x1;
constexpr DWORD rename_posix_semantics = 0x2;
constexpr auto file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Renames the open file over target the POSIX way: the target may be open in readers
// (with delete sharing), which a plain MoveFileExW refuses. Windows 10 on NTFS has it;
// older file systems and Wine do not.
bool posix_rename(HANDLE file, const fs::path& target) {
    std::error_code ec;
    std::wstring name = fs::absolute(target, ec).native();
    if (ec) return false;
    std::vector<BYTE> buffer(sizeof(RenameInfoEx) + name.size() * sizeof(WCHAR));
    auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
    info->flags = rename_replace_if_exists | rename_posix_semantics;
    info->root_directory = nullptr;
    info->file_name_length = static_cast<DWORD>(name.size() * sizeof(WCHAR));
    std::copy(name.begin(), name.end(), info->file_name);
    return SetFileInformationByHandle(file, file_rename_info_ex, info, static_cast<DWORD>(buffer.size())) !=
           0;
}

// Where the POSIX rename is missing, a reader or a virus scanner that has the target open
// for a moment makes MoveFileExW fail; it is tried again for up to about a second.
Status move_over(const fs::path& temporary, const fs::path& target) {
    DWORD pause_ms = 1;
    DWORD waited_ms = 0;
    for (;;) {
        if (MoveFileExW(temporary.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return {};
        }
        DWORD code = GetLastError();
        DWORD attributes = GetFileAttributesW(target.c_str());
        bool lasting = attributes != INVALID_FILE_ATTRIBUTES &&
                       (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0;
        if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || lasting ||
            waited_ms >= 1000) {
            return fail(os_error(static_cast<int>(code)));
        }
        Sleep(pause_ms);
        waited_ms += pause_ms;
        pause_ms = pause_ms < 32 ? pause_ms * 2 : 32;
    }
}

std::unexpected<ReplaceFailure> failed_at(ReplaceStep step, qv::base::Error error) {
    return std::unexpected(ReplaceFailure{step, std::move(error)});
}

std::expected<void, ReplaceFailure> write_and_rename(const fs::path& temporary, Handle& file,
                                                     const fs::path& target, std::string_view contents,
                                                     const ReplaceOptions& options) {
    constexpr ReplaceStep write = ReplaceStep::write;
    if (Status s = write_all(file.get(), contents); !s) return failed_at(write, s.error());
    if (options.copy_attributes) {
        DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            FILE_BASIC_INFO basic{};  // zero times: left as they are
            basic.FileAttributes = attributes & copied_attributes;
            if (options.drop_read_only) basic.FileAttributes &= ~DWORD{FILE_ATTRIBUTE_READONLY};
            if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
            if (!SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic)) {
                return failed_at(write, qv::base::Error(last_os_error()));
            }
        }
    }
    if (!FlushFileBuffers(file.get())) return failed_at(write, qv::base::Error(last_os_error()));
    if (posix_rename(file.get(), target)) {
        // Makes the new name as durable as the write-through of MoveFileExW would.
        FlushFileBuffers(file.get());
        file.reset();
        return {};
    }
    if (Status s = file.close(); !s) return failed_at(write, s.error());
    if (Status s = move_over(temporary, target); !s) return failed_at(ReplaceStep::commit, s.error());
    return {};
}

// ---- owner-only folders ----

constexpr const char* link_refused = "the folder is a link, not a real folder";
constexpr const char* not_folder = "a file that is not a folder is in the way";
constexpr const char* other_owner = "the folder belongs to another user";
constexpr const char* writable_by_others = "the folder is writable by other users";

using Sid = std::vector<BYTE>;

Result<Sid> current_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return fail(last_os_error());
    Handle guard(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
        return fail(last_os_error());
    }
    PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    return Sid(bytes, bytes + GetLengthSid(sid));
}

Result<Sid> well_known_sid(WELL_KNOWN_SID_TYPE type) {
    DWORD size = SECURITY_MAX_SID_SIZE;
    Sid sid(size);
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return fail(last_os_error());
    sid.resize(size);
    return sid;
}

// The current user, SYSTEM and the Administrators, in that order.
Result<std::vector<Sid>> trusted_sids() {
    Result<Sid> user = current_user_sid();
    if (!user) return fail(user.error());
    Result<Sid> system = well_known_sid(WinLocalSystemSid);
    if (!system) return fail(system.error());
    Result<Sid> admins = well_known_sid(WinBuiltinAdministratorsSid);
    if (!admins) return fail(admins.error());
    return std::vector<Sid>{std::move(*user), std::move(*system), std::move(*admins)};
}

constexpr DWORD write_rights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                               WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

Status check_private_dir(const fs::path& path, const std::vector<Sid>& trusted) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(last_os_error());
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return fail(link_refused);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(not_folder);

    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                     OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                     &dacl, nullptr, &descriptor);
    if (rc != ERROR_SUCCESS) return fail(os_error(static_cast<int>(rc)));
    struct Free {
        PSECURITY_DESCRIPTOR d;
        ~Free() { LocalFree(d); }
    } free_descriptor{descriptor};

    const Sid& user = trusted.front();
    if (owner == nullptr || !EqualSid(owner, const_cast<BYTE*>(user.data()))) return fail(other_owner);
    // No DACL at all lets everybody do everything.
    if (dacl == nullptr) return fail(writable_by_others);
    Result<Sid> creator_owner = well_known_sid(WinCreatorOwnerSid);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return fail(last_os_error());
        auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & write_rights) == 0) continue;
        PSID sid = &allowed->SidStart;
        bool ok = false;
        for (const Sid& t : trusted) {
            ok = ok || EqualSid(sid, const_cast<BYTE*>(t.data()));
        }
        // "Creator owner" stands for whoever creates something inside, which needs a
        // right on the folder itself first.
        if (creator_owner) ok = ok || EqualSid(sid, creator_owner->data());
        if (!ok) return fail(writable_by_others);
    }
    return {};
}

// A security descriptor that lets in only the current user, SYSTEM and the
// Administrators and takes nothing from the folder above. It points into its own
// buffers, so it is built in place and never moved.
struct OwnerOnly {
    std::vector<Sid> trusted;
    std::vector<BYTE> acl;
    SECURITY_DESCRIPTOR descriptor;
    SECURITY_ATTRIBUTES attributes;

    OwnerOnly() = default;
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;
};

// inheritance: what the entries of a folder inherit (none for a file).
Status build_owner_only(OwnerOnly& out, std::vector<Sid> trusted, DWORD inheritance) {
    out.trusted = std::move(trusted);
    DWORD acl_size = sizeof(ACL);
    for (Sid& sid : out.trusted) {
        acl_size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid.data());
    }
    out.acl.assign(acl_size, 0);
    PACL acl = reinterpret_cast<PACL>(out.acl.data());
    if (!InitializeAcl(acl, acl_size, ACL_REVISION)) return fail(last_os_error());
    for (Sid& sid : out.trusted) {
        if (!AddAccessAllowedAceEx(acl, ACL_REVISION, inheritance, FILE_ALL_ACCESS, sid.data())) {
            return fail(last_os_error());
        }
    }
    if (!InitializeSecurityDescriptor(&out.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&out.descriptor, out.trusted.front().data(), FALSE) ||
        !SetSecurityDescriptorDacl(&out.descriptor, TRUE, acl, FALSE) ||
        // Protected: nothing is inherited from the folder above.
        !SetSecurityDescriptorControl(&out.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return fail(last_os_error());
    }
    out.attributes = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &out.descriptor, FALSE};
    return {};
}

Status build_owner_only_file(OwnerOnly& out) {
    Result<std::vector<Sid>> trusted = trusted_sids();
    if (!trusted) return fail(trusted.error());
    return build_owner_only(out, std::move(*trusted), 0);
}

}  // namespace

std::expected<void, ReplaceFailure> replace_file_by_step(const fs::path& target, std::string_view contents,
                                                         const ReplaceOptions& options) {
    constexpr ReplaceStep write = ReplaceStep::write;
    if (target.filename().empty()) return failed_at(write, qv::base::Error("the path names no file"));
    OwnerOnly owner_only;
    SECURITY_ATTRIBUTES* security = nullptr;
    if (options.owner_only) {
        if (Status s = build_owner_only_file(owner_only); !s) return failed_at(write, s.error());
        security = &owner_only.attributes;
    }
    fs::path temporary;
    std::optional<detail::ActiveTemporary> active;
    Handle file;
    if (options.temporary_name.empty()) {
        for (;;) {
            temporary = detail::next_unique_temporary(target);
            active.emplace(temporary);
            file.reset(create_new(temporary, security));
            if (file.valid()) break;
            DWORD code = GetLastError();
            active.reset();
            // A leftover of an earlier process with the same id: take the next number.
            if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
                return failed_at(write, qv::base::Error(os_error(static_cast<int>(code))));
            }
        }
    } else {
        temporary = target.parent_path() / options.temporary_name;
        if (Status s = detail::remove_file(temporary); !s) return failed_at(write, s.error());
        file.reset(create_new(temporary, security));
        if (!file.valid()) return failed_at(write, qv::base::Error(last_os_error()));
    }
    auto outcome = write_and_rename(temporary, file, target, contents, options);
    if (!outcome) {
        file.reset();
        detail::remove_file(temporary);
    }
    return outcome;
}

Status replace_file(const fs::path& target, std::string_view contents, const ReplaceOptions& options) {
    auto replaced = replace_file_by_step(target, contents, options);
    if (!replaced) return fail(std::move(replaced.error().error));
    return {};
}

Status create_private_file(const fs::path& path, std::string_view contents) {
    OwnerOnly owner_only;
    if (Status s = build_owner_only_file(owner_only); !s) return s;
    // CREATE_NEW fails on anything at the path, a link included; it never follows one.
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &owner_only.attributes, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return fail(last_os_error());
    if (Status s = write_all(file.get(), contents); !s) return s;
    return file.close();
}

Status create_new_file(const fs::path& path, std::string_view contents) {
    // CREATE_NEW fails on anything at the path, a link included; it never follows one.
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return fail(last_os_error());
    if (Status s = write_all(file.get(), contents); !s) return s;
    return file.close();
}

namespace {

Result<std::string> read_rest(const Handle& file) {
    std::string out;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
        out.reserve(static_cast<std::size_t>(size.QuadPart));
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD done = 0;
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &done, nullptr)) {
            return fail(last_os_error());
        }
        if (done == 0) break;
        out.append(buffer.data(), done);
    }
    return out;
}

// Renames the open file (or link) to `to`, never over something that is there.
bool rename_open_file(HANDLE file, const fs::path& to) {
    std::error_code ec;
    std::wstring name = fs::absolute(to, ec).native();
    if (ec) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(WCHAR));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(WCHAR));
    std::copy(name.begin(), name.end(), info->FileName);
    return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

Result<std::optional<std::string>> read_file_if_exists(const fs::path& path) {
    // Full sharing: a writer may rename over the file, or delete it, while it is read.
    Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        // Only a path at which nothing stands reads as no file: one held without read
        // sharing by another program, or on a share that cannot be reached just now, is
        // a read that failed.
        int code = last_os_error_code();
        if (is_missing_file(code)) return std::optional<std::string>();
        return fail(os_error(code));
    }
    // Another program's lock on a range of the file fails the read with ERROR_LOCK_VIOLATION.
    Result<std::string> text = read_rest(file);
    if (!text) return fail(text.error());
    return std::optional<std::string>(std::move(*text));
}

Result<bool> move_aside_if_unchanged(const fs::path& from, const fs::path& to, std::string_view expected) {
    // The entry itself, a link never followed, held without delete sharing: until it is
    // closed nobody can rename over it or delete it, so the file compared is the file moved.
    Handle entry(CreateFileW(from.c_str(), GENERIC_READ | DELETE | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!entry.valid()) {
        int code = last_os_error_code();
        if (is_not_found(code)) return false;
        return fail(os_error(code));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(entry.get(), &info)) return fail(last_os_error());
    Result<std::string> now = std::string();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A link: what it leads to is read; the link itself is what moves.
        Handle target(CreateFileW(from.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!target.valid()) {
            int code = last_os_error_code();
            if (is_not_found(code)) return false;
            return fail(os_error(code));
        }
        now = read_rest(target);
    } else {
        now = read_rest(entry);
    }
    if (!now) return fail(now.error());
    if (*now != expected) return false;
    if (!rename_open_file(entry.get(), to)) return fail(last_os_error());
    return true;
}

Status detail::make_private_dir(const fs::path& path) {
    Result<std::vector<Sid>> trusted = trusted_sids();
    if (!trusted) return fail(trusted.error());
    OwnerOnly owner_only;
    if (Status s =
            build_owner_only(owner_only, std::move(*trusted), OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        !s) {
        return s;
    }
    if (!CreateDirectoryW(path.c_str(), &owner_only.attributes) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return fail(last_os_error());
    }
    // Checked also after creating, in case another program put something there first.
    return check_private_dir(path, owner_only.trusted);
}

Result<std::optional<LockFile>> LockFile::try_lock(const fs::path& path) {
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(last_os_error());
    OVERLAPPED at{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at)) {
        DWORD code = GetLastError();
        CloseHandle(h);
        if (code == ERROR_LOCK_VIOLATION) return std::optional<LockFile>();
        return fail(os_error(static_cast<int>(code)));
    }
    return std::optional<LockFile>(LockFile(path, reinterpret_cast<std::intptr_t>(h)));
}

void LockFile::close() {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    handle_ = no_handle;
}

}  // namespace qv::os
