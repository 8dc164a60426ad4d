// Fuzz target for history.json: whatever the text, the reader answers with entries or a
// refusal of one line, and entries it read are rendered as a text that reads as the same
// entries and renders again byte for byte.

#include "qv-dictation/history.h"
#include "qv-testing/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qv::testing::fuzz::require_round_trip(
        "history", qv::testing::fuzz::bytes_of(data, size),
        [](std::string_view text) { return qv::dictation::parse_history(text); },
        [](const std::vector<qv::dictation::Entry>& entries) { return qv::dictation::render_history(entries); });
    return 0;
}
