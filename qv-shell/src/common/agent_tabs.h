#pragma once
// The tabs whose focused pane runs an agent: replaced whole by the Hub after each change,
// read by the control threads that judge text typed into a tab.

#include <cstdint>
#include <mutex>
#include <set>

namespace qv::shell {

struct AgentTabSet {
    std::mutex mutex;
    std::set<std::uint64_t> tabs;

    std::set<std::uint64_t> snapshot() {
        std::lock_guard lock(mutex);
        return tabs;
    }
};

}  // namespace qv::shell
