// The debug command's scroll of the history window's view.

#include "history/history_debug.h"

#include <algorithm>

namespace qv::shell {

// Expands a position only when it exists, then clamps the scroll target: with 3 entries, position
// 7 lands on item 2 and expands nothing. The statistics are returned without waiting for the
// requested frame.
base::json::Value debug_scroll_history(DebugHistory& view, std::optional<std::uint64_t> to, bool expand) {
    if (to) {
        const std::size_t count = view.entry_count();
        if (expand && *to < count) view.expand_entry(static_cast<std::size_t>(*to));
        std::uint64_t item = count == 0 ? 0 : std::min<std::uint64_t>(*to, count - 1);
        view.scroll_to_item(static_cast<std::size_t>(item));
        view.notify();
    }
    return view.stats();
}

}  // namespace qv::shell
