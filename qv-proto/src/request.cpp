// Control requests to and from their lines, and a command word looked up exactly among
// the known commands.

#include "qv-proto/request.h"

#include "qv-base/json_record.h"

#include "serialize_failed.h"

#include <algorithm>

namespace qv::proto {

std::string_view Request::name() const {
    return request_command_names[index()];
}

std::string encode_request(const Request& request) {
    return detail::encode_line(request);
}

base::Result<Request> decode_request(std::string_view line) {
    return json::decode<Request>(line);
}

base::Result<std::size_t> identify_request_command(std::string_view cmd) {
    auto found = std::find(request_command_names.begin(), request_command_names.end(), cmd);
    if (found == request_command_names.end()) {
        return base::fail(json::msg::unknown_variant(cmd, request_command_names));
    }
    return static_cast<std::size_t>(found - request_command_names.begin());
}

}  // namespace qv::proto
