// Arguments of the debug control commands.

#include "debug/debug_args.h"

namespace qv::shell {

namespace {

// The parser keeps non-negative integers as unsigned and numbers with a fraction or an
// exponent as floating point.
std::optional<std::uint64_t> unsigned_member(const base::json::Value& args, std::string_view key) {
    // A missing member and one that does not read as unsigned both end as none, so callers cannot
    // tell them apart.
    const base::json::Value* member = args.find(key);
    if (member == nullptr) return std::nullopt;
    return member->as_u64();
}

}  // namespace

std::optional<std::uint64_t> read_xid_arg(base::json::Value args) {
    return unsigned_member(args, "xid");
}

// An empty string is still a string and comes back as an empty profile, not as none; a number or
// null under the key counts as absent.
std::optional<std::string> debug_profile_arg(const base::json::Value& args) {
    const base::json::Value* profile = args.find("profile");
    if (profile == nullptr || !profile->is_string()) return std::nullopt;
    return profile->get_string();
}

proto::Axis debug_axis_arg(const base::json::Value& args) {
    const base::json::Value* axis = args.find("axis");
    if (axis != nullptr && axis->is_string() && axis->get_string() == "vertical")
        return proto::Axis::vertical;
    return proto::Axis::horizontal;
}

// A missing index, -1 and 2.0 all end as 0, the first tab, without an error.
std::uint64_t debug_index_arg(const base::json::Value& args) {
    return unsigned_member(args, "index").value_or(0);
}

// Each member is read on its own, so a bad one leaves the other intact: {"to": 12, "expand": 1}
// gives to = 12 and expand = false, as 1 is not a boolean.
DebugScrollArgs debug_scroll_args(const base::json::Value& args) {
    DebugScrollArgs parsed;
    parsed.to = unsigned_member(args, "to");
    const base::json::Value* expand = args.find("expand");
    if (expand != nullptr && expand->is_bool()) parsed.expand = expand->get_bool();
    return parsed;
}

}  // namespace qv::shell
