#pragma once
// The three shapes of a control request's reply: done, done with data, or refused with
// the reason.

#include "qv-base/json_value.h"
#include "qv-proto/response.h"

#include <string>
#include <string_view>
#include <utility>

namespace qv::shell {

inline proto::Response done() {
    return proto::Response{true, std::nullopt, {}};
}

inline proto::Response done_with(base::json::Value data) {
    return proto::Response{true, std::nullopt, std::move(data)};
}

inline proto::Response refused(std::string_view text) {
    return proto::Response{false, std::string(text), {}};
}

}  // namespace qv::shell
