// The import run: settings, history, recordings and switch-off, in that order.

#include "import/vantrel_migration.h"

#include "common/path_search.h"
#include "import/vantrel_settings.h"
#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-config/settings_file.h"
#include "qv-dictation/history_export.h"
#include "qv-os/error.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

namespace qv::shell {

namespace fs = std::filesystem;
using base::format;
using base::path_text;

namespace {

// Returning an empty list is a success, not an error. apply_migration then reports that no
// keybinding was in the list and still goes on to the autostart entry.
class NoKeybindings final : public KeybindingSwitch {
  public:
    base::Result<std::vector<std::string>> switch_off() override { return std::vector<std::string>(); }
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new AudioImport value. The return after it covers a value outside the enumeration.
std::string_view mode_word(AudioImport audio) {
    switch (audio) {
        case AudioImport::reference:
            return "used where it is";
        case AudioImport::link:
            return "hard-linked";
        case AudioImport::copy:
            return "copied";
    }
    return "used where it is";
}

// An error while looking counts as nothing there. The check follows links, so a link whose target
// is gone also counts as nothing.
bool something_at(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Copies to a temporary name beside the target and renames it into place, so that a
// copy that fails half-way never leaves a file that a later run would take as done.
base::Status copy_into_place(const fs::path& from, const fs::path& to) {
    fs::path partial = to;
    // The suffix is appended to the whole name, so a.wav is first written as a.wav.importing.
    // Staying in the target's folder keeps the rename within one file system, and
    // overwrite_existing lets a leftover from an interrupted run be replaced.
    partial += ".importing";
    std::error_code ec;
    fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(partial, to, ec);
    if (ec) {
        // The clean-up gets its own error code, so that removing the partial file does not
        // overwrite the reason reported below.
        std::error_code ignored;
        fs::remove(partial, ignored);
        return base::fail(os::os_error(ec));
    }
    return {};
}

// Brings one recording into the program's audio folder by link or copy.
base::Status bring_recording(const fs::path& source, const fs::path& target, AudioImport audio) {
    // A target that already exists counts as done and its content is not compared. This lets a
    // repeated import pass over the recordings it brought earlier.
    if (something_at(target)) return {};
    // A hard link cannot cross file systems, for example. When linking fails, the reason is
    // dropped and the code falls through to a copy, so only a failed copy makes the call fail.
    if (audio == AudioImport::link) {
        std::error_code ec;
        fs::create_hard_link(source, target, ec);
        if (!ec) return {};
    }
    if (auto copied = copy_into_place(source, target); !copied) {
        return base::fail(format("copy {}: {}", path_text(source), copied.error().message));
    }
    return {};
}

}  // namespace

KeybindingSwitch& no_keybinding_switch() {
    // The static object is built on the first call and lives until the program ends, so the
    // pointer that ImportOptions keeps to it stays valid.
    static NoKeybindings none;
    return none;
}

bool is_plain_recording_name(std::string_view name) {
    // The name is later joined to a folder path. A separator, a drive colon or ".." could lead out
    // of that folder, so such names are refused rather than repaired.
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find_first_of("/\\:") != std::string_view::npos) return false;
    // The device names of Windows, in any case and with any extension.
    std::string stem(name.substr(0, name.find('.')));
    // The stem ends at the first dot, so "nul.tar.wav" is tested as "NUL" and refused, while
    // "console.wav" becomes "CONSOLE" and passes. The cast is needed because toupper is undefined
    // for a negative char.
    for (char& c : stem)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    static constexpr std::array<std::string_view, 4> reserved_device_names = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(reserved_device_names.begin(), reserved_device_names.end(), stem) !=
        reserved_device_names.end())
        return false;
    // COM1 to COM9 and LPT1 to LPT9 are refused. "com1.wav" fails here, while "com0.wav" and
    // "com10.wav" pass because of the digit and the length.
    if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
        stem[3] <= '9')
        return false;
    return true;
}

