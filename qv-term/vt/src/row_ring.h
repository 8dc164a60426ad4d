#pragma once
// The rows of a screen, top to bottom, kept as a ring: scrolling the whole screen moves
// where the top is instead of moving rows, and a region moves rows by swapping them, so
// that no row's cells are copied or allocated. The row that scrolls out at the top is
// the one that comes in at the bottom, to be blanked by the caller.

#include "qv-term/vt/cell.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace qv::term::detail {

class RowRing {
  public:
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }

    // Row y from the top.
    Row& operator[](std::size_t y) { return rows_[index(y)]; }
    const Row& operator[](std::size_t y) const { return rows_[index(y)]; }
    Row& back() { return (*this)[rows_.size() - 1]; }

    // Rows are added or removed at the bottom.
    void resize(std::size_t n) {
        unroll();
        rows_.resize(n);
    }
    void assign(std::vector<Row>&& rows) {
        rows_ = std::move(rows);
        top_ = 0;
    }
    // The rows top to bottom, leaving the ring empty.
    std::vector<Row> take_all() {
        unroll();
        top_ = 0;
        return std::move(rows_);
    }

    // Rows [top, bottom] move up by n (1 <= n <= bottom - top + 1): the n rows at the
    // top of the range come out at its bottom, in their order.
    void rotate_up(std::size_t top, std::size_t bottom, std::size_t n) {
        const std::size_t size = rows_.size();
        if (top == 0 && size - 1 - bottom < bottom + 1 - n) {
            // Turn the whole ring, then put back the few rows below the range.
            top_ = (top_ + n) % size;
            if (bottom + 1 < size) rotate(bottom + 1 - n, size - n, size);
            return;
        }
        rotate(top, top + n, bottom + 1);
    }
    // Rows [top, bottom] move down by n: the n rows at the bottom of the range come out at
    // its top, in their order.
    void rotate_down(std::size_t top, std::size_t bottom, std::size_t n) {
        const std::size_t size = rows_.size();
        if (top == 0 && bottom + 1 == size) {
            top_ = (top_ + size - n) % size;
            return;
        }
        rotate(top, bottom + 1 - n, bottom + 1);
    }

  private:
    std::size_t index(std::size_t y) const {
        const std::size_t i = top_ + y;
        return i < rows_.size() ? i : i - rows_.size();
    }
    void reverse(std::size_t first, std::size_t last) {
        while (first + 1 < last) {
            using std::swap;
            swap((*this)[first], (*this)[last - 1]);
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
    // Puts the top row first in storage.
    void unroll() {
        if (top_ == 0) return;
        std::vector<Row> ordered;
        ordered.reserve(rows_.size());
        for (std::size_t y = 0; y < rows_.size(); ++y)
            ordered.push_back(std::move((*this)[y]));
        rows_ = std::move(ordered);
        top_ = 0;
    }

    std::vector<Row> rows_;
    std::size_t top_ = 0;  // storage index of the top row
};

}  // namespace qv::term::detail
