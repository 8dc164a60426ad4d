// The folders on Windows from USERPROFILE, APPDATA, LOCALAPPDATA, QV_RUNTIME_DIR, the profile
// folder of the user's token and the temporary folder.

#include "qv-base/path_text.h"
#include "qv-config/dirs.h"
#include "qv-os/env.h"

namespace qv::config {

Dirs resolve_dirs() {
    WindowsFolderSources s;
    s.userprofile = os::env_var("USERPROFILE");
    s.appdata = os::env_var("APPDATA");
    s.localappdata = os::env_var("LOCALAPPDATA");
    s.qv_runtime_dir = os::env_var("QV_RUNTIME_DIR");
    if (auto home = os::user_home_dir()) s.token_profile = base::path_text(*home);
    if (auto temp = os::temp_dir()) s.temp = base::path_text(*temp);
    return windows_dirs(s);
}

}  // namespace qv::config
