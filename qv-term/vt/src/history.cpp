#include "history.h"

#include "row_ops.h"

#include <utility>

namespace qv::term::detail {

void History::push(Row&& row) {
    if (limit_ == 0) return;
    if (size_ < limit_) {
        if (rows_.size() < limit_ && head_ == 0 && size_ == rows_.size()) {
            rows_.push_back(std::move(row));
        } else {
            rows_[(head_ + size_) % rows_.size()] = std::move(row);
        }
        ++size_;
        return;
    }
    rows_[head_] = std::move(row);
    head_ = (head_ + 1) % rows_.size();
}

void History::push_trimmed(const Row& row) {
    if (limit_ == 0) return;
    if (size_ < limit_) return push(trimmed_copy(row));
    Row& slot = rows_[head_];
    head_ = (head_ + 1) % rows_.size();
    std::size_t len = row.cells.size();
    while (len > 0 && row.cells[len - 1].is_default_blank())
        --len;
    // Storage much larger than the line would be kept for nothing.
    if (slot.cells.capacity() < len || slot.cells.capacity() > 2 * len + 16) {
        slot = trimmed_copy(row);
        return;
    }
    slot.wrapped = row.wrapped;
    slot.cells.assign(row.cells.begin(), row.cells.begin() + static_cast<std::ptrdiff_t>(len));
    slot.extras.clear();
    if (!row.extras.empty()) copy_extras(slot, row);
}

void History::clear() {
    rows_.clear();
    rows_.shrink_to_fit();
    head_ = 0;
    size_ = 0;
}

std::vector<Row> History::take_all() {
    std::vector<Row> out;
    out.reserve(size_);
    for (std::size_t k = size_; k >= 1; --k)
        out.push_back(std::move(newest(k)));
    clear();
    return out;
}

void History::assign(std::vector<Row>&& rows) {
    clear();
    if (limit_ == 0) return;
    std::size_t skip = rows.size() > limit_ ? rows.size() - limit_ : 0;
    if (skip == 0) {
        rows_ = std::move(rows);
    } else {
        rows_.reserve(rows.size() - skip);
        for (std::size_t i = skip; i < rows.size(); ++i)
            rows_.push_back(std::move(rows[i]));
    }
    size_ = rows_.size();
}

Row trimmed_copy(const Row& row) {
    std::size_t len = row.cells.size();
    while (len > 0 && row.cells[len - 1].is_default_blank())
        --len;
    Row out;
    out.wrapped = row.wrapped;
    out.cells.assign(row.cells.begin(), row.cells.begin() + static_cast<std::ptrdiff_t>(len));
    if (!row.extras.empty()) copy_extras(out, row);
    return out;
}

}  // namespace qv::term::detail
