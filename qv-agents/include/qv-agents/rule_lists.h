#pragma once
// Every constant word list of the action rules and the spoken answers, by name, so that
// tools and tests can look at the tables the rules really use.

#include <span>
#include <string_view>

namespace qv::agents {

struct RuleList {
    std::string_view name;
    std::span<const std::string_view> items;
};

std::span<const RuleList> rule_lists();

}  // namespace qv::agents
