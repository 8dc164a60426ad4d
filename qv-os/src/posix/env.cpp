// The environment on POSIX: a value as text only when it is UTF-8, as a path byte for byte;
// names and values checked before setenv and unsetenv; the home folder from the password
// database, and the temporary folder.

#include "qv-os/env.h"

#include "env_names.h"
#include "qv-base/format.h"
#include "qv-base/utf.h"
#include "qv-os/error.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace qv::os {

namespace {

// A name that fails the check gives null just as an unset one does. The pointer leads into the
// environment itself, so both callers copy the text at once, before a later setenv or unsetenv can
// spoil it.
const char* raw_env(std::string_view name) {
    if (!detail::valid_env_name(name)) return nullptr;
    return std::getenv(std::string(name).c_str());
}

}  // namespace

std::optional<std::string> env_var(std::string_view name) {
    const char* value = raw_env(name);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    // The check yields the text's size when no byte is bad. A value that is not UTF-8 reads as
    // unset here, while env_path still returns it.
    if (qv::base::first_invalid_utf8(text) != text.size()) return std::nullopt;
    return text;
}

std::optional<std::filesystem::path> env_path(std::string_view name) {
    const char* value = raw_env(name);
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
}

qv::base::Status set_env_var(std::string_view name, std::string_view value) {
    if (auto ok = detail::check_env_pair(name, value); !ok) return ok;
    if (::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0) {
        return qv::base::fail(
            qv::base::format("cannot set {}: {}", name, os_error_text(last_os_error_code())));
    }
    return {};
}

qv::base::Status remove_env_var(std::string_view name) {
    // The name is checked with an empty value. unsetenv takes a name that is not set as success,
    // so removing twice is no error.
    if (auto ok = detail::check_env_pair(name, ""); !ok) return ok;
    if (::unsetenv(std::string(name).c_str()) != 0) {
        return qv::base::fail(
            qv::base::format("cannot remove {}: {}", name, os_error_text(last_os_error_code())));
    }
    return {};
}

std::optional<std::filesystem::path> user_home_dir() {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int rc = ::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found);
        // ERANGE means the entry did not fit. From 4096 bytes the buffer doubles eight times to 1
        // MiB; ERANGE at that size falls through to the empty result, so the loop ends.
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        // An unknown user id gives rc 0 with found null, so both need a test.
        if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
            return std::nullopt;
        }
        // pw_dir points into buf, so the path must be built before buf goes.
        return std::filesystem::path(found->pw_dir);
    }
}

qv::base::Result<std::filesystem::path> temp_dir() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) {
        return qv::base::fail(
            qv::base::format("cannot find the folder for temporary files: {}", os_error(ec).message));
    }
    return dir;
}

}  // namespace qv::os
