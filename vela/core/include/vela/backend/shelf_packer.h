#pragma once
// A shelf packer: places rectangles into one texture in rows (shelves) of similar
// height, and takes them out again by id. Freed space in a shelf is reused by later
// rectangles of that shelf's height; shelves that empty out merge with empty
// neighbours, and empty shelves at the bottom give their rows back.

#include "vela/geometry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vela {

struct ShelfAllocation {
    std::uint32_t id = 0;
    // The rectangle's top-left corner in the texture.
    Point<std::int32_t> origin{};
    friend bool operator==(const ShelfAllocation&, const ShelfAllocation&) = default;
};

class ShelfPacker {
  public:
    explicit ShelfPacker(Size<std::int32_t> size);

    Size<std::int32_t> size() const { return size_; }
    // A place for a rectangle of the size, or none when it does not fit. Sizes below 1
    // take one pixel.
    std::optional<ShelfAllocation> allocate(Size<std::int32_t> size);
    // Frees the allocation; an unknown id does nothing.
    void deallocate(std::uint32_t id);
    bool is_empty() const { return allocations_.empty(); }
    std::size_t allocation_count() const { return allocations_.size(); }

  private:
    struct Segment {
        std::int32_t x = 0;
        std::int32_t width = 0;
    };
    struct Shelf {
        std::int32_t y = 0;
        std::int32_t height = 0;
        // Free runs of the shelf, left to right, never touching each other.
        std::vector<Segment> free;
        std::uint32_t used = 0;
    };
    struct Allocation {
        std::int32_t shelf_y = 0;
        std::int32_t x = 0;
        std::int32_t width = 0;
    };

    std::optional<std::int32_t> take_segment(Shelf& shelf, std::int32_t width);
    std::size_t shelf_at(std::int32_t y) const;
    void merge_empty(std::size_t index);

    Size<std::int32_t> size_;
    // Top to bottom; together they cover rows [0, top_).
    std::vector<Shelf> shelves_;
    std::int32_t top_ = 0;
    std::unordered_map<std::uint32_t, Allocation> allocations_;
    std::uint32_t next_id_ = 1;
};

}  // namespace vela
