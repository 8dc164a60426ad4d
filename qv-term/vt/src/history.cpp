// The history's ring of line records and its chunks of cells: a new chunk is taken only
// when the last one has no room for a line, the larger of the chunks given back is kept
// as a spare, a full history reuses the oldest line's slot, a line's extras are
// renumbered to its own, and lines of plain text are stored narrow.

#include "history.h"

#include "row_ops.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qv::term::detail {

LineView History::newest(std::size_t k) const {
    const Line& l = line(k);
    if (!l.narrow) return LineView{{}, std::span<const Cell>(l.cells, l.size), l.extras, l.wrapped, nullptr};
    std::shared_ptr<Cell[]> cells = std::make_shared<Cell[]>(l.size);
    unpack(l, cells.get());
    const std::span<const Cell> view(cells.get(), l.size);
    return LineView{{}, view, {}, l.wrapped, std::move(cells)};
}

const Row* History::newest_row(std::size_t k) const {
    auto [it, added] = rows_made_.try_emplace(k);
    if (added) write_row(line(k), it->second);
    return &it->second;
}

void History::newest_into(std::size_t k, Row& row) const {
    write_row(line(k), row);
}

void History::unpack(const Line& line, Cell* out) {
    if (line.narrow) {
        unpack_narrow(out, reinterpret_cast<const unsigned char*>(line.cells + 1), line.size, line.cells[0]);
    } else if (line.size > 0) {
        std::memcpy(out, line.cells, line.size * sizeof(Cell));
    }
}

void History::write_row(const Line& line, Row& row) {
    row.cells.resize(line.size);
    unpack(line, row.cells.data());
    row.extras = line.extras;
    row.wrapped = line.wrapped;
}

namespace {

std::size_t trimmed_before(const Row& row, std::size_t blank_from) {
    return trimmed_length(std::span<const Cell>(row.cells).first(std::min(blank_from, row.cells.size())));
}

// Cells a narrow line of n cells takes: its first cell and its bytes.
constexpr std::size_t narrow_cells(std::size_t n) {
    return 1 + (n + sizeof(Cell) - 1) / sizeof(Cell);
}

// Stores the n cells narrow at out when they can be and it is smaller than n cells.
bool store_narrow(const Cell* cells, std::size_t n, Cell* out) {
    if (narrow_cells(n) > n || !pack_narrow(cells, n, reinterpret_cast<unsigned char*>(out + 1)))
        return false;
    out[0] = cells[0];
    return true;
}

}  // namespace

template <class Fill>
void History::push_line(std::size_t n, std::span<const CellExtra> extras, bool wrapped, Fill fill) {
    if (limit_ == 0) return;
    changed();
    Line& line = next_slot();
    Cell* out = allocate(n);
    line.narrow = fill(out);
    if (line.narrow) chunks_.back().used -= n - narrow_cells(n);
    line.cells = out;
    line.size = static_cast<std::uint32_t>(n);
    line.wrapped = wrapped;
    if (line.narrow || extras.empty()) {
        if (line.extras.capacity() > 0) std::vector<CellExtra>().swap(line.extras);
    } else {
        renumber_extras(std::span<Cell>(out, n), extras, line.extras);
    }
}

std::size_t History::push_trimmed(const Row& row, std::size_t blank_from) {
    const std::size_t len = trimmed_before(row, blank_from);
    push_cells(row.cells.data(), len, row.extras, row.wrapped);
    return len;
}

std::size_t History::take_trimmed(Row& row, std::size_t blank_from) {
    const std::size_t len = trimmed_before(row, blank_from);
    if (limit_ == 0) {
        blank_row_written(row, len);
        return len;
    }
    bool narrow = false;
    push_line(len, row.extras, row.wrapped, [&](Cell* out) {
        narrow = store_narrow(row.cells.data(), len, out);
        if (!narrow) move_cells_out(out, row.cells.data(), len);
        return narrow;
    });
    if (narrow) blank_row_written(row, len);
    row.extras.clear();
    row.wrapped = false;
    return len;
}

void History::push_cells(const Cell* cells, std::size_t n, std::span<const CellExtra> extras, bool wrapped) {
    push_line(n, extras, wrapped, [&](Cell* out) {
        if (store_narrow(cells, n, out)) return true;
        if (n > 0) std::memcpy(out, cells, n * sizeof(Cell));
        return false;
    });
}