// The stages run one after another and are not rolled back: when a later one fails, the settings
// or history already saved stay. A repeated run passes over a settings backup, a models folder
// entry and recordings that are already in place. The summary lines are returned only when every
// stage succeeds.
base::Result<std::vector<std::string>> apply_migration(const ImportSources& sources, const config::Dirs& dirs,
                                                       const ImportOptions& options) {
    // 1
    if (!detect_import_source(sources)) {
        // This check comes before anything is written, so a home folder without Vantrel's files is
        // left untouched.
        return base::fail(format("no Vantrel settings or history under {} and {}",
                                 path_text(sources.config_dir), path_text(sources.data_dir)));
    }
    std::vector<std::string> lines;
    std::optional<fs::path> backup_made;
    {
        // 2 to 8 under the settings writer lock.
        auto lock = options.settings_lock();
        auto loaded = config::load_user_settings(dirs);
        // When the present settings do not load, the import builds on the defaults instead of
        // stopping.
        config::Settings current = loaded ? loaded->settings : config::default_settings();
        if (options.after_settings_load) options.after_settings_load();
        auto vantrel = read_vantrel_settings(sources.config_dir / "settings.json");
        // There are two layers here: a failed result means the file is there but unreadable or not
        // JSON, and ends the import. An empty optional means there is no file, and the import goes
        // on with the history.
        if (!vantrel) return base::fail(vantrel.error());
        if (!*vantrel) {
            lines.emplace_back("settings: none found");
        } else {
            ImportedSettings imported = import_settings(**vantrel, current);
            std::error_code ec;
            const fs::path models = sources.data_dir / "models";
            if (fs::is_directory(models, ec)) {
                std::string text = path_text(models);
                auto& extra = imported.settings.models.extra_dirs;
                // The folder is compared as text before it is added, so importing twice does not
                // list it twice.
                if (std::find(extra.begin(), extra.end(), text) == extra.end()) extra.push_back(text);
                lines.push_back(format("models: reading {} in place (nothing copied)", text));
            }
            const fs::path settings_file = config::settings_path(dirs);
            fs::path backup = settings_file;
            // For settings.toml this gives settings.toml.pre-import.bak in the same folder.
            backup.replace_extension("toml.pre-import.bak");
            // An existing backup is kept. On a second run settings.toml already holds imported
            // values, and copying it would replace the state from before the first import. The
            // copy must also come before the save below.
            if (something_at(settings_file) && !something_at(backup)) {
                if (auto copied = copy_into_place(settings_file, backup); !copied) {
                    return base::fail(format("backup of settings.toml: {}", copied.error().message));
                }
                backup_made = backup;
            }
            if (auto saved = config::save_user_settings(imported.settings, dirs); !saved) {
                return base::fail(format("write settings.toml: {}", saved.error().message));
            }
            lines.push_back(
                format("settings: {} changed in {}", imported.changed.size(), path_text(settings_file)));
            for (const std::string& note : imported.notes)
                lines.push_back(format("note: {}", note));
        }
    }

    // 11 to 15
    auto entries = read_vantrel_history(sources.data_dir / "history.json");
    // The settings are already saved and their lock released by now, so a damaged history.json
    // ends the run with the settings imported.
    if (!entries) return base::fail(entries.error());
    dictation::HistoryStore store = dictation::open_history(dirs);
    const fs::path audio_folder = config::audio_dir(dirs);
    {
        std::error_code ec;
        fs::create_directories(audio_folder, ec);
        if (ec) return base::fail(os::os_error(ec));
    }
    const fs::path vantrel_audio = sources.data_dir / "audio";
    // These two counts cover the entries of history.json that name a recording. The number of
    // imported entries in the summary comes from import_entries instead.
    std::size_t with_audio = 0;
    std::size_t gone = 0;
    for (dictation::Entry& entry : *entries) {
        if (!entry.audio) continue;
        const std::string name = *entry.audio;
        const fs::path source = vantrel_audio / base::path_from_utf8(name);
        // The name comes from a JSON file, so it is checked before the file system is asked about
        // it. An entry with a refused name or a missing recording is still imported, without
        // audio.
        if (!is_plain_recording_name(name) || !something_at(source)) {
            entry.audio.reset();
            ++gone;
            continue;
        }
        ++with_audio;
        // In reference mode the entry stores the full path into Vantrel's folder. With link or
        // copy it keeps the plain name, under which the recording now lies in this program's audio
        // folder.
        if (options.audio == AudioImport::reference) {
            entry.audio = path_text(source);
        } else if (auto brought =
                       bring_recording(source, audio_folder / base::path_from_utf8(name), options.audio);
                   !brought) {
            return base::fail(brought.error());
        }
    }
    // The entries are moved into the store here, so the audio names must be settled before this
    // call and the list must not be used after it.
    auto added = dictation::import_entries(store, std::move(*entries));
    if (!added) return base::fail(added.error());
    lines.push_back(format("history: {} entries imported, {} with audio ({}), {} whose audio is gone", *added,
                           with_audio, mode_word(options.audio), gone));

    // 16 to 19
    // What an earlier run switched off stays recorded, so that an undo can put it back; a
    // record that cannot be read is not written over.
    dictation::Disabled disabled;
    // The earlier record is read before anything is switched off, so an unreadable one stops the
    // run while Vantrel's hotkey and autostart entry are still as they were.
    auto earlier = read_migration_state(dirs);
    if (!earlier) return base::fail(std::move(earlier.error()));
    if (*earlier) disabled = (*earlier)->disabled;
    // The lambda captures by reference, so each call records what disabled holds at that moment,
    // with a fresh time. The second save thereby includes an autostart rename made after the
    // first.
    auto record = [&] {
        return new_migration_state(sources, options.audio, *added, backup_made, disabled, options.now_ms());
    };
    // A failed rename is held back instead of returned at once, so that the final save still
    // happens before the error is reported.
    std::optional<std::string> rename_error;
    if (options.switch_off) {
        auto switched = options.keybinding_switch->switch_off();
        if (!switched) return base::fail(switched.error());
        if (switched->empty()) {
            lines.emplace_back("hotkey: Vantrel's GNOME keybinding was not in the list");
        } else {
            lines.push_back(
                format("hotkey: switched off {} of Vantrel's GNOME keybinding(s)", switched->size()));
        }
        // Identifiers from the earlier record are kept and only new ones added. If it holds "a"
        // and this run switches off "a" and "b", the result is "a", "b".
        for (const std::string& id : *switched) {
            auto& kept = disabled.keybindings;
            if (std::find(kept.begin(), kept.end(), id) == kept.end()) kept.push_back(id);
        }
        // This save comes before the rename so that the keybindings just switched off are on
        // record even if the program stops in between.
        if (auto saved = save_migration_state(dirs, record()); !saved) return base::fail(saved.error());
        std::error_code ec;
        // symlink_status does not follow links, so an autostart entry that is a dangling link is
        // still found, and the rename then moves the link itself. With no entry there, the
        // autostart part of an earlier record stays as it is.
        if (fs::exists(fs::symlink_status(sources.autostart_entry, ec))) {
            fs::path renamed = sources.autostart_entry;
            // An entry named x.desktop becomes x.desktop.disabled-by-tolvane, and both paths are
            // recorded.
            renamed.replace_extension("desktop.disabled-by-tolvane");
            fs::rename(sources.autostart_entry, renamed, ec);
            if (!ec) {
                lines.push_back(format("autostart: Vantrel's entry renamed to {}", path_text(renamed)));
                disabled.autostart = dictation::JsonPathPair{{sources.autostart_entry, renamed}};
            } else {
                rename_error = format(
                    "could not rename {} ({}); the keybinding is switched off and recorded: `tolvane "
                    "--migrate "
                    "undo` puts it back",
                    path_text(sources.autostart_entry), os::os_error(ec).message);
            }
        }
    } else {
        lines.emplace_back(
            "hotkey and autostart of Vantrel left as they are (add --disable-vantrel to switch them off; "
            "Vantrel's own Ctrl+Space then no longer competes)");
    }
    if (auto saved = save_migration_state(dirs, record()); !saved) return base::fail(saved.error());
    if (rename_error) return base::fail(*rename_error);
    return lines;
}

// All options but switch_off keep their defaults. The default keybinding switch finds nothing, so
// here switch_off can only affect the autostart entry.
base::Result<std::vector<std::string>> run_import(const config::Dirs& dirs, bool switch_off) {
    ImportOptions options;
    options.switch_off = switch_off;
    return apply_migration(locate_import_sources(home_folder()), dirs, options);
}

void dismiss_import(const config::Dirs& dirs) {
    (void)dismiss_migration(dirs);
}

}  // namespace qv::shell
