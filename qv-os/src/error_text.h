#pragma once
// Shared by both systems' error texts.

#include <string>

namespace qv::os::detail {

// Trims white space and a final full stop, and lowers a leading capital that starts an
// ordinary word ("No such file" -> "no such file"; "IO error" stays).
std::string tidy_error_text(std::string text);

}  // namespace qv::os::detail
