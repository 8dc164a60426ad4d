#pragma once
// The arena a window builds each frame's elements in: blocks taken one after another from
// large chunks, in the order the elements are made, and no element freed by itself. When
// the frame's tree has been dropped the next frame builds over the same chunks. Elements
// that outlive their frame (a view that kept one) keep their chunks alive: the arena
// leaves those to them and takes new ones.

#include "vela/element.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vela::detail {

class ElementArena {
  public:
    ElementArena() = default;
    ~ElementArena();
    ElementArena(const ElementArena&) = delete;
    ElementArena& operator=(const ElementArena&) = delete;

    void* allocate(std::size_t size);
    // The frame's tree is gone: the next frame's elements take the same memory, unless
    // some of this frame's are still alive.
    void reset();

    struct Generation;
    // Each chunk starts with its generation.
    static constexpr std::size_t chunk_header = 16;

  private:
    // A block that does not fit in the chunk being filled, or the first since a reset.
    void* allocate_in_next_chunk(std::size_t size);

    Generation* generation_ = nullptr;
    // Where the next block goes: chunk `chunk_` of the generation, `used_` bytes taken.
    std::size_t chunk_ = 0;
    std::size_t used_ = chunk_header;
    // That chunk, once a block of this frame went into it; null before.
    char* filling_ = nullptr;
};

// Chunks are aligned to their size, so that any address inside one finds its header.
inline constexpr std::size_t element_chunk_size = std::size_t{1} << 16;

// The chunks of one run of frames, and how many blocks in them are alive. A generation
// whose arena moved on frees itself with its last block.
struct ElementArena::Generation {
    std::vector<void*> chunks;
    std::size_t live = 0;
    bool left = false;

    ~Generation();
};

struct ChunkHeader {
    ElementArena::Generation* generation;
};

// The element or list that lay at `block` (any address inside it) is gone. (Here, so that
// dropping a frame's tree gives its blocks back in line.)
inline void arena_release(const void* block) noexcept {
    const auto at = reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t{element_chunk_size - 1};
    ElementArena::Generation* g = reinterpret_cast<const ChunkHeader*>(at)->generation;
    if (--g->live == 0 && g->left) delete g;
}

// While it lives, this thread builds elements in the arena; dropped (after the frame's
// tree), it puts back the arena that was building before and resets this one.
class BuildingFrame {
  public:
    explicit BuildingFrame(ElementArena& arena) : arena_(arena), previous_(building_arena) {
        building_arena = &arena;
    }
    ~BuildingFrame() {
        building_arena = previous_;
        arena_.reset();
    }
    BuildingFrame(const BuildingFrame&) = delete;
    BuildingFrame& operator=(const BuildingFrame&) = delete;

  private:
    ElementArena& arena_;
    ElementArena* previous_;
};

}  // namespace vela::detail
