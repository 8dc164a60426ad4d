// Replies to and from their lines, and the data records of the replies as JSON values.

#include "qv-proto/response.h"

#include "qv-base/json_record.h"

#include "serialize_failed.h"

namespace qv::proto {

std::string encode_response(const Response& response) {
    return detail::encode_line(response);
}

base::Result<Response> decode_response(std::string_view text) {
    return json::decode<Response>(text);
}

json::Value serialize_pong(const Pong& pong) {
    return json::to_value(pong);
}

json::Value serialize_status(const Status& status) {
    return json::to_value(status);
}

json::Value serialize_shortcut_status(const ShortcutStatus& shortcut) {
    return json::to_value(shortcut);
}

}  // namespace qv::proto
