#pragma once
// Arguments of the debug control commands.

#include "qv-base/json_value.h"

#include <cstdint>
#include <optional>

namespace qv::shell {

// The native window handle under "xid": a JSON integer from 0 to 2^64 - 1 written without
// a fraction or an exponent; none for anything else (no member, a negative number, 4.0,
// 1e2, a text, a value that is not an object).
std::optional<std::uint64_t> read_xid_arg(base::json::Value args);

}  // namespace qv::shell
