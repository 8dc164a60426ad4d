#pragma once
// Vantrel's settings.json carried over into this program's settings: the keys it knows,
// converted, with the settings that changed and notes on what cannot come along.

#include "qv-base/json_value.h"
#include "qv-config/settings.h"

#include <string>
#include <vector>

namespace qv::shell {

struct ImportedSettings {
    config::Settings settings;
    std::vector<std::string> changed;  // settings keys, in the order of the table
    std::vector<std::string> notes;
};

// Never fails: a key that is missing or of another type is skipped. A value that is not
// an object has no keys.
ImportedSettings import_settings(const base::json::Value& vantrel, const config::Settings& current);

}  // namespace qv::shell
