// The idle test walks the snapshot down from the shell one generation at a time,
// passing over console hosts and all below them and looking through copies of the shell
// (names compared without case); any other descendant means the shell is busy. The walk
// takes at most as many passes as the snapshot has entries, so parents that loop end it.

#include "qv-term/shell_idle.h"

#include "qv-base/unicode.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::term {

bool shell_is_idle_in(std::span<const qv::os::ProcessEntry> snapshot, std::uint32_t shell_pid) {
    std::optional<std::string> root;
    for (const auto& p : snapshot) {
        if (p.pid == shell_pid) {
            root = qv::base::ascii_lowercase(p.name);
            break;
        }
    }
    std::vector<std::uint32_t> frontier{shell_pid};
    const std::size_t passes = std::max<std::size_t>(snapshot.size(), 1);
    for (std::size_t pass = 0; pass < passes; ++pass) {
        std::vector<std::uint32_t> next;
        for (const auto& p : snapshot) {
            if (p.pid == p.parent_pid) continue;
            if (std::find(frontier.begin(), frontier.end(), p.parent_pid) == frontier.end()) continue;
            std::string name = qv::base::ascii_lowercase(p.name);
            if (name == "openconsole.exe" || name == "conhost.exe") continue;
            if (root && name == *root) {
                next.push_back(p.pid);
                continue;
            }
            return false;
        }
        if (next.empty()) return true;
        frontier = std::move(next);
    }
    return true;
}

}  // namespace qv::term
