#pragma once
// The history window's view as the debug command reaches it: the operations it needs of the
// view, and the command's scroll run over them once per request inside an update of the view.

#include "qv-base/json_value.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qv::shell {

// What the debug operation needs of the history window's view.
class DebugHistory {
  public:
    virtual ~DebugHistory() = default;
    virtual std::size_t entry_count() = 0;
    // Adds the entry at the position to the expanded ones and has its card measured again.
    virtual void expand_entry(std::size_t position) = 0;
    // The card list with the item at its top, no offset within it.
    virtual void scroll_to_item(std::size_t item) = 0;
    virtual void notify() = 0;
    // {"cards", "built", "first", "last"}.
    virtual base::json::Value stats() = 0;
};

// With `to`: the entry expanded (when asked and in range) and the list scrolled to it (the
// last entry past the end, item 0 when empty). The view's statistics in every case.
base::json::Value debug_scroll_history(DebugHistory& view, std::optional<std::uint64_t> to, bool expand);

}  // namespace qv::shell
