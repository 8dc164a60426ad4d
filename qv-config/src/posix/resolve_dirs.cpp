#include "qv-config/dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qv::config {

namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> passwd_home(uid_t uid) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        pw.pw_dir == nullptr) {
        return std::nullopt;
    }
    return std::string(pw.pw_dir);
}

}  // namespace

Dirs resolve_dirs() {
    uid_t uid = getuid();
    PosixFolderSources s;
    s.home = env("HOME");
    s.passwd_home = passwd_home(uid);
    s.xdg_config_home = env("XDG_CONFIG_HOME");
    s.xdg_data_home = env("XDG_DATA_HOME");
    s.xdg_state_home = env("XDG_STATE_HOME");
    s.xdg_runtime_dir = env("XDG_RUNTIME_DIR");
    s.qv_runtime_dir = env("QV_RUNTIME_DIR");
    s.uid = static_cast<std::uint32_t>(uid);
    return posix_dirs(s);
}

}  // namespace qv::config
