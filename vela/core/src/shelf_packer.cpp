// The shelf packer: placing rectangles on shelves, freeing them and merging empty
// shelves.

#include "vela/backend/shelf_packer.h"

#include <algorithm>

namespace vela {

namespace {

// Shelves are made a little taller than the rectangle that opens them, so that
// rectangles of nearly the same height (glyphs of one size) share them.
std::int32_t shelf_height_for(std::int32_t height, std::int32_t room) {
    std::int32_t rounded = (height + 3) / 4 * 4;
    return std::min(rounded, room);
}

// Whether a shelf in use is a good home: not much taller than the rectangle.
bool fits_well(std::int32_t shelf_height, std::int32_t height) {
    return shelf_height >= height && shelf_height <= height + height / 2 + 4;
}

}  // namespace

ShelfPacker::ShelfPacker(Size<std::int32_t> size) : size_(size) {}

std::optional<std::int32_t> ShelfPacker::take_segment(Shelf& shelf, std::int32_t width) {
    for (auto it = shelf.free.begin(); it != shelf.free.end(); ++it) {
        if (it->width < width) continue;
        std::int32_t x = it->x;
        it->x += width;
        it->width -= width;
        if (it->width == 0) shelf.free.erase(it);
        ++shelf.used;
        return x;
    }
    return std::nullopt;
}

std::optional<ShelfAllocation> ShelfPacker::allocate(Size<std::int32_t> requested) {
    std::int32_t width = std::max(requested.width, 1);
    std::int32_t height = std::max(requested.height, 1);
    if (width > size_.width || height > size_.height) return std::nullopt;

    // The best existing shelf: the lowest one that fits well and has room.
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < shelves_.size(); ++i) {
        const Shelf& shelf = shelves_[i];
        bool usable = shelf.used == 0 ? shelf.height >= height : fits_well(shelf.height, height);
        if (!usable) continue;
        bool room = std::any_of(shelf.free.begin(), shelf.free.end(),
                                [&](const Segment& s) { return s.width >= width; });
        if (!room) continue;
        if (!best || shelf.height < shelves_[*best].height) best = i;
    }

    std::size_t index = 0;
    if (best) {
        index = *best;
        Shelf& shelf = shelves_[index];
        // An empty shelf much taller than needed gives its lower rows to a new shelf.
        std::int32_t wanted = shelf_height_for(height, shelf.height);
        if (shelf.used == 0 && shelf.height > wanted) {
            Shelf rest{shelf.y + wanted, shelf.height - wanted, {{0, size_.width}}, 0};
            shelf.height = wanted;
            shelves_.insert(shelves_.begin() + static_cast<std::ptrdiff_t>(index) + 1, rest);
        }
    } else {
        std::int32_t room = size_.height - top_;
        if (room < height) return std::nullopt;
        std::int32_t shelf_height = shelf_height_for(height, room);
        shelves_.push_back(Shelf{top_, shelf_height, {{0, size_.width}}, 0});
        top_ += shelf_height;
        index = shelves_.size() - 1;
    }

    Shelf& shelf = shelves_[index];
    auto x = take_segment(shelf, width);
    if (!x) return std::nullopt;
    std::uint32_t id = next_id_++;
    allocations_.emplace(id, Allocation{shelf.y, *x, width});
    return ShelfAllocation{id, Point<std::int32_t>{*x, shelf.y}};
}

std::size_t ShelfPacker::shelf_at(std::int32_t y) const {
    auto it = std::lower_bound(shelves_.begin(), shelves_.end(), y,
                               [](const Shelf& s, std::int32_t v) { return s.y < v; });
    return static_cast<std::size_t>(it - shelves_.begin());
}

void ShelfPacker::deallocate(std::uint32_t id) {
    auto found = allocations_.find(id);
    if (found == allocations_.end()) return;
    Allocation allocation = found->second;
    allocations_.erase(found);

    std::size_t index = shelf_at(allocation.shelf_y);
    Shelf& shelf = shelves_[index];
    auto& free = shelf.free;
    auto at = std::lower_bound(free.begin(), free.end(), allocation.x,
                               [](const Segment& s, std::int32_t x) { return s.x < x; });
    at = free.insert(at, Segment{allocation.x, allocation.width});
    // Join the run to its neighbours where they touch.
    if (auto next = at + 1; next != free.end() && at->x + at->width == next->x) {
        at->width += next->width;
        free.erase(next);
    }
    if (at != free.begin()) {
        auto prev = at - 1;
        if (prev->x + prev->width == at->x) {
            prev->width += at->width;
            free.erase(at);
        }
    }
    if (--shelf.used == 0) merge_empty(index);
}

void ShelfPacker::merge_empty(std::size_t index) {
    if (index + 1 < shelves_.size() && shelves_[index + 1].used == 0) {
        shelves_[index].height += shelves_[index + 1].height;
        shelves_.erase(shelves_.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    }
    if (index > 0 && shelves_[index - 1].used == 0) {
        shelves_[index - 1].height += shelves_[index].height;
        shelves_.erase(shelves_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // Empty rows at the bottom go back to the free space below the shelves.
    while (!shelves_.empty() && shelves_.back().used == 0) {
        top_ = shelves_.back().y;
        shelves_.pop_back();
    }
}

}  // namespace vela
