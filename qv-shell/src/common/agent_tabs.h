#pragma once
// The Hub's tabs as the control threads that judge text typed into a tab see them: those
// whose focused pane runs an agent, every tab, and the last id handed out; replaced whole
// by the Hub after each change.

#include <cstdint>
#include <mutex>
#include <set>

namespace qv::shell {

struct AgentTabSet {
    std::mutex mutex;
    std::set<std::uint64_t> tabs;  // those whose focused pane runs an agent
    std::set<std::uint64_t> open;  // every tab
    // The last id the Hub gave a tab or a pane; ids are never given twice.
    std::uint64_t last_id = 0;

    std::set<std::uint64_t> snapshot() {
        std::lock_guard lock(mutex);
        return tabs;
    }
    // Whether no tab has the id and none ever will: it was given to a tab since closed,
    // or to a pane.
    bool never_a_tab(std::uint64_t id) {
        std::lock_guard lock(mutex);
        return id <= last_id && !open.contains(id);
    }
};

}  // namespace qv::shell
