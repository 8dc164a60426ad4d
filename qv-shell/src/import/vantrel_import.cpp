// Vantrel's files, the offer and migration.json.

#include "import/vantrel_import.h"

#include "qv-base/format.h"
#include "qv-base/json.h"
#include "qv-base/path_text.h"
#include "qv-os/error.h"
#include "qv-os/files.h"
#include "qv-os/read_retry.h"

#include <system_error>

namespace qv::shell {

namespace fs = std::filesystem;
namespace json = base::json;

namespace {

// Reads Vantrel's settings and history, decides whether to offer an import, and keeps the record
// of an import in migration.json. A well-formed record or the dismissed marker rules the offer
// out, while the offered marker only keeps offer_migration_once from repeating it. The record is
// written through render_migration_state and read back by read_migration_state, so the two have to
// agree on field names and types.
constexpr std::string_view offered_marker_name = "migration-offered";
constexpr std::string_view dismissed_marker_name = "migration-dismissed";

fs::path migration_path(const config::Dirs& dirs) {
    return config::app_data_dir(dirs) / "migration.json";
}

// Anything by that name, a folder included.
bool marker_present(const config::Dirs& dirs, std::string_view name) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link by that name counts as present too.
    // The error code keeps a failed lookup from throwing.
    return fs::exists(fs::symlink_status(config::app_data_dir(dirs) / name, ec));
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    // Follows links, unlike marker_present, so a link to a regular file counts. A missing file or
    // a failed lookup gives false.
    return fs::is_regular_file(path, ec);
}

std::optional<AudioImport> audio_import_from(std::string_view text) {
    // Compares with the names audio_import_name writes, so reading and writing cannot drift apart.
    // The match is exact: "copy" is found, "Copy" is not. A new kind has to be added to this list
    // as well.
    for (AudioImport a : {AudioImport::reference, AudioImport::link, AudioImport::copy})
        if (audio_import_name(a) == text) return a;
    return std::nullopt;
}

// A path as the record holds it, or none when it is not valid text.
std::optional<std::string> path_field(const fs::path& path) {
    return base::unicode_path_text(path);
}

}  // namespace

std::string_view audio_import_name(AudioImport audio) {
    switch (audio) {
        case AudioImport::reference:
            return "reference";
        case AudioImport::link:
            return "link";
        case AudioImport::copy:
            return "copy";
    }
    // For a value that matches none of the cases.
    return "reference";
}

ImportSources locate_import_sources(const fs::path& home) {
    return ImportSources{home / ".config/vantrel", home / ".local/share/vantrel",
                         home / ".config/autostart/vantrel.desktop"};
}

bool detect_import_source(const ImportSources& sources) {
    // Either file is enough, so a home folder with only settings or only a history still counts.
    return is_regular(sources.config_dir / "settings.json") || is_regular(sources.data_dir / "history.json");
}

std::optional<ImportOffer> check_migration_offer(const ImportSources& sources, const config::Dirs& dirs) {
    if (!detect_import_source(sources)) return std::nullopt;
    // An unreadable or malformed record also loads as none, so only a well-formed one ends the
    // check here.
    if (load_migration_state(dirs)) return std::nullopt;
    if (marker_present(dirs, dismissed_marker_name)) return std::nullopt;
    ImportOffer offer;
    // A history that cannot be read or parsed does not cancel the offer; entries then keeps its
    // initial value. A missing file reads as an empty history and gives 0.
    if (auto history = read_vantrel_history(sources.data_dir / "history.json"))
        offer.entries = history->size();
    offer.has_settings = is_regular(sources.config_dir / "settings.json");
    return offer;
}

std::optional<ImportOffer> offer_migration_once(const ImportSources& sources, const config::Dirs& dirs) {
    auto offer = check_migration_offer(sources, dirs);
    if (!offer || marker_present(dirs, offered_marker_name)) return std::nullopt;
    std::error_code ec;
    // Failures here and in making the marker are passed over: the offer is still returned, and
    // without a marker a later call can return it again.
    fs::create_directories(config::app_data_dir(dirs), ec);
    (void)os::create_new_file(config::app_data_dir(dirs) / offered_marker_name, "");
    return offer;
}

