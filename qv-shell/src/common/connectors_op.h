#pragma once
// One operation of the connectors window on the connector hub.

#include <optional>
#include <string>
#include <variant>

namespace qv::shell {

namespace connectors {

struct Status {};
struct On {};
struct Off {};
struct Pair {
    std::string kind;
    std::optional<std::string> channel;
};
struct Revoke {
    std::string id;
};
struct Answer {
    std::string id;
    bool allow = false;
};
struct Cut {};
struct Uncut {};

}  // namespace connectors

using ConnectorsOp = std::variant<connectors::Status, connectors::On, connectors::Off, connectors::Pair,
                                  connectors::Revoke, connectors::Answer, connectors::Cut, connectors::Uncut>;

}  // namespace qv::shell
