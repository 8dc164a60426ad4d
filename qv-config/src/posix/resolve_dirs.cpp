// The folders on POSIX from HOME, the password database, the XDG variables, QV_RUNTIME_DIR and
// the user id, each variable taken as the bytes the system holds.

#include "qv-base/path_text.h"
#include "qv-config/dirs.h"
#include "qv-os/env.h"

#include <unistd.h>

namespace qv::config {

namespace {

// Folder variables are taken verbatim, as the bytes the system holds.
std::optional<std::string> env(std::string_view name) {
    if (auto p = os::env_path(name)) return p->string();
    return std::nullopt;
}

}  // namespace

Dirs resolve_dirs() {
    PosixFolderSources s;
    s.home = env("HOME");
    if (auto home = os::user_home_dir()) s.passwd_home = home->string();
    s.xdg_config_home = env("XDG_CONFIG_HOME");
    s.xdg_data_home = env("XDG_DATA_HOME");
    s.xdg_state_home = env("XDG_STATE_HOME");
    s.xdg_runtime_dir = env("XDG_RUNTIME_DIR");
    s.qv_runtime_dir = env("QV_RUNTIME_DIR");
    s.uid = static_cast<std::uint32_t>(getuid());
    return posix_dirs(s);
}

}  // namespace qv::config
