#pragma once
// The import from Vantrel, the earlier dictation program: where its files are, whether an
// import can be offered, the offer made once, a refusal, its two JSON files, and
// migration.json, the record of a finished import, in the program's data folder.

#include "qv-base/json_value.h"
#include "qv-base/result.h"
#include "qv-config/dirs.h"
#include "qv-dictation/history.h"
#include "qv-dictation/stt_codec.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

// Vantrel's folders under a home folder.
struct ImportSources {
    std::filesystem::path config_dir;       // settings.json
    std::filesystem::path data_dir;         // history.json, audio, models
    std::filesystem::path autostart_entry;  // its desktop autostart file
};

struct ImportOffer {
    std::uint64_t entries = 0;  // in Vantrel's history.json; 0 when it cannot be read
    bool has_settings = false;
    friend bool operator==(const ImportOffer&, const ImportOffer&) = default;
};

enum class AudioImport : std::uint8_t { reference, link, copy };

// "reference", "link", "copy".
std::string_view audio_import_name(AudioImport audio);

// migration.json.
struct State {
    std::uint32_t version = 1;
    std::uint64_t at_ms = 0;
    std::filesystem::path config_dir;
    std::filesystem::path data_dir;
    AudioImport audio = AudioImport::reference;
    std::uint64_t imported_entries = 0;
    std::optional<std::filesystem::path> settings_backup;
    dictation::Disabled disabled;
    friend bool operator==(const State&, const State&) = default;
};

// Path arithmetic only.
ImportSources locate_import_sources(const std::filesystem::path& home);

// settings.json, else history.json, is a regular file (a link counts by its target).
bool detect_import_source(const ImportSources& sources);

// None when nothing is found, migration.json loads or the import was declined. Writes
// nothing.
std::optional<ImportOffer> check_migration_offer(const ImportSources& sources, const config::Dirs& dirs);

// As check_migration_offer, and none once the offer was made at an earlier start; an offer
// leaves the "migration-offered" marker (best effort).
std::optional<ImportOffer> offer_migration_once(const ImportSources& sources, const config::Dirs& dirs);

// Leaves the "migration-dismissed" marker.
base::Status dismiss_migration(const config::Dirs& dirs);

// None for a missing file; "cannot read {}: {}" or "{} is not valid JSON: {}".
base::Result<std::optional<base::json::Value>> read_vantrel_settings(const std::filesystem::path& path);

// Empty for a missing file; "cannot read {}: {}" or "{} is not a Vantrel history: {}".
base::Result<std::vector<dictation::Entry>> read_vantrel_history(const std::filesystem::path& path);

State new_migration_state(const ImportSources& sources, AudioImport audio, std::uint64_t imported_entries,
                          std::optional<std::filesystem::path> settings_backup, dictation::Disabled disabled,
                          std::uint64_t at_ms);

// None for every failure.
std::optional<State> load_migration_state(const config::Dirs& dirs);

// The record for a change of it: none when there is no file or it is not a record; an
// error, "{path} cannot be read, so it is not overwritten: {}", when the file is there but
// cannot be read, tried again for a while (what it says was switched off must not be lost).
base::Result<std::optional<State>> read_migration_state(const config::Dirs& dirs);

// The text written: indented by two spaces, no final line break. Fails with "path
// contains invalid UTF-8 characters" for a path that is not valid text.
base::Result<std::string> render_migration_state(const State& state);

// Writes migration.json through a temporary file and a rename, so that a crash never
// leaves a damaged record behind; "write migration.json: {}" on failure.
base::Status save_migration_state(const config::Dirs& dirs, const State& state);

}  // namespace qv::shell
