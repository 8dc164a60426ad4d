// Loading and saving settings.toml: the UTF-8 check, the parse error on one line, the version
// check, the migration of the old layout (its text kept once as a .v0.bak copy). A save writes
// through links to the file they reach, moves a file that does not load aside, and replaces
// the file through a temporary, keeping its attributes.

#include "qv-config/settings_file.h"
#include "qv-config/settings_writer.h"

#include "qv-base/control_escape.h"
#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-base/utf.h"
#include "qv-config/settings_toml.h"
#include "qv-config/trigger.h"
#include "qv-os/error.h"
#include "qv-os/files.h"
#include "qv-os/read_retry.h"
#include "settings_text.h"
#include "toml_text.h"

#include <toml++/toml.h>

#include <chrono>
#include <system_error>

namespace fs = std::filesystem;

namespace qv::config {

std::string SettingsError::to_string() const {
    switch (kind) {
        case Kind::Read:
            return base::format("cannot read {}: {}", path, detail);
        case Kind::Parse:
            return base::format("{} is not valid TOML: {}", path, detail);
        case Kind::Newer:
            return base::format("{} has version {}, newer than this build understands ({}); not touching it",
                                path, version, SETTINGS_VERSION);
        case Kind::Invalid:
            return base::format("{}: {}", path, detail);
    }
    return {};
}

namespace {

using Kind = SettingsError::Kind;

// What the file holds, read without writing anything.
struct FileContents {
    std::string text;  // the bytes as they are on disk
    Settings settings;
    bool migrated = false;
};

std::unexpected<SettingsError> error(Kind kind, const fs::path& path, std::string detail,
                                     std::int64_t version = 0) {
    return std::unexpected(SettingsError{kind, os::path_text(path), std::move(detail), version, false});
}

// The parser's message, on one line: it quotes some of what it saw as it stands, a line
// feed included ("saw 'fa\n'"), so control characters and bytes that are not UTF-8 are
// shown as escapes.
std::string parse_message(const toml::parse_error& e) {
    std::string message = base::escape_controls(e.description());
    if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z')
        message[0] = static_cast<char>(message[0] + 32);
    const toml::source_position& at = e.source().begin;
    if (at.line != 0) message += base::format(" at line {}, column {}", at.line, at.column);
    return message;
}

// Rewrites the shortcut texts of a layout-0 file in their canonical form; texts that do
// not parse stay as they are, for the shortcut resolution to report.
void migrate_from_layout_0(toml::table& table) {
    if (toml::table* shortcuts = table["shortcuts"].as_table()) {
        for (auto&& [key, value] : *shortcuts) {
            if (auto* text = value.as_string()) {
                if (auto trigger = parse_trigger(text->get())) *text = format_trigger_canonical(*trigger);
            }
        }
    }
    table.insert_or_assign("version", static_cast<std::int64_t>(SETTINGS_VERSION));
}

// None when the file does not exist.
std::expected<std::optional<FileContents>, SettingsError> read_settings_file(const fs::path& path,
                                                                             const os::ReadRetry& retry) {
    auto bytes = os::read_file_for_update(path, retry);
    if (!bytes) {
        auto unread = error(Kind::Read, path, bytes.error().message);
        unread.error().unread = true;
        return unread;
    }
    if (!*bytes) return std::nullopt;
    auto read = detail::read_settings_text(**bytes, path);
    if (!read) return std::unexpected(std::move(read.error()));
    return FileContents{std::move(**bytes), std::move(read->settings), read->migrated};
}

fs::path sibling(const fs::path& path, std::string_view suffix) {
    fs::path p = path;
    p += base::path_from_utf8(suffix);
    return p;
}

// Whether anything at all stands at the path, a broken link included.
bool anything_at(const fs::path& path) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    return !ec && status.type() != fs::file_type::not_found;
}

// Where a migration keeps the old layout's text ("settings.toml.v0.bak").
fs::path migration_backup(const fs::path& path) {
    fs::path backup = path;
    backup.replace_extension(".toml.v0.bak");
    return backup;
}

// Keeps a file that a save would otherwise replace though it does not load, under a name
// that no earlier file holds.
base::Status move_aside(const fs::path& path) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    fs::path aside;
    do {
        aside = sibling(path, base::format(".unreadable-{}", ms++));
    } while (anything_at(aside));
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec)
        return base::fail(
            base::format("cannot move {} aside: {}", os::path_text(path), os::os_error(ec).message));
    return {};
}

