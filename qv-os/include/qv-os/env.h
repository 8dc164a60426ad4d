#pragma once
// The process environment and the folders the system names for the user. Texts are
// UTF-8; names are compared as the system does (exactly on Linux, ignoring ASCII case on
// Windows).

#include "qv-base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::os {

// The value when the variable is set and is valid Unicode (UTF-8 on Linux, UTF-16 on
// Windows); none when it is unset or is not valid Unicode, the two being alike to every
// reader that wants text. The empty value is a value.
std::optional<std::string> env_var(std::string_view name);

// The value exactly as the system holds it, taken as a path (no Unicode check); none
// only when the variable is unset. For folder variables that are used verbatim.
std::optional<std::filesystem::path> env_path(std::string_view name);

// Change this process's environment, which children then inherit. On Linux this must not
// race with other threads reading the environment: use it at start-up and in tests.
// Refused: an empty name, a name holding '=' or NUL, a value holding NUL.
qv::base::Status set_env_var(std::string_view name, std::string_view value);
qv::base::Status remove_env_var(std::string_view name);

// The user's home folder as the system knows it, apart from the environment: the profile
// folder of the process's token on Windows (GetUserProfileDirectoryW), the password
// database's entry on Linux. None when the system cannot tell.
std::optional<std::filesystem::path> user_home_dir();

// The folder for temporary files that the system reports (GetTempPath2W where Windows
// has it, else GetTempPathW; on Linux TMPDIR and its relatives, else /tmp).
qv::base::Result<std::filesystem::path> temp_dir();

}  // namespace qv::os