base::Status dismiss_migration(const config::Dirs& dirs) {
    const fs::path folder = config::app_data_dir(dirs);
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Unlike in offer_migration_once, a failure is reported, since without the marker the offer
    // would come back.
    if (ec) return base::fail(os::os_error(ec));
    // Makes a repeated dismissal succeed without another write.
    if (marker_present(dirs, dismissed_marker_name)) return {};
    return os::create_new_file(folder / dismissed_marker_name, "");
}

// There are three outcomes: an error for a file that cannot be read or parsed, an empty optional
// for a missing file, and otherwise the parsed value.
base::Result<std::optional<json::Value>> read_vantrel_settings(const fs::path& path) {
    auto text = os::read_file_if_exists(path);
    if (!text)
        return base::fail(base::format("cannot read {}: {}", base::path_text(path), text.error().message));
    if (!*text) return std::optional<json::Value>();
    auto value = json::parse(**text);
    if (!value) {
        return base::fail(
            base::format("{} is not valid JSON: {}", base::path_text(path), value.error().message));
    }
    return std::optional<json::Value>(std::move(*value));
}

base::Result<std::vector<dictation::Entry>> read_vantrel_history(const fs::path& path) {
    auto text = os::read_file_if_exists(path);
    if (!text)
        return base::fail(base::format("cannot read {}: {}", base::path_text(path), text.error().message));
    // A missing file is an empty history, not an error.
    if (!*text) return std::vector<dictation::Entry>();
    auto entries = dictation::parse_history(**text);
    if (!entries) {
        return base::fail(
            base::format("{} is not a Vantrel history: {}", base::path_text(path), entries.error().message));
    }
    return std::move(*entries);
}

State new_migration_state(const ImportSources& sources, AudioImport audio, std::uint64_t imported_entries,
                          std::optional<fs::path> settings_backup, dictation::Disabled disabled,
                          std::uint64_t at_ms) {
    // The version is not set here, so it keeps the value State starts with.
    State state;
    state.at_ms = at_ms;
    state.config_dir = sources.config_dir;
    state.data_dir = sources.data_dir;
    state.audio = audio;
    state.imported_entries = imported_entries;
    state.settings_backup = std::move(settings_backup);
    state.disabled = std::move(disabled);
    return state;
}

std::optional<State> load_migration_state(const config::Dirs& dirs) {
    // Folds a failed read into "no record". Code about to overwrite the file needs
    // read_migration_state, which keeps the two apart.
    return read_migration_state(dirs).value_or(std::nullopt);
}

