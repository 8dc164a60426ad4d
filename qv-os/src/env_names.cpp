// The checks both systems' environment code makes: a name is not empty and holds no "=" or
// NUL, a value holds no NUL.

#include "env_names.h"

#include "qv-base/format.h"

namespace qv::os::detail {

bool valid_env_name(std::string_view name) {
    return !name.empty() && name.find('=') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

qv::base::Status check_env_pair(std::string_view name, std::string_view value) {
    if (!valid_env_name(name)) {
        return qv::base::fail(qv::base::format("invalid environment variable name \"{}\"", name));
    }
    if (value.find('\0') != std::string_view::npos) {
        return qv::base::fail(qv::base::format("the value of {} holds a NUL character", name));
    }
    return {};
}

}  // namespace qv::os::detail
