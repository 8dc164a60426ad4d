// The process-wide recursive lock of settings writers, and the load-modify-save forms that
// hold it: a save from a copy that takes hub.enabled from the file, and an edit of the file.

#include "qv-config/settings_writer.h"

#include "qv-config/settings_file.h"

namespace qv::config {

namespace {

std::recursive_mutex& settings_writer_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace

std::unique_lock<std::recursive_mutex> lock_settings_writer() {
    return std::unique_lock(settings_writer_mutex());
}

base::Status save_settings_copy(Settings& settings, const Dirs& dirs) {
    auto lock = lock_settings_writer();
    if (auto on_disk = load_user_settings(dirs)) settings.hub.enabled = on_disk->settings.hub.enabled;
    return save_user_settings(settings, dirs);
}

base::Status edit_user_settings(const Dirs& dirs, const std::function<void(Settings&)>& edit) {
    auto lock = lock_settings_writer();
    auto loaded = load_user_settings(dirs);
    if (!loaded) return base::fail(loaded.error().to_string());
    edit(loaded->settings);
    return save_user_settings(loaded->settings, dirs);
}

}  // namespace qv::config
