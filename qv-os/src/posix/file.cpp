// One open file on POSIX: descriptors opened close-on-exec, calls retried after EINTR; a regular
// file for writing is opened without following a link or waiting on a fifo, checked to be a
// regular file, and only then emptied.

#include "qv-os/file.h"

#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-os/error.h"
#include "write_all.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::Result;
using qv::base::Status;

namespace qv::os {

namespace {

// The mode matters only with O_CREAT and is cut by the umask. O_CLOEXEC is part of the open
// itself, so a program started from another thread cannot inherit the descriptor in between.
Result<int> open_fd(const fs::path& path, int flags) {
    for (;;) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EINTR) return fail(last_os_error());
    }
}

}  // namespace

Result<File> File::create(const fs::path& path) {
    // O_TRUNC empties whatever the path leads to, through a link too; create_regular is the
    // careful form.
    auto fd = open_fd(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!fd) return std::unexpected(fd.error());
    return File(*fd);
}

Result<File> File::create_regular(const fs::path& path) {
    // Opened without emptying and without waiting (a fifo), so that nothing but a regular
    // file is ever changed.
    auto fd = open_fd(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK);
    if (!fd) {
        std::error_code ec;
        // O_NOFOLLOW makes the open fail on a link. This look only picks the clearer message; the
        // open's own error is already held in fd.
        if (fs::is_symlink(fs::symlink_status(path, ec)))
            return fail(base::format("{} is a link or not a regular file", base::path_text(path)));
        return std::unexpected(fd.error());
    }
    File file(*fd);
    struct stat info {};
    if (::fstat(*fd, &info) != 0) return fail(last_os_error());
    // A fifo that has a reader opens without trouble, so it is turned away here, before anything
    // is written to it.
    if (!S_ISREG(info.st_mode))
        return fail(base::format("{} is a link or not a regular file", base::path_text(path)));
    int flags = ::fcntl(*fd, F_GETFL);
    // O_NONBLOCK was wanted only for the open; the other status flags are kept.
    if (flags < 0 || ::fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(last_os_error());
    // Emptying comes last, so a failure in any step above leaves the old contents whole.
    if (::ftruncate(*fd, 0) != 0) return fail(last_os_error());
    return file;
}

Result<File> File::open_read(const fs::path& path) {
    auto fd = open_fd(path, O_RDONLY);
    if (!fd) return std::unexpected(fd.error());
    return File(*fd);
}

// May return fewer bytes than asked; 0 for a nonzero n means the end of the file.
Result<std::size_t> File::read(char* out, std::size_t n) {
    for (;;) {
        ssize_t got = ::read(static_cast<int>(handle_), out, n);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(last_os_error());
    }
}

Status File::write_all(std::string_view bytes) {
    const int fd = static_cast<int>(handle_);
    return detail::write_all_with(
        bytes, [fd](const char* data, std::size_t size) { return ::write(fd, data, size); });
}

Result<std::uint64_t> File::size() const {
    struct stat st;
    if (::fstat(static_cast<int>(handle_), &st) != 0) return fail(last_os_error());
    return static_cast<std::uint64_t>(st.st_size);
}

Status File::sync() {
    if (::fsync(static_cast<int>(handle_)) != 0) return fail(last_os_error());
    return {};
}

Status File::close() {
    // The handle is given up before the call, whatever its outcome, so a second close cannot hit a
    // number the system has since given to another file.
    int fd = static_cast<int>(std::exchange(handle_, no_handle));
    if (fd < 0) return {};
    // After EINTR Linux has already released the descriptor, so this counts as closed and is not
    // retried.
    if (::close(fd) != 0 && errno != EINTR) return fail(last_os_error());
    return {};
}

// Follows links: a link to a 10-byte file gives 10.
Result<std::uint64_t> file_size(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return fail(last_os_error());
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace qv::os
