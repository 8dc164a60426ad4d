// files.h on POSIX: a temporary made exclusively (never through a link), written, synced and
// renamed over the target, then the folder synced; a file moved aside only while it holds what
// was read, by a rename that replaces nothing; owner-only folders checked for links, owner and
// the write bits of group and others; lock files held by flock.

#include "qv-os/files.h"

#include "fd.h"
#include "qv-base/format.h"
#include "files_detail.h"
#include "qv-os/error.h"
#include "write_all.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::Result;
using qv::base::Status;
using qv::os::detail::Fd;

namespace qv::os {

namespace detail {

std::uint32_t current_pid() {
    return static_cast<std::uint32_t>(::getpid());
}

bool process_is_running(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return false;
    // EPERM: the process exists but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

Status remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(last_os_error());
    return {};
}

}  // namespace detail

namespace {

Status write_all(int fd, std::string_view bytes) {
    return detail::write_all_with(
        bytes, [fd](const char* data, std::size_t size) { return ::write(fd, data, size); });
}

// Creates the temporary file for writing; never follows a link planted under its name.
Result<int> create_exclusive(const fs::path& path, mode_t mode = 0666) {
    for (;;) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EINTR) return fail(last_os_error());
    }
}

std::unexpected<ReplaceFailure> failed_at(ReplaceStep step, qv::base::Error error) {
    return std::unexpected(ReplaceFailure{step, std::move(error)});
}

Status write_temporary(Fd& fd, const fs::path& target, std::string_view contents,
                       const ReplaceOptions& options) {
    if (options.copy_attributes && !options.owner_only) {
        struct stat st;
        // A target whose metadata cannot be read has nothing to give.
        mode_t keep = options.drop_read_only ? S_IWUSR : 0;
        if (::stat(target.c_str(), &st) == 0 && ::fchmod(fd.get(), (st.st_mode & 07777) | keep) != 0) {
            return fail(last_os_error());
        }
    }
    // Created 0600 already; the umask may have taken the owner's bits.
    if (options.owner_only && ::fchmod(fd.get(), 0600) != 0) return fail(last_os_error());
    if (Status s = write_all(fd.get(), contents); !s) return s;
    if (::fsync(fd.get()) != 0) return fail(last_os_error());
    return fd.close();
}

// Makes the rename itself durable. The new file is in place already, so a failure here
// is not reported: the caller could do nothing about it, and the data is safe on disk.
void sync_folder(const fs::path& folder) {
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

constexpr const char* link_refused = "the folder is a link, not a real folder";
constexpr const char* not_folder = "a file that is not a folder is in the way";
constexpr const char* other_owner = "the folder belongs to another user";
constexpr const char* writable_by_others = "the folder is writable by other users";

Status check_private_dir(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return fail(last_os_error());
    if (S_ISLNK(st.st_mode)) return fail(link_refused);
    if (!S_ISDIR(st.st_mode)) return fail(not_folder);
    if (st.st_uid != ::geteuid()) return fail(other_owner);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return fail(writable_by_others);
    return {};
}

}  // namespace

std::expected<void, ReplaceFailure> replace_file_by_step(const fs::path& target, std::string_view contents,
                                                         const ReplaceOptions& options) {
    constexpr ReplaceStep write = ReplaceStep::write;
    if (target.filename().empty()) return failed_at(write, qv::base::Error("the path names no file"));
    const fs::path folder = target.parent_path();
    fs::path temporary;
    std::optional<detail::ActiveTemporary> active;
    Fd fd;
    if (options.temporary_name.empty()) {
        for (;;) {
            temporary = detail::next_unique_temporary(target);
            active.emplace(temporary);
            Result<int> created = create_exclusive(temporary, options.owner_only ? 0600 : 0666);
            int code = errno;
            if (created) {
                fd.reset(*created);
                break;
            }
            active.reset();
            // A leftover of an earlier process with the same id: take the next number.
            if (code != EEXIST) return failed_at(write, created.error());
        }
    } else {
        temporary = folder / options.temporary_name;
        if (Status s = detail::remove_file(temporary); !s) return failed_at(write, s.error());
        Result<int> created = create_exclusive(temporary, options.owner_only ? 0600 : 0666);
        if (!created) return failed_at(write, created.error());
        fd.reset(*created);
    }
    if (Status s = write_temporary(fd, target, contents, options); !s) {
        detail::remove_file(temporary);
        return failed_at(write, s.error());
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        qv::base::Error error(last_os_error());
        detail::remove_file(temporary);
        return failed_at(ReplaceStep::commit, std::move(error));
    }
    sync_folder(folder);
    return {};
}

