// Links and trees, looked at and removed without following a link. Removal works from
// open folder descriptors, so a folder swapped for a link while it is being emptied is
// never entered.

#include "fd.h"
#include "files_detail.h"
#include "qv-os/error.h"
#include "qv-os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::Result;
using qv::base::Status;

namespace qv::os {

namespace {

// ENOTDIR counts too: when a parent in the path is no folder, nothing can exist below it.
bool gone(int code) {
    return code == ENOENT || code == ENOTDIR;
}

// Removes the entry name of the folder open as dir (AT_FDCWD: the current folder).
Status remove_at(int dir, const char* name) {
    struct stat st;
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // An entry that someone else removed first is the wanted result, so it counts as success
        // here and at both unlinkat calls.
        if (gone(errno)) return {};
        return fail(last_os_error());
    }
    // The stat did not follow links, so a link to a folder lands here: the link goes and its
    // target stays.
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dir, name, 0) != 0 && !gone(errno)) return fail(last_os_error());
        return {};
    }
    // If the entry became a link since the stat, O_NOFOLLOW makes this fail instead of entering
    // the target.
    int raw = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0) return fail(last_os_error());
    DIR* listing = ::fdopendir(raw);
    if (listing == nullptr) {
        // Saved before close can change errno. On success the listing owns raw, and closedir
        // closes it.
        int code = errno;
        ::close(raw);
        return fail(os_error(code));
    }
    // The names first: removing while reading would let readdir skip entries.
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        dirent* entry = ::readdir(listing);
        if (entry == nullptr) break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    int read_error = errno;
    Status outcome;
    if (read_error != 0) outcome = fail(os_error(read_error));
    for (const std::string& child : names) {
        if (!outcome) break;
        // Children are named relative to the open folder, not by path, so renaming a parent cannot
        // lead the removal elsewhere. Each level keeps its descriptor open during the recursion.
        // The first failure stops the loop, and what was removed by then stays removed.
        outcome = remove_at(::dirfd(listing), child.c_str());
    }
    ::closedir(listing);
    if (!outcome) return outcome;
    if (::unlinkat(dir, name, AT_REMOVEDIR) != 0 && !gone(errno)) return fail(last_os_error());
    return {};
}

}  // namespace

// Judges the entry itself, so a link to a folder is a link. Nothing there gives an empty optional,
// not an error; a fifo, socket or device is other.
Result<std::optional<EntryKind>> entry_kind(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (gone(errno)) return std::optional<EntryKind>();
        return fail(last_os_error());
    }
    if (S_ISLNK(st.st_mode)) return std::optional<EntryKind>(EntryKind::link);
    if (S_ISDIR(st.st_mode)) return std::optional<EntryKind>(EntryKind::folder);
    if (S_ISREG(st.st_mode)) return std::optional<EntryKind>(EntryKind::file);
    return std::optional<EntryKind>(EntryKind::other);
}

bool is_socket_file(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

Result<fs::path> read_link(const fs::path& path) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            if (errno == EINVAL) return fail("not a link");
            return fail(last_os_error());
        }
        // readlink cuts a long target without saying so, so a full buffer proves nothing. A target
        // of exactly 256 bytes fills the first buffer and is read again with 512.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return fs::path(target);
        }
        // Perhaps cut short: try again with room to spare.
        target.resize(target.size() * 2);
    }
}

Result<std::optional<std::vector<fs::path>>> folder_entry_names(const fs::path& folder) {
    std::vector<fs::path> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A missing folder gives no list, while an empty one gives an empty list.
    if (ec == std::errc::no_such_file_or_directory) return std::optional<std::vector<fs::path>>();
    // An error in increment also moves the iterator to the end, so ec is checked after the loop; a
    // partial list is never returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename());
    if (ec) return fail(os_error(ec));
    return std::optional<std::vector<fs::path>>(std::move(names));
}

Status detail::remove_tree_entry(const fs::path& path) {
    return remove_at(AT_FDCWD, path.c_str());
}

}  // namespace qv::os
