// The process-wide recursive lock of settings writers, and the load-modify-save forms that
// hold it: a save from a copy that takes hub.enabled from the file (never from a copy made
// because the file could not be read), and an edit of the file.

#include "qv-config/settings_writer.h"

#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-config/settings_file.h"

#include <set>
#include <string>

namespace qv::config {

namespace {

std::recursive_mutex& settings_writer_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// The settings files whose copy was loaded as the defaults because they could not be
// read; under the writers' lock.
std::set<std::string>& unread_copies() {
    static std::set<std::string> paths;
    return paths;
}

}  // namespace

std::unique_lock<std::recursive_mutex> lock_settings_writer() {
    return std::unique_lock(settings_writer_mutex());
}

std::expected<LoadedSettings, SettingsError> load_settings_copy(const Dirs& dirs) {
    auto lock = lock_settings_writer();
    auto loaded = load_user_settings(dirs);
    if (!loaded && loaded.error().unread) unread_copies().insert(base::path_text(settings_path(dirs)));
    return loaded;
}

base::Status save_settings_copy(Settings& settings, const Dirs& dirs) {
    auto lock = lock_settings_writer();
    const std::string path = base::path_text(settings_path(dirs));
    if (unread_copies().contains(path)) {
        return base::fail(
            base::format("{} could not be read when the settings were loaded, so the defaults are not written over it",
                         path));
    }
    auto on_disk = load_user_settings(dirs);
    if (on_disk) {
        settings.hub.enabled = on_disk->settings.hub.enabled;
    } else if (on_disk.error().unread) {
        // Its hub switch is not known: the copy's would put back one the switch changed.
        return base::fail(base::format("{} cannot be read, so it is not overwritten: {}", on_disk.error().path,
                                       on_disk.error().detail));
    }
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
