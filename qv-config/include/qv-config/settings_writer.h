#pragma once
// The one writer of settings.toml at a time in this process. Several parts of the program
// write the file (the shell from its own copy, the connector hub's remote-access switch
// from a background thread, the import); each load-modify-save holds this lock from the
// load to the save, so no writer puts back a value another one changed meanwhile.

#include "qv-base/result.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"
#include "qv-config/settings_file.h"

#include <functional>
#include <mutex>

namespace qv::config {

// Held across a load-modify-save of settings.toml; save_user_settings takes it too, and a
// holder may take it again.
[[nodiscard]] std::unique_lock<std::recursive_mutex> lock_settings_writer();

// The load of the copy a program keeps in memory and saves with save_settings_copy
// (load_user_settings). When the file is there but cannot be read (tried again for a
// while) the program goes on with the defaults, and that copy must never replace the
// user's file: save_settings_copy refuses it for the rest of the process.
std::expected<LoadedSettings, SettingsError> load_settings_copy(const Dirs& dirs);

// A save from a copy kept in memory: hub.enabled, which only the connector hub's switch
// writes, is taken from the file when it loads (into the copy too), then the whole record
// is written, all under the lock. A file that cannot be read (tried again for a while) is
// not written: "{path} cannot be read, so it is not overwritten: {}"; nor one that could
// not be read when the copy was loaded: "{path} could not be read when the settings were
// loaded, so the defaults are not written over it".
base::Status save_settings_copy(Settings& settings, const Dirs& dirs);

// One change to settings.toml under the lock: the file's settings (the defaults when
// there is none) with the edit applied are written back. A file that does not load is
// left alone: "{the load error}".
base::Status edit_user_settings(const Dirs& dirs, const std::function<void(Settings&)>& edit);

}  // namespace qv::config
