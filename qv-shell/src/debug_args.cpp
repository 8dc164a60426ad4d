// Arguments of the debug control commands.

#include "qv-shell/debug_args.h"

namespace qv::shell {

std::optional<std::uint64_t> read_xid_arg(base::json::Value args) {
    // The parser keeps non-negative integers as unsigned and numbers with a fraction or an
    // exponent as floating point.
    const base::json::Value* xid = args.find("xid");
    if (xid == nullptr) return std::nullopt;
    return xid->as_u64();
}

}  // namespace qv::shell