// Where a save writes: the settings file itself, or, when that is a link, the file at the
// end of its links, so that a link the user keeps (into a folder of dotfiles, say) stays
// a link. A link that leads nowhere, or round in a loop, is an error: it is never replaced.
base::Result<fs::path> write_target(const fs::path& path) {
    // As many links as the systems follow in one path.
    constexpr int most_links = 40;
    fs::path at = path;
    for (int links = 0;; ++links) {
        auto kind = os::entry_kind(at);
        if (!kind) return base::fail(std::move(kind.error()));
        if (!*kind && links > 0) {
            return base::fail(base::format("{} is a link to {}, which does not exist", os::path_text(path),
                                           os::path_text(at)));
        }
        if (*kind != os::EntryKind::link) return at;
        if (links == most_links) {
            return base::fail(base::format("{} is a link that never reaches a file (the links go round in a loop)",
                                           os::path_text(path)));
        }
        auto target = os::read_link(at);
        if (!target) return base::fail(std::move(target.error()));
        at = target->is_absolute() ? *target : at.parent_path() / *target;
    }
}

}  // namespace

namespace detail {

std::expected<SettingsText, SettingsError> read_settings_text(std::string_view text, const fs::path& path) {
    if (base::first_invalid_utf8(text) != text.size()) {
        return error(Kind::Read, path, "stream did not contain valid UTF-8");
    }

    toml::table table;
    try {
        table = toml::parse(text);
    } catch (const toml::parse_error& e) {
        return error(Kind::Parse, path, parse_message(e));
    }

    const toml::node* version = table.get("version");
    if (version != nullptr && !version->is_integer()) {
        return error(Kind::Invalid, path,
                     base::format("`version` must be an integer, got {}", detail::toml_kind(*version)));
    }
    std::int64_t number = version != nullptr ? version->as_integer()->get() : 0;
    if (number > static_cast<std::int64_t>(SETTINGS_VERSION)) return error(Kind::Newer, path, "", number);
    SettingsText read;
    if (number <= 0) {
        migrate_from_layout_0(table);
        read.migrated = true;
    }

    auto settings = deserialize_settings(table);
    if (!settings) return error(Kind::Invalid, path, settings.error().message);
    read.settings = std::move(*settings);
    return read;
}

}  // namespace detail

std::expected<LoadedSettings, SettingsError> load_settings(const fs::path& path) {
    return load_settings(path, os::ReadRetry{});
}

std::expected<LoadedSettings, SettingsError> load_settings(const fs::path& path, const os::ReadRetry& retry) {
    auto file = read_settings_file(path, retry);
    if (!file) return std::unexpected(std::move(file.error()));
    if (!*file) return LoadedSettings{default_settings(), {}, std::nullopt};

    LoadedSettings loaded{std::move((*file)->settings), {}, std::nullopt};
    loaded.warnings = validate_settings(loaded.settings);
    if ((*file)->migrated) {
        // The old file is kept once; a later migration leaves the first backup alone.
        fs::path backup = migration_backup(path);
        if (!anything_at(backup)) (void)os::replace_file(backup, (*file)->text);
        if (auto saved = save_settings(loaded.settings, path, retry); saved) {
            loaded.migrated_from = 0;
        } else {
            // The file was read fine: keep what it says rather than fail the load.
            loaded.warnings.push_back(
                base::format("cannot write the migrated settings back: {}", saved.error().message));
        }
    }
    return loaded;
}

base::Status save_settings(const Settings& settings, const fs::path& path) {
    return save_settings(settings, path, os::ReadRetry{});
}

base::Status save_settings(const Settings& settings, const fs::path& path, const os::ReadRetry& retry) {
    auto text = serialize_settings(settings);
    if (!text) return std::unexpected(std::move(text.error()));
    // A root names no file and lies in no folder.
    fs::path folder = path.parent_path();
    if (folder.empty() || !path.has_relative_path()) return base::fail("no parent directory");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return base::fail(os::os_error(ec));

    // Through a link, the file it leads to is replaced, with its temporary beside it.
    auto target = write_target(path);
    if (!target) return base::fail(std::move(target.error()));

    // A file that does not load (not TOML, a newer version, invalid values, not UTF-8) is
    // the user's work: it is moved aside, never overwritten. One that cannot be read at
    // all (another program holds it) may be as good as any: it is left alone.
    if (anything_at(*target)) {
        auto bytes = os::read_file_for_update(*target, retry);
        if (!bytes) {
            return base::fail(base::format("{} cannot be read, so it is not overwritten: {}", os::path_text(*target),
                                           bytes.error().message));
        }
        if (*bytes && !detail::read_settings_text(**bytes, *target)) {
            if (auto moved = move_aside(*target); !moved) return moved;
        }
    }
    // What writers killed while they wrote this file or its backup left behind.
    (void)os::remove_leftover_temporaries(*target);
    (void)os::remove_leftover_temporaries(migration_backup(path));
    os::ReplaceOptions options;
    options.copy_attributes = true;
    options.drop_read_only = true;
    return os::replace_file(*target, *text, options);
}

std::expected<LoadedSettings, SettingsError> load_user_settings(const Dirs& dirs) {
    // A file of the old layout is written back migrated: that is a load-modify-save too.
    auto lock = lock_settings_writer();
    return load_settings(settings_path(dirs));
}

base::Status save_user_settings(const Settings& settings, const Dirs& dirs) {
    auto lock = lock_settings_writer();
    return save_settings(settings, settings_path(dirs));
}

}  // namespace qv::config
