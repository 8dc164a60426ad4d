// The speech helper's requests and events to and from their lines. An event without a
// JSON form is written as an empty line rather than ending the helper.

#include "qv-proto/speech_wire.h"

#include "serialize_failed.h"

namespace qv::proto::stt {

base::Result<Request> parse_request(std::string_view line) {
    return json::decode<Request>(line);
}

std::string write_request(const Request& request) {
    return detail::encode_line(request);
}

std::string write_event(const Event& event) {
    auto text = json::encode(event, {.final_newline = true});
    return text ? std::move(*text) : std::string("\n");
}

base::Result<Event> read_event(std::string_view line) {
    return json::decode<Event>(line, {.every_form = true});
}

}  // namespace qv::proto::stt
