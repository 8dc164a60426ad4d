// The part of files.h both systems share: reading a file that must exist, making the parents
// of a private folder, refusing to remove a path that names no entry of a folder, and moving
// a lock file.

#include "qv-os/files.h"

#include "files_detail.h"
#include "qv-base/format.h"
#include "qv-os/error.h"

namespace qv::os {

qv::base::Result<std::string> read_file(const std::filesystem::path& path) {
    qv::base::Result<std::optional<std::string>> read = read_file_if_exists(path);
    if (!read) return qv::base::fail(read.error());
    if (!*read) return qv::base::fail(os_error(not_found_code()));
    return std::move(**read);
}

qv::base::Status create_private_dir(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return qv::base::fail(os_error(ec));
    }
    return detail::make_private_dir(path);
}

qv::base::Status remove_tree(const std::filesystem::path& path) {
    // A trailing separator would make the system go through a link at the end of the
    // path, and "." or ".." at the end name a folder by another name, which cannot go.
    std::filesystem::path entry = path;
    while (!entry.has_filename() && entry.has_relative_path())
        entry = entry.parent_path();
    if (const std::filesystem::path name = entry.filename(); name.empty() || name == "." || name == "..") {
        return qv::base::fail(qv::base::format("cannot remove {}: it names no entry of a folder", path));
    }
    return detail::remove_tree_entry(entry);
}

LockFile::LockFile(LockFile&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
    other.handle_ = no_handle;
}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        handle_ = other.handle_;
        other.handle_ = no_handle;
    }
    return *this;
}

LockFile::~LockFile() {
    close();
}

}  // namespace qv::os
