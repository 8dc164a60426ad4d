// Fuzz target for the speech helper's wire records: the same bytes read as a request line
// (as the helper reads one) and as an event line (as the main program reads one). Each
// reader answers with a record or a refusal of one line, and a record it read is written
// as one line that reads as the same record.

#include "qv-proto/speech_wire.h"
#include "qv-testing/fuzz.h"

namespace stt = qv::proto::stt;
using qv::testing::fuzz::one_ended_line;
using qv::testing::fuzz::one_line;
using qv::testing::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line = qv::testing::fuzz::bytes_of(data, size);

    if (auto request = stt::parse_request(line)) {
        const std::string written = stt::write_request(*request);
        require(one_ended_line(written), "speech wire", "a request is not written as one line");
        auto again = stt::parse_request(std::string_view(written).substr(0, written.size() - 1));
        require(again.has_value(), "speech wire", "a written request does not read");
        require(*again == *request, "speech wire", "a written request reads as another");
    } else {
        require(one_line(request.error().message), "speech wire", "a request's refusal of more than one line");
    }

    if (auto event = stt::read_event(line)) {
        const std::string written = stt::write_event(*event);
        require(one_ended_line(written), "speech wire", "an event is not written as one line");
        // An event without a JSON form is written as an empty line, which reads as nothing.
        if (written != "\n") {
            auto again = stt::read_event(written);
            require(again.has_value(), "speech wire", "a written event does not read");
            require(*again == *event, "speech wire", "a written event reads as another");
        }
    } else {
        require(one_line(event.error().message), "speech wire", "an event's refusal of more than one line");
    }
    return 0;
}
