#pragma once
// Files that matter: atomic replacement through a temporary file beside the target,
// reading that never gets in a writer's way, owner-only folders and an exclusive lock
// file. Errors carry the system's text ("Permission denied (os error 13)") unless this
// layer refuses something itself; callers put their own words in front.

#include "qv-base/result.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::os {

struct ReplaceOptions {
    // File name of the temporary file in the target's folder (".settings.toml.tmp").
    // Empty: a name of this writer's own, so that any number of writers may replace the
    // same target at once. A fixed name is emptied and reused by every save, so saves
    // through one fixed name must not overlap.
    std::filesystem::path temporary_name;
    // Give the new file the target's attributes (Windows: read-only, hidden, system,
    // archive, not indexed) or permission bits (Linux) when the target exists. A failure
    // to set them fails the replace.
    bool copy_attributes = false;
    // With copy_attributes: leave the read-only attribute out (Windows) and keep the
    // owner's write permission (Linux), so that the new file never turns read-only.
    bool drop_read_only = false;
    // The new file is for this user alone: mode 0600 whatever the umask (and whatever
    // copy_attributes found); on Windows a protected DACL for the current user, SYSTEM
    // and the Administrators. For files that hold secrets.
    bool owner_only = false;
};

// Writes contents to a temporary file in the target's folder, flushes it to the disk and
// renames it over the target (MoveFileExW with replace and write-through on Windows; an
// fsync of the folder after the rename on Linux). Readers see the old file or the new
// one, never a part. On failure the target is untouched and the temporary file is gone.
// The folder must exist.
qv::base::Status replace_file(const std::filesystem::path& target, std::string_view contents,
                              const ReplaceOptions& options = {});

// The step of a replace that failed: making, writing and flushing the temporary file, or
// moving it over the target.
enum class ReplaceStep : std::uint8_t { write, commit };

struct ReplaceFailure {
    ReplaceStep step = ReplaceStep::write;
    qv::base::Error error;
};

// As replace_file, and says which step failed, for callers that word the two apart.
std::expected<void, ReplaceFailure> replace_file_by_step(const std::filesystem::path& target,
                                                         std::string_view contents,
                                                         const ReplaceOptions& options = {});

// Removes the temporary files that replace_file left beside target under names of their
// own when their writer died before the rename. Files of writers that still run, in this
// process or another, are kept.
qv::base::Status remove_leftover_temporaries(const std::filesystem::path& target);

// Reads a whole file. On Windows the file is opened with full sharing, so a reader never
// blocks a writer's rename.
qv::base::Result<std::string> read_file(const std::filesystem::path& path);

// As read_file, with none when nothing stands at the path (is_missing_file, error.h), so
// that a missing file can be told apart from an unreadable one: a file held by another
// program, or on a drive or share that cannot be reached, is an error.
qv::base::Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// Renames the file at `from` to `to`, never replacing anything at `to`, but only while
// `from` still names the very file whose bytes the caller read and judged: the file is
// read again and must hold exactly `expected`, and what is renamed is that file, not one
// that a writer put in its place meanwhile. False, with nothing moved, when another file
// stands at `from` now, or none. On Windows the file is held open without delete sharing
// from the reading to the rename, so nobody can replace it in between (a writer's rename
// over it waits or fails); on Linux its identity is compared before and after a
// no-replace rename, and a file that slipped in between is put back. A link at `from` is
// moved itself when its target holds `expected`.
qv::base::Result<bool> move_aside_if_unchanged(const std::filesystem::path& from,
                                               const std::filesystem::path& to, std::string_view expected);

// Creates a new file for this user alone (as ReplaceOptions::owner_only), writes contents
// and closes it. Fails when anything stands at the path, a link included. No temporary
// file: a failed write leaves what was written.
qv::base::Status create_private_file(const std::filesystem::path& path, std::string_view contents);

// Creates a new file with the usual permissions, writes contents and closes it. Fails when
// anything stands at the path, a link included, so it never replaces a file. No temporary
// file: a failed write leaves what was written.
qv::base::Status create_new_file(const std::filesystem::path& path, std::string_view contents);

// Creates the folder and its missing parents; the folder itself is made owner-only
// (mode 0700; on Windows a protected DACL for the current user, SYSTEM and the
// Administrators, owned by the current user). A folder that already exists is refused
// when it is a link (or any reparse point), is not owned by the current user, or lets
// other users write to it; it is never changed.
qv::base::Status create_private_dir(const std::filesystem::path& path);

// The names of the entries in the folder ("." and ".." left out), in no set order; none
// when nothing stands at the path. A link to a folder is followed. On Windows the folder is
// read through a handle of its own, so that a path past 260 characters is listed: the C
// runtime's folder reading, which std::filesystem's iterators use there, cuts such a path
// and then fails or lists another folder.
qv::base::Result<std::optional<std::vector<std::filesystem::path>>> folder_entry_names(
    const std::filesystem::path& folder);

// What stands at a path, seen without following a link.
enum class EntryKind : std::uint8_t {
    file,
    folder,
    // A symbolic link; on Windows also a junction or any other reparse point whose tag is
    // a name surrogate. Whatever its target is, and whether there is one.
    link,
    // A socket, pipe or device (Linux).
    other,
};

// None when nothing stands at the path, not even a link.
qv::base::Result<std::optional<EntryKind>> entry_kind(const std::filesystem::path& path);

// Whether the entry at the path, not followed, is a local socket's file (a socket on
// Linux; a reparse point with the AF_UNIX tag on Windows). What a program that listened
// there and ended leaves behind.
bool is_socket_file(const std::filesystem::path& path);

// The target a link holds, as it holds it (relative targets stay relative): a symbolic
// link's text; on Windows the print name of a symbolic link or junction, else its
// substitute name without the "\??\" prefix. Fails with "not a link" for anything else.
qv::base::Result<std::filesystem::path> read_link(const std::filesystem::path& path);

// Removes what stands at the path with everything in it, never following a link: a link
// (a junction on Windows) goes itself, its target stays; a folder goes after its entries.
// Read-only files go too (Windows). Nothing at the path is no error; the first failure
// stops the removal and leaves the rest. Trailing separators are dropped ("link/" is the
// link); a path that ends in "." or "..", or names only a root, is refused.
qv::base::Status remove_tree(const std::filesystem::path& path);

// An exclusive lock on a file, held while the object lives and released when it goes or
// the process ends. The handle is not inherited by child processes, so a child never
// keeps the lock alive.
class LockFile {
  public:
    // Opens path for writing (created when missing, never truncated; shared for reading,
    // writing and deleting on Windows) and locks it without waiting. None when another
    // holder has it.
    static qv::base::Result<std::optional<LockFile>> try_lock(const std::filesystem::path& path);

    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile();

    const std::filesystem::path& path() const { return path_; }

  private:
    LockFile(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
    void close();

    // A file descriptor, or a Windows HANDLE; -1 is neither a descriptor nor a valid handle.
    static constexpr std::intptr_t no_handle = -1;
    std::filesystem::path path_;
    std::intptr_t handle_;
};

}  // namespace qv::os
