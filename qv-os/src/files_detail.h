#pragma once
// What the two implementations of files.h share: the names of replace_file's own
// temporary files, ".{target}.{pid}.{n}.tmp", the bookkeeping that lets a clean-up tell a
// dead writer's file from a live one, and the system's halves of the operations.

#include "qv-base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::os::detail {

std::uint32_t current_pid();
bool process_is_running(std::uint32_t pid);

// Makes the owner-only folder, or checks the one that is there; its parent exists.
qv::base::Status make_private_dir(const std::filesystem::path& path);

// remove_tree for a path that names an entry of a folder (no trailing separator, and not
// ending in "." or ".."): the system's half.
qv::base::Status remove_tree_entry(const std::filesystem::path& path);

// Removes a file; a file that is already gone is no error.
qv::base::Status remove_file(const std::filesystem::path& path);

// A fresh unique temporary path beside target; each call takes the next number.
std::filesystem::path next_unique_temporary(const std::filesystem::path& target);

// The writer's process id when name is one of target's unique temporary names.
std::optional<std::uint32_t> unique_temporary_owner(const std::filesystem::path& target_name,
                                                    const std::filesystem::path& name);

// Marks a unique temporary file of this process as in use while the object lives.
class ActiveTemporary {
  public:
    explicit ActiveTemporary(std::filesystem::path path);
    ~ActiveTemporary();
    ActiveTemporary(const ActiveTemporary&) = delete;
    ActiveTemporary& operator=(const ActiveTemporary&) = delete;

    static bool is_active(const std::filesystem::path& path);

  private:
    std::filesystem::path path_;
};

}  // namespace qv::os::detail
