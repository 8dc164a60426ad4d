// Fuzz target for the import reader's settings: whatever the JSON text of Vantrel's
// settings.json, carrying it over never fails, names each changed key once, and gives
// settings that this program can write and read back as they are.

#include "import/vantrel_settings.h"
#include "qv-base/json.h"
#include "qv-config/settings_toml.h"
#include "qv-testing/fuzz.h"

#include <set>

using qv::testing::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = qv::base::json::parse(qv::testing::fuzz::bytes_of(data, size));
    if (!value) return 0;
    const qv::config::Settings current = qv::config::default_settings();
    const qv::shell::ImportedSettings imported = qv::shell::import_settings(*value, current);
    const std::set<std::string> changed(imported.changed.begin(), imported.changed.end());
    require(changed.size() == imported.changed.size(), "import", "a changed key named twice");
    for (const std::string& note : imported.notes)
        require(qv::testing::fuzz::one_line(note), "import", "a note of more than one line");

    auto written = qv::config::serialize_settings(imported.settings);
    require(written.has_value(), "import", "imported settings cannot be written");
    auto table = toml::parse(*written);
    auto again = qv::config::deserialize_settings(table);
    require(again.has_value(), "import", "written imported settings do not read");
    require(*again == imported.settings, "import", "written imported settings read as others");
    return 0;
}
