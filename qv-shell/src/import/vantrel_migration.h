#pragma once
// The import from Vantrel in one call: its settings into settings.toml (with a backup),
// its history and recordings into this program's history, optionally its hotkey and
// autostart entry switched off, and migration.json written. Runs on the caller's thread.

#include "import/vantrel_import.h"
#include "qv-base/result.h"
#include "qv-config/dirs.h"
#include "qv-config/settings_writer.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qv::shell {

// Switches off Vantrel's desktop keybindings where the desktop has any; the identifiers
// of those switched off.
class KeybindingSwitch {
  public:
    virtual ~KeybindingSwitch() = default;
    virtual base::Result<std::vector<std::string>> switch_off() = 0;
};

// Windows has no desktop keybindings of Vantrel's: it finds none. Linux's desktop
// keybindings are not reached by this build either, so both systems use it.
KeybindingSwitch& no_keybinding_switch();

// Held across the load, change and save of settings.toml, so that another writer's change
// made meanwhile (the remote-access switch) is not put back. The default is the
// process-wide lock of this file's writers.
using SettingsLock = std::function<std::unique_lock<std::recursive_mutex>()>;

struct ImportOptions {
    KeybindingSwitch* keybinding_switch = &no_keybinding_switch();
    AudioImport audio = AudioImport::reference;
    bool switch_off = false;
    SettingsLock settings_lock = config::lock_settings_writer;
    std::function<std::uint64_t()> now_ms = dictation::now_ms;
    // Runs once the current settings are loaded, with the lock held (tests).
    std::function<void()> after_settings_load;
};

// The summary lines, or one error text.
base::Result<std::vector<std::string>> apply_migration(const ImportSources& sources, const config::Dirs& dirs,
                                                       const ImportOptions& options);

// Whether a recording's name is one plain file name on every system.
bool is_plain_recording_name(std::string_view name);

// The import as the settings window's button runs it: Vantrel's folders under the home
// folder, recordings used where they are, switch-off as asked.
base::Result<std::vector<std::string>> run_import(const config::Dirs& dirs, bool switch_off);

// "No thanks": the refusal is kept; a failure to keep it is not reported.
void dismiss_import(const config::Dirs& dirs);

}  // namespace qv::shell
