#pragma once
// Looking a program up on the search path, and the user's home folder.

#include <filesystem>
#include <string_view>

namespace qv::shell {

// Whether a folder of PATH holds the program as a file, as it is named or with one of
// PATHEXT's extensions (".COM;.EXE;.BAT;.CMD" when unset) as written or in lower case.
// Relative folders of PATH are passed over, as the start of a program does.
bool is_on_path(std::string_view name);

// The home folder the program uses: HOME when it is set and absolute, else the system's
// home folder for the user, else the empty path.
std::filesystem::path home_folder();

}  // namespace qv::shell
