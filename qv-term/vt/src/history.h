#pragma once
// The lines that scrolled off the top of the primary screen: the newest `limit` of them.
// A line is stored only up to its last written cell, and without an allocation of its
// own: its cells are copied into large chunks, filled one after the other, and a ring
// of line records points into them. Lines leave in the order they came, so a chunk is
// given back (and kept for reuse) once its last line has left. The few lines with
// extras (combining characters, hyperlinks) keep those in their record.
//
// Most lines are text of characters below U+0100 (ASCII, mostly) in one set of colours
// and attributes: such a line is stored narrow, as its first cell followed by a byte per
// cell, a sixteenth of its cells. Its readers get the cells back unpacked into a copy
// that their view of the line owns.

#include "line_view.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace qv::term::detail {

class History {
  public:
    // Cells in one chunk, unless a line is longer.
    static constexpr std::size_t chunk_cells = 16384;

    explicit History(std::size_t limit) : limit_(limit) {}
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    std::size_t limit() const { return limit_; }
    std::size_t size() const { return size_; }

    // k = 1 is the newest line, size() the oldest.
    LineView newest(std::size_t k) const;
    // The same line as a row, made on demand; the row stays valid until the history
    // next changes.
    const Row* newest_row(std::size_t k) const;
    // The same line written over `row`, whose storage is reused: a reader that goes
    // through many lines one at a time needs no row of its own for each.
    void newest_into(std::size_t k, Row& row) const;
    bool newest_wrapped(std::size_t k) const { return line(k).wrapped; }
    // The newest line continues onto the screen's first row, or no longer does.
    void set_newest_wrapped(bool wrapped);
    // Its length in cells (it is stored up to its last cell that is not a default blank).
    std::size_t newest_length(std::size_t k) const { return line(k).size; }

    // Adds a copy of the row cut after its last cell that is not a default blank; the
    // oldest line goes when the history is full. A limit of 0 keeps nothing. Returns the
    // length it was cut to (also with a limit of 0): the cells after it are default blanks.
    // The caller may know that the cells from `blank_from` on are default blanks already.
    std::size_t push_trimmed(const Row& row, std::size_t blank_from = SIZE_MAX);
    // The same, and the row is left blank in the default colours, not wrapped, without
    // extras: its cells are copied and blanked in one pass.
    std::size_t take_trimmed(Row& row, std::size_t blank_from = SIZE_MAX);
    void clear();
    // Removes the newest n lines (all of them, when there are fewer).
    void drop_newest(std::size_t n);
    // All lines, oldest first, leaving the history empty.
    std::vector<Row> take_all();
    // Replaces the contents with these lines, oldest first, each cut as push_trimmed
    // does; only the newest `limit` stay.
    void assign(std::vector<Row>&& rows);

    // Chunks holding lines, and the one kept for reuse: what the history costs.
    std::size_t chunks_in_use() const { return chunks_.size(); }
    bool has_spare_chunk() const { return spare_.cells != nullptr; }

  private:
    struct Chunk {
        std::unique_ptr<Cell[]> cells;
        std::size_t capacity = 0;
        std::size_t used = 0;
        std::size_t lines = 0;  // lines whose cells are here (an empty line counts too)
    };
    struct Line {
        // Narrow: the first cell, then the characters' bytes in the cells that follow.
        const Cell* cells = nullptr;
        std::uint32_t size = 0;  // in cells of the line
        bool wrapped = false;
        bool narrow = false;
        std::vector<CellExtra> extras;  // empty for most lines
    };

    const Line& line(std::size_t k) const { return lines_[(head_ + size_ - k) % lines_.size()]; }
    // The line's cells, unpacked when it is narrow, into line.size cells at out.
    static void unpack(const Line& line, Cell* out);
    static void write_row(const Line& line, Row& row);

    // Adds cells[0, n) as the newest line; its extras are renumbered from `extras`.
    void push_cells(const Cell* cells, std::size_t n, std::span<const CellExtra> extras, bool wrapped);
    // The same, with the line's n cells written by fill(Cell*), which may store them
    // narrow instead and says so.
    template <class Fill>
    void push_line(std::size_t n, std::span<const CellExtra> extras, bool wrapped, Fill fill);
    Line& next_slot();
    // Room for n cells in the newest chunk, which the new line is counted in.
    Cell* allocate(std::size_t n);
    void release_oldest(Line& line);
    // The oldest or the newest chunk, whose last line has left: the one chunk starts again
    // from its beginning, another is given back, the larger of those given back kept as
    // the spare.
    void chunk_emptied(bool oldest);
    void changed() {
        if (!rows_made_.empty()) rows_made_.clear();
    }

    std::size_t limit_;
    std::vector<Line> lines_;  // grows up to limit_, then used as a ring
    std::size_t head_ = 0;     // index of the oldest line once the ring is full
    std::size_t size_ = 0;
    std::deque<Chunk> chunks_;  // oldest first; the last one is being filled
    Chunk spare_;               // the last chunk given back, for the next one needed
    mutable std::unordered_map<std::size_t, Row> rows_made_;  // by k
};

}  // namespace qv::term::detail
