#pragma once
// The lines that scrolled off the top of the primary screen: a ring of rows that keeps
// the newest `limit` of them. Rows are stored only up to their last written cell.

#include "qv-term/vt/cell.h"

#include <cstddef>
#include <vector>

namespace qv::term::detail {

class History {
  public:
    explicit History(std::size_t limit) : limit_(limit) {}

    std::size_t limit() const { return limit_; }
    std::size_t size() const { return size_; }

    // k = 1 is the newest line, size() the oldest.
    Row& newest(std::size_t k) { return rows_[(head_ + size_ - k) % rows_.size()]; }
    const Row& newest(std::size_t k) const { return rows_[(head_ + size_ - k) % rows_.size()]; }

    // Adds a line; the oldest goes when the history is full. A limit of 0 keeps nothing.
    void push(Row&& row);
    // Adds a copy of a screen row cut after its last written cell, reusing the storage of
    // the line that goes when that fits the copy closely.
    void push_trimmed(const Row& row);
    void clear();
    // All lines, oldest first, leaving the history empty.
    std::vector<Row> take_all();
    // Replaces the contents with these lines, oldest first; only the newest `limit` stay.
    void assign(std::vector<Row>&& rows);

  private:
    std::size_t limit_;
    std::vector<Row> rows_;  // grows up to limit_, then used as a ring
    std::size_t head_ = 0;   // index of the oldest line once the ring is full
    std::size_t size_ = 0;
};

// The row cut after its last cell that is not a default blank, with its extras
// renumbered to those still in use.
Row trimmed_copy(const Row& row);

}  // namespace qv::term::detail