// An error means only that the file could not be read. A missing file, broken JSON or a field of
// the wrong kind gives an empty optional instead, which a caller can treat as no record.
base::Result<std::optional<State>> read_migration_state(const config::Dirs& dirs) {
    auto text = os::read_file_for_update(migration_path(dirs));
    if (!text) {
        return base::fail(base::format("{} cannot be read, so it is not overwritten: {}",
                                       base::path_text(migration_path(dirs)), text.error().message));
    }
    if (!*text) return std::nullopt;
    auto value = json::parse(**text);
    if (!value || !value->is_object()) return std::nullopt;
    const json::Value* version = value->find("version");
    const json::Value* at_ms = value->find("at_ms");
    const json::Value* config_dir = value->find("config_dir");
    const json::Value* data_dir = value->find("data_dir");
    const json::Value* audio = value->find("audio");
    const json::Value* imported = value->find("imported_entries");
    const json::Value* backup = value->find("settings_backup");
    const json::Value* disabled = value->find("disabled");
    // The range is tested before the narrowing to 32 bits below, where 4294967296 would otherwise
    // turn into version 0.
    if (!version || !version->is_u64() || version->get_u64() > 0xFFFFFFFFu) return std::nullopt;
    if (!at_ms || !at_ms->is_u64() || !imported || !imported->is_u64()) return std::nullopt;
    if (!config_dir || !config_dir->is_string() || !data_dir || !data_dir->is_string()) return std::nullopt;
    if (!audio || !audio->is_string()) return std::nullopt;
    auto audio_kind = audio_import_from(audio->get_string());
    if (!audio_kind) return std::nullopt;
    // The one field that may be absent: missing and null both mean no backup, while any other kind
    // than a string rejects the record.
    if (backup && !backup->is_null() && !backup->is_string()) return std::nullopt;
    if (!disabled) return std::nullopt;
    // The decoder takes text, so this part of the parsed value is written out again for it.
    auto disabled_text = json::write(*disabled);
    if (!disabled_text) return std::nullopt;
    auto record = dictation::decode_migration_disabled(*disabled_text);
    if (!record || !disabled->is_object()) return std::nullopt;

    // Filled only after all checks have passed, so a caller never gets a partly read record.
    State state;
    state.version = std::uint32_t(version->get_u64());
    state.at_ms = at_ms->get_u64();
    state.config_dir = base::path_from_utf8(config_dir->get_string());
    state.data_dir = base::path_from_utf8(data_dir->get_string());
    state.audio = *audio_kind;
    state.imported_entries = imported->get_u64();
    if (backup && backup->is_string()) state.settings_backup = base::path_from_utf8(backup->get_string());
    state.disabled = std::move(*record);
    return state;
}

base::Result<std::string> render_migration_state(const State& state) {
    // Shared by every path below: one that is not valid Unicode fails the whole record rather than
    // being stored altered.
    auto invalid = [] { return base::fail("path contains invalid UTF-8 characters"); };
    auto config_dir = path_field(state.config_dir);
    auto data_dir = path_field(state.data_dir);
    if (!config_dir || !data_dir) return invalid();
    std::string out;
    json::Writer w(out, json::WriteOptions{.pretty = true});
    w.begin_object();
    w.key("version");
    w.u64(state.version);
    w.key("at_ms");
    w.u64(state.at_ms);
    w.key("config_dir");
    w.string(*config_dir);
    w.key("data_dir");
    w.string(*data_dir);
    w.key("audio");
    w.string(audio_import_name(state.audio));
    w.key("imported_entries");
    w.u64(state.imported_entries);
    w.key("settings_backup");
    if (state.settings_backup) {
        auto backup = path_field(*state.settings_backup);
        if (!backup) return invalid();
        w.string(*backup);
    } else {
        // The key is written even without a backup; the reader takes null as none.
        w.null();
    }
    w.key("disabled");
    w.begin_object();
    w.key("keybindings");
    w.begin_array();
    for (const std::string& id : state.disabled.keybindings)
        w.string(id);
    w.end_array();
    w.key("autostart");
    // Null and an empty array are kept apart: null when there is no autostart record, an empty
    // array when there is one without paths.
    if (state.disabled.autostart) {
        w.begin_array();
        for (const fs::path& p : state.disabled.autostart->paths) {
            auto text = path_field(p);
            if (!text) return invalid();
            w.string(*text);
        }
        w.end_array();
    } else {
        w.null();
    }
    w.end_object();
    w.end_object();
    // The writer's status is looked at once, at the end, so out must not be used before this
    // check.
    if (auto done = w.status(); !done) return base::fail(done.error());
    return out;
}

base::Status save_migration_state(const config::Dirs& dirs, const State& state) {
    std::error_code ec;
    fs::create_directories(config::app_data_dir(dirs), ec);
    if (ec) return base::fail(os::os_error(ec));
    // Rendered before the file is touched, so a path that cannot be written as text leaves the
    // existing migration.json as it was.
    auto text = render_migration_state(state);
    if (!text) return base::fail(text.error());
    if (auto written = os::replace_file(migration_path(dirs), *text); !written) {
        return base::fail(base::format("write migration.json: {}", written.error().message));
    }
    return {};
}

}  // namespace qv::shell
