// Fuzz target for layout.json: whatever the text, the reader answers with a layout or a
// refusal of one line, and a layout it read is written as a text that reads as the same
// layout and is written again byte for byte.

#include "qv-proto/layout.h"
#include "qv-testing/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qv::testing::fuzz::require_round_trip(
        "layout", qv::testing::fuzz::bytes_of(data, size),
        [](std::string_view text) { return qv::proto::parse_saved_layout(text); },
        [](const qv::proto::SavedLayout& layout) { return qv::proto::serialize_saved_layout(layout); });
    return 0;
}
