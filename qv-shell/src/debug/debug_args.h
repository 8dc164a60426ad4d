#pragma once
// Arguments of the debug control commands.

#include "qv-base/json_value.h"
#include "qv-proto/enums.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qv::shell {

// The native window handle under "xid": a JSON integer from 0 to 2^64 - 1 written without
// a fraction or an exponent; none for anything else (no member, a negative number, 4.0,
// 1e2, a text, a value that is not an object).
std::optional<std::uint64_t> read_xid_arg(base::json::Value args);

// "new-tab": `profile` when it is a JSON string.
std::optional<std::string> debug_profile_arg(const base::json::Value& args);
// "split": vertical only for `axis` exactly "vertical"; horizontal otherwise, also when absent.
proto::Axis debug_axis_arg(const base::json::Value& args);
// "select-tab": `index` when it is a non-negative JSON integer, else 0.
std::uint64_t debug_index_arg(const base::json::Value& args);

struct DebugScrollArgs {
    std::optional<std::uint64_t> to;
    bool expand = false;
    friend bool operator==(const DebugScrollArgs&, const DebugScrollArgs&) = default;
};
// "history-stats" and "history-scroll": `to` when it is a non-negative JSON integer,
// `expand` when it is a JSON boolean (else false).
DebugScrollArgs debug_scroll_args(const base::json::Value& args);

}  // namespace qv::shell
