// Fuzz target for settings.toml: whatever the bytes, the reader gives a record or an
// error of one line, and a record it read is written as a text that reads back, as the
// current layout, to a record that is written byte for byte the same.

#include "qv-config/settings_toml.h"
#include "qv-testing/fuzz.h"
#include "settings_text.h"

using qv::testing::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = "settings.toml";
    auto read = qv::config::detail::read_settings_text(qv::testing::fuzz::bytes_of(data, size), path);
    if (!read) {
        require(qv::testing::fuzz::one_line(read.error().to_string()), "settings", "an error of more than one line");
        return 0;
    }
    // A value TOML cannot hold (an unsigned number above 2^63-1) is refused by the writer.
    auto written = qv::config::serialize_settings(read->settings);
    if (!written) return 0;
    auto again = qv::config::detail::read_settings_text(*written, path);
    require(again.has_value(), "settings", "a written record does not read");
    require(!again->migrated, "settings", "a written record is of the old layout");
    auto rewritten = qv::config::serialize_settings(again->settings);
    require(rewritten.has_value() && *rewritten == *written, "settings", "a record is written two ways");
    return 0;
}