Status replace_file(const fs::path& target, std::string_view contents, const ReplaceOptions& options) {
    auto replaced = replace_file_by_step(target, contents, options);
    if (!replaced) return fail(std::move(replaced.error().error));
    return {};
}

Status create_private_file(const fs::path& path, std::string_view contents) {
    Result<int> created = create_exclusive(path, 0600);
    if (!created) return fail(created.error());
    Fd fd(*created);
    if (::fchmod(fd.get(), 0600) != 0) return fail(last_os_error());
    if (Status s = write_all(fd.get(), contents); !s) return s;
    return fd.close();
}

Status create_new_file(const fs::path& path, std::string_view contents) {
    Result<int> created = create_exclusive(path);
    if (!created) return fail(created.error());
    Fd fd(*created);
    if (Status s = write_all(fd.get(), contents); !s) return s;
    return fd.close();
}

namespace {

// Opens for reading; none when there is no file.
Result<std::optional<Fd>> open_if_exists(const fs::path& path) {
    int raw = -1;
    do {
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        if (is_missing_file(errno)) return std::optional<Fd>();
        return fail(last_os_error());
    }
    return std::optional<Fd>(Fd(raw));
}

Result<std::string> read_rest(const Fd& fd) {
    std::string out;
    struct stat st;
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        out.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error());
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Renames without replacing what is at `to`. A file system without the no-replace rename
// gets a look first, which leaves a moment in which a file put at `to` is replaced.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

Result<std::optional<std::string>> read_file_if_exists(const fs::path& path) {
    Result<std::optional<Fd>> fd = open_if_exists(path);
    if (!fd) return fail(fd.error());
    if (!*fd) return std::optional<std::string>();
    Result<std::string> text = read_rest(**fd);
    if (!text) return fail(text.error());
    return std::optional<std::string>(std::move(*text));
}

Result<bool> move_aside_if_unchanged(const fs::path& from, const fs::path& to, std::string_view expected) {
    Result<std::optional<Fd>> fd = open_if_exists(from);
    if (!fd) return fail(fd.error());
    if (!*fd) return false;
    struct stat opened;
    if (::fstat((*fd)->get(), &opened) != 0) return fail(last_os_error());
    Result<std::string> now = read_rest(**fd);
    if (!now) return fail(now.error());
    if (*now != expected) return false;

    // The entry itself (a link stays a link), and the file it leads to, which must be the
    // one just read.
    struct stat entry;
    struct stat leads_to;
    if (::lstat(from.c_str(), &entry) != 0 || ::stat(from.c_str(), &leads_to) != 0) {
        if (is_not_found(errno)) return false;
        return fail(last_os_error());
    }
    if (!same_file(leads_to, opened)) return false;
    if (!rename_no_replace(from, to)) {
        if (is_not_found(errno)) return false;
        return fail(last_os_error());
    }
    struct stat moved;
    if (::lstat(to.c_str(), &moved) == 0 && same_file(moved, entry)) return true;
    // A writer replaced the file between the look and the rename: its file goes back.
    if (!rename_no_replace(to, from)) {
        return fail(qv::base::format("a newer file came in while {} was moved aside; it is kept as {}", from,
                                     to));
    }
    return false;
}

Status detail::make_private_dir(const fs::path& path) {
    if (::mkdir(path.c_str(), 0700) == 0) {
        // The umask may have taken more than it should; the owner needs all three.
        if (::chmod(path.c_str(), 0700) != 0) return fail(last_os_error());
    } else if (errno != EEXIST) {
        return fail(last_os_error());
    }
    // Checked also after creating, in case another program put something there first.
    return check_private_dir(path);
}

Result<std::optional<LockFile>> LockFile::try_lock(const fs::path& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(last_os_error());
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK) return std::optional<LockFile>();
        return fail(os_error(code));
    }
    return std::optional<LockFile>(LockFile(path, fd));
}

void LockFile::close() {
    if (handle_ != no_handle) ::close(static_cast<int>(handle_));
    handle_ = no_handle;
}

}  // namespace qv::os
