#pragma once
// How many terminals the overlay holds, for the status report.

#include <cstdint>

namespace qv::shell {

struct TerminalCounts {
    std::uint64_t tabs = 0;
    std::uint64_t panes = 0;  // in all tabs
};

}  // namespace qv::shell
