#pragma once
// The one writer of settings.toml at a time in this process. Several parts of the program
// write the file (the shell from its own copy, the connector hub's remote-access switch
// from a background thread, the import); each load-modify-save holds this lock from the
// load to the save, so no writer puts back a value another one changed meanwhile.

#include "qv-base/result.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"

#include <functional>
#include <mutex>

namespace qv::config {

// Held across a load-modify-save of settings.toml; save_user_settings takes it too, and a
// holder may take it again.
[[nodiscard]] std::unique_lock<std::recursive_mutex> lock_settings_writer();

// A save from a copy kept in memory: hub.enabled, which only the connector hub's switch
// writes, is taken from the file when it loads (into the copy too), then the whole record
// is written, all under the lock.
base::Status save_settings_copy(Settings& settings, const Dirs& dirs);

// One change to settings.toml under the lock: the file's settings (the defaults when
// there is none) with the edit applied are written back. A file that does not load is
// left alone: "{the load error}".
base::Status edit_user_settings(const Dirs& dirs, const std::function<void(Settings&)>& edit);

}  // namespace qv::config