History::Line& History::next_slot() {
    if (size_ < limit_) {
        if (lines_.size() < limit_ && head_ == 0 && size_ == lines_.size()) {
            lines_.emplace_back();
            ++size_;
            return lines_.back();
        }
        ++size_;
        return lines_[(head_ + size_ - 1) % lines_.size()];
    }
    // Full: the oldest line makes room and its slot takes the new one.
    Line& oldest = lines_[head_];
    if (++head_ == lines_.size()) head_ = 0;
    release_oldest(oldest);
    return oldest;
}

Cell* History::allocate(std::size_t n) {
    if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < n) {
        if (!chunks_.empty() && chunks_.back().lines == 0) {
            // The only chunk, empty, and too small for this line.
            spare_ = std::move(chunks_.back());
            chunks_.pop_back();
        }
        const std::size_t need = std::max(n, std::min(chunk_cells, std::max<std::size_t>(limit_, 1) * 256));
        Chunk chunk;
        if (spare_.cells && spare_.capacity >= need) {
            chunk = std::move(spare_);
            spare_ = Chunk{};
        } else {
            chunk.cells.reset(new Cell[need]);
            chunk.capacity = need;
        }
        chunk.used = 0;
        chunk.lines = 0;
        chunks_.push_back(std::move(chunk));
    }
    Chunk& chunk = chunks_.back();
    Cell* out = chunk.cells.get() + chunk.used;
    chunk.used += n;
    ++chunk.lines;
    return out;
}

void History::release_oldest(Line& line) {
    // The oldest line is always in the oldest chunk.
    Chunk& front = chunks_.front();
    --front.lines;
    line.cells = nullptr;
    line.size = 0;
    if (front.lines == 0) chunk_emptied(true);
}

void History::chunk_emptied(bool oldest) {
    Chunk& chunk = oldest ? chunks_.front() : chunks_.back();
    if (chunks_.size() == 1) {
        chunk.used = 0;
        return;
    }
    if (!spare_.cells || spare_.capacity <= chunk.capacity) spare_ = std::move(chunk);
    if (oldest)
        chunks_.pop_front();
    else
        chunks_.pop_back();
}

void History::drop_newest(std::size_t n) {
    if (n == 0) return;
    changed();
    for (; n > 0 && size_ > 0; --n) {
        Line& line = lines_[(head_ + size_ - 1) % lines_.size()];
        // The newest line is the last one written into the newest chunk: its cells are
        // the end of what that chunk has used.
        Chunk& back = chunks_.back();
        back.used = static_cast<std::size_t>(line.cells - back.cells.get());
        --back.lines;
        line.cells = nullptr;
        line.size = 0;
        if (line.extras.capacity() > 0) std::vector<CellExtra>().swap(line.extras);
        --size_;
        if (back.lines == 0) chunk_emptied(false);
    }
}

void History::set_newest_wrapped(bool wrapped) {
    if (size_ == 0) return;
    Line& newest = lines_[(head_ + size_ - 1) % lines_.size()];
    if (newest.wrapped == wrapped) return;
    changed();
    newest.wrapped = wrapped;
    // A line that no longer goes on ends with its text: the place a wide character moved
    // on from, and the blanks before it, are left out.
    if (wrapped || newest.narrow) return;
    while (newest.size > 0 && (newest.cells[newest.size - 1].has(cell_flag::leading_wide_spacer) ||
                               newest.cells[newest.size - 1].is_default_blank()))
        --newest.size;
}

void History::clear() {
    changed();
    lines_.clear();
    lines_.shrink_to_fit();
    chunks_.clear();
    spare_ = Chunk{};
    head_ = 0;
    size_ = 0;
}

std::vector<Row> History::take_all() {
    std::vector<Row> out;
    out.reserve(size_);
    for (std::size_t k = size_; k >= 1; --k)
        write_row(line(k), out.emplace_back());
    clear();
    return out;
}

void History::assign(std::vector<Row>&& rows) {
    clear();
    if (limit_ == 0) return;
    const std::size_t skip = rows.size() > limit_ ? rows.size() - limit_ : 0;
    for (std::size_t i = skip; i < rows.size(); ++i)
        push_trimmed(rows[i]);
    rows.clear();
}

}  // namespace qv::term::detail
