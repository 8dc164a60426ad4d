#pragma once
// The rows of a screen, top to bottom, kept as a ring: scrolling the whole screen moves
// where the top is instead of moving rows, and a region moves rows by swapping them, so
// that no row's cells are copied or allocated. The row that scrolls out at the top is
// the one that comes in at the bottom, to be blanked by the caller.
//
// For each row the ring knows a column from which on its cells are all default blanks,
// so that neither the history nor blanking has to look past it. Any change made through
// operator[] forgets it (the whole row counts as written); the few changes that say
// which cells they write keep it.

#include "qv-term/vt/cell.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace qv::term::detail {

class RowRing {
  public:
    // Counted by the column table: its elements are smaller, so this costs no division.
    std::size_t size() const { return blank_from_.size(); }
    bool empty() const { return blank_from_.empty(); }

    // Row y from the top, for any change.
    Row& operator[](std::size_t y) {
        const std::size_t i = index(y);
        blank_from_[i] = unknown;
        return rows_[i];
    }
    const Row& operator[](std::size_t y) const { return rows_[index(y)]; }
    Row& back() { return (*this)[size() - 1]; }

    // Row y for a change that leaves its cells from `end` on as they are.
    Row& written_before(std::size_t y, std::size_t end) {
        const std::size_t i = index(y);
        blank_from_[i] = std::max(blank_from_[i], static_cast<std::uint32_t>(end));
        return rows_[i];
    }
    // The cells of row y from this column on are default blanks (a column at or past
    // the row's end when nothing is known).
    std::size_t blank_from(std::size_t y) const { return blank_from_[index(y)]; }
    // Row y's cells from `column` on are default blanks now.
    void blank_now_from(std::size_t y, std::size_t column) {
        blank_from_[index(y)] = static_cast<std::uint32_t>(column);
    }

    // Rows are added or removed at the bottom.
    void resize(std::size_t n) {
        unroll();
        rows_.resize(n);
        blank_from_.assign(n, unknown);
    }
    void assign(std::vector<Row>&& rows) {
        rows_ = std::move(rows);
        blank_from_.assign(rows_.size(), unknown);
        top_ = 0;
    }
    // The rows top to bottom, leaving the ring empty.
    std::vector<Row> take_all() {
        unroll();
        top_ = 0;
        blank_from_.clear();
        return std::move(rows_);
    }

    // Rows [top, bottom] move up by n (1 <= n <= bottom - top + 1): the n rows at the
    // top of the range come out at its bottom, in their order.
    void rotate_up(std::size_t top, std::size_t bottom, std::size_t n) {
        const std::size_t size = this->size();
        if (top == 0 && size - 1 - bottom < bottom + 1 - n) {
            // Turn the whole ring, then put back the few rows below the range.
            top_ = index(n);
            if (bottom + 1 < size) rotate(bottom + 1 - n, size - n, size);
            return;
        }
        rotate(top, top + n, bottom + 1);
    }
    // Rows [top, bottom] move down by n: the n rows at the bottom of the range come out at
    // its top, in their order.
    void rotate_down(std::size_t top, std::size_t bottom, std::size_t n) {
        const std::size_t size = this->size();
        if (top == 0 && bottom + 1 == size) {
            top_ = index(size - n);
            return;
        }
        rotate(top, bottom + 1 - n, bottom + 1);
    }

  private:
    // Storage index of row y, for y up to the size.
    std::size_t index(std::size_t y) const {
        const std::size_t i = top_ + y;
        return i < size() ? i : i - size();
    }
    static constexpr std::uint32_t unknown = std::numeric_limits<std::uint32_t>::max();

    void reverse(std::size_t first, std::size_t last) {
        while (first + 1 < last) {
            using std::swap;
            const std::size_t a = index(first);
            const std::size_t b = index(last - 1);
            swap(rows_[a], rows_[b]);
            swap(blank_from_[a], blank_from_[b]);
            ++first;
            --last;
        }
    }
    // As std::rotate on rows [first, last): the row at `middle` becomes the first.
    void rotate(std::size_t first, std::size_t middle, std::size_t last) {
        if (first == middle || middle == last) return;
        reverse(first, middle);
        reverse(middle, last);
        reverse(first, last);
    }
    // Puts the top row first in storage. Its callers forget where the rows' text ends.
    void unroll() {
        if (top_ == 0) return;
        std::vector<Row> ordered;
        ordered.reserve(rows_.size());
        for (std::size_t y = 0; y < rows_.size(); ++y)
            ordered.push_back(std::move(rows_[index(y)]));
        rows_ = std::move(ordered);
        top_ = 0;
    }

    std::vector<Row> rows_;
    std::vector<std::uint32_t> blank_from_;  // by storage index, as rows_
    std::size_t top_ = 0;  // storage index of the top row
};

}  // namespace qv::term::detail
