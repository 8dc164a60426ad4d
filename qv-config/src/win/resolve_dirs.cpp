#include "path_text.h"
#include "qv-config/dirs.h"
#include "qv-os/env.h"

namespace qv::config {

Dirs resolve_dirs() {
    WindowsFolderSources s;
    s.userprofile = os::env_var("USERPROFILE");
    s.appdata = os::env_var("APPDATA");
    s.localappdata = os::env_var("LOCALAPPDATA");
    s.qv_runtime_dir = os::env_var("QV_RUNTIME_DIR");
    if (auto home = os::user_home_dir()) s.token_profile = detail::path_to_utf8(*home);
    if (auto temp = os::temp_dir()) s.temp = detail::path_to_utf8(*temp);
    return windows_dirs(s);
}

}  // namespace qv::config
