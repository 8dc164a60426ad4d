#pragma once
// The settings record and its TOML form. load_settings and save_settings (settings_file.h)
// are what most callers want; these two are the record-to-text steps beneath them.

#include "qv-base/result.h"
#include "qv-config/settings.h"

#include <toml++/toml.h>

#include <string>

namespace qv::config {

// Reads the top-level table of a parsed settings file. Absent keys and sections take
// their defaults, unknown keys are passed over; the first value of the wrong kind fails
// the whole read with a message that names its key ("invalid type: integer `5`,
// expected struct General for key `general` at line 2, column 11").
base::Result<Settings> deserialize_settings(const toml::table& table);

// The whole record as TOML text in the fixed layout. Fails only for a value that TOML
// cannot hold (an unsigned 64-bit number above 2^63-1, a text that is not UTF-8).
base::Result<std::string> serialize_settings(const Settings& settings);

}  // namespace qv::config
