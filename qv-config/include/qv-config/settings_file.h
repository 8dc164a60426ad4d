#pragma once
// settings.toml on disk: loading with the version check, the one-time migration of the
// old layout and validation; saving the whole record through a temporary file.
//
// The settings file is the one file users edit by hand, so it is never lost: a save that
// finds a file it cannot load first moves it aside as "settings.toml.unreadable-<unix ms>".

#include "qv-base/result.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::os {
struct ReadRetry;
}

namespace qv::config {

struct LoadedSettings {
    Settings settings;                           // validated
    std::vector<std::string> warnings;           // the validation's, then a failed write-back's
    std::optional<std::uint32_t> migrated_from;  // 0 when this load migrated the file and wrote it back
};

// Why a load failed. Every case holds the settings file's path as text.
struct SettingsError {
    enum class Kind : std::uint8_t {
        Read,     // detail: the I/O error
        Parse,    // detail: the TOML reader's message, with the place of the fault
        Newer,    // version: the file's version
        Invalid,  // detail: what did not fit the record, naming its key
    };
    Kind kind = Kind::Read;
    std::string path;
    std::string detail;
    std::int64_t version = 0;
    // Read: the bytes could not be read at all (another program holds the file), rather
    // than read and found not to be UTF-8. What the file holds is not known.
    bool unread = false;

    // "cannot read {path}: {detail}", "{path} is not valid TOML: {detail}",
    // "{path} has version {version}, newer than this build understands (1); not touching it",
    // "{path}: {detail}".
    std::string to_string() const;
};

// Defaults (no warnings, no migration) when the file does not exist; nothing is created.
// A file of the old layout (no version, or 0 or below) is migrated: its shortcut texts
// are rewritten in the canonical form, a backup "settings.toml.v0.bak" is made once, and
// the migrated record is written back. A read that fails (another program holds the
// file) is tried again for a short while (os::ReadRetry's patience, or the one given).
std::expected<LoadedSettings, SettingsError> load_settings(const std::filesystem::path& path);
std::expected<LoadedSettings, SettingsError> load_settings(const std::filesystem::path& path,
                                                           const os::ReadRetry& retry);

// Writes the whole record, unvalidated, creating the folder when missing. Errors: the
// system's, "no parent directory", the writer's for a value TOML cannot hold (then
// nothing on disk is touched), or "{path} cannot be read, so it is not overwritten: {}"
// when a file is there that cannot be read, tried again for a while: what it holds is
// not known, so it is neither moved aside nor replaced.
base::Status save_settings(const Settings& settings, const std::filesystem::path& path);
base::Status save_settings(const Settings& settings, const std::filesystem::path& path,
                           const os::ReadRetry& retry);

std::expected<LoadedSettings, SettingsError> load_user_settings(const Dirs& dirs);
base::Status save_user_settings(const Settings& settings, const Dirs& dirs);

}  // namespace qv::config
