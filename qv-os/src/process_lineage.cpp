// Whether one process descends from another: a walk up the chain of running parents.

#include "qv-os/process_list.h"

namespace qv::os {

namespace {

// Far more than any real chain of wrappers; a loop in made-up parents ends here too.
constexpr int most_lineage_steps = 64;

}  // namespace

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
