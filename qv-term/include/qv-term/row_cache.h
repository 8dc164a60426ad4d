#pragma once
// The painter's rows kept from frame to frame: a row is built and shaped again only when
// its key changes, and all of them when the painting style or the row count does.

#include "qv-term/row_paint.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace qv::term {

// Shaped is what the text system returns for one line of runs.
template <class Shaped>
class RowCache {
  public:
    struct ShapedRun {
        std::uint64_t start = 0;
        Shaped line;
    };
    struct Entry {
        std::uint64_t key = 0;
        RowRuns runs;
        std::vector<ShapedRun> shaped;
    };

    // Brings the cache up to these rows; `shape(group, shaped)` turns each shaping group
    // of a row's runs (shaping_groups) into ShapedRuns added to `shaped`: one for the
    // group, or one a run. Returns how many rows were built.
    template <class Shape>
    std::size_t update(const std::vector<Row>& rows, std::uint64_t style_key, const Palette& palette,
                       const ColorOverrides& overrides, Shape&& shape) {
        if (style_key != style_key_ || entries_.size() != rows.size()) {
            entries_.assign(rows.size(), std::nullopt);
            style_key_ = style_key;
        }
        std::size_t built = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::uint64_t key = paint_row_key(style_key, rows[i]);
            if (entries_[i] && entries_[i]->key == key) continue;
            Entry entry;
            entry.key = key;
            entry.runs = build_row(rows[i], palette, overrides);
            const std::span<const CellRun> runs(entry.runs.text);
            for (const ShapingGroup& group : shaping_groups(entry.runs.text))
                shape(runs.subspan(group.first, group.end - group.first), entry.shaped);
            entries_[i] = std::move(entry);
            ++built;
        }
        return built;
    }

    const std::vector<std::optional<Entry>>& entries() const { return entries_; }
    void clear() { entries_.clear(); }

  private:
    std::vector<std::optional<Entry>> entries_;
    std::uint64_t style_key_ = 0;
};

}  // namespace qv::term
