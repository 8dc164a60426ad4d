// Fuzz target for one control request line: whatever the bytes, the reader answers with
// a request or a refusal of one line, and a request it read is written back as one line
// that reads as the same request.

#include "qv-proto/request.h"
#include "qv-testing/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto request = qv::testing::fuzz::require_round_trip(
        "control request", qv::testing::fuzz::bytes_of(data, size),
        [](std::string_view line) { return qv::proto::decode_request(line); },
        [](const qv::proto::Request& request) { return qv::proto::encode_request(request); });
    if (request) {
        qv::testing::fuzz::require(qv::testing::fuzz::one_ended_line(qv::proto::encode_request(*request)),
                                   "control request", "a request is not written as one line");
    }
    return 0;
}
