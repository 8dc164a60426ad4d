// Fuzz target for the JSON reader and writer: whatever the text, the reader answers with
// a value or a refusal of one line, and a value it read is written compactly and
// indented as texts that read as the same value.

#include "qv-base/json.h"
#include "qv-testing/fuzz.h"

namespace json = qv::base::json;
using qv::testing::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = json::parse(qv::testing::fuzz::bytes_of(data, size));
    if (!value) {
        require(qv::testing::fuzz::one_line(value.error().message), "json", "a refusal of more than one line");
        return 0;
    }
    for (const json::WriteOptions& options : {json::WriteOptions{}, json::WriteOptions{.pretty = true}}) {
        auto written = json::write(*value, options);
        require(written.has_value(), "json", "a value that was read cannot be written");
        auto again = json::parse(*written);
        require(again.has_value(), "json", "a written value does not read");
        require(*again == *value, "json", "a written value reads as another");
    }
    return 0;
}
