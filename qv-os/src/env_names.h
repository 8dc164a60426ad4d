#pragma once
// Checks shared by both systems' environment code.

#include "qv-base/result.h"

#include <string_view>

namespace qv::os::detail {

// A name that can be set: not empty, without '=' and NUL.
bool valid_env_name(std::string_view name);

// "invalid environment variable name \"{}\"" or the NUL in a value; success otherwise.
qv::base::Status check_env_pair(std::string_view name, std::string_view value);

}  // namespace qv::os::detail
