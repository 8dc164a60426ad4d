// Whether one process descends from another: a walk up the chain of running parents; a
// recorded parent id checked against the processes' creation times.

#include "qv-os/process_list.h"

namespace qv::os {

namespace {

// Far more than any real chain of wrappers; a loop in made-up parents ends here too.
constexpr int most_lineage_steps = 64;

}  // namespace

std::optional<std::uint32_t> recorded_parent(std::uint32_t pid, std::uint32_t recorded,
                                             const StartTimeLookup& started) {
    if (recorded == 0 || recorded == pid) return std::nullopt;
    std::optional<std::uint64_t> child_since = started(pid);
    std::optional<std::uint64_t> parent_since = started(recorded);
    if (!child_since || !parent_since || *parent_since > *child_since) return std::nullopt;
    return recorded;
}

bool descends_from(std::uint32_t process, std::uint32_t ancestor, const ParentLookup& parent_of) {
    if (process == 0 || ancestor == 0) return false;
    std::uint32_t current = process;
    for (int step = 0; step <= most_lineage_steps; ++step) {
        if (current == ancestor) return true;
        std::optional<std::uint32_t> parent = parent_of(current);
        if (!parent || *parent == 0 || *parent == current) return false;
        current = *parent;
    }
    return false;
}

}  // namespace qv::os
