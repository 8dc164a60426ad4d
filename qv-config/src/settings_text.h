#pragma once
// Reading a settings file's text, apart from the file it came from: what load_settings
// does between reading the bytes and validating the record. Its fuzz target comes in here.

#include "qv-config/settings_file.h"

#include <expected>
#include <filesystem>
#include <string_view>

namespace qv::config::detail {

struct SettingsText {
    Settings settings;      // not validated
    bool migrated = false;  // the text was of the old layout and was migrated
};

// The errors name `path`, as load_settings' do.
std::expected<SettingsText, SettingsError> read_settings_text(std::string_view text,
                                                             const std::filesystem::path& path);

}  // namespace qv::config::detail
