/*
 * Hands out blocks by moving an offset through aligned chunks, and counts the live ones in the
 * generation that owns the chunks. The short path in allocate serves from the chunk being filled;
 * anything else goes to allocate_in_next_chunk, which returns null for a block too large, so that
 * the caller can use the heap. With no block alive, reset rewinds to the first chunk. Otherwise it
 * lets the generation go, and the release of its last block deletes it.
 */
#include "element_arena.h"

#include <cstdint>
#include <new>

namespace vela::detail {

thread_local ElementArena* building_arena = nullptr;

namespace {

constexpr std::size_t chunk_size = element_chunk_size;
constexpr std::align_val_t chunk_alignment{chunk_size};
constexpr std::size_t header_size = ElementArena::chunk_header;
// Elements larger than this go to the heap.
constexpr std::size_t largest_block = chunk_size / 8;

static_assert(sizeof(ChunkHeader) <= header_size && header_size % element_arena_alignment == 0);

}  // namespace

ElementArena::Generation::~Generation() {
    for (void* chunk : chunks)
        ::operator delete(chunk, chunk_alignment);
}

ElementArena::~ElementArena() {
    if (!generation_) return;
    if (generation_->live == 0)
        delete generation_;
    else
        generation_->left = true;
}

void* ElementArena::allocate(std::size_t size) {
    size = (size + element_arena_alignment - 1) / element_arena_alignment * element_arena_alignment;
    if (filling_ && used_ + size <= chunk_size && size <= largest_block) {
        void* block = filling_ + used_;
        used_ += size;
        ++generation_->live;
        return block;
    }
    return allocate_in_next_chunk(size);
}

void* ElementArena::allocate_in_next_chunk(std::size_t size) {
    if (size > largest_block) return nullptr;
    if (!generation_) generation_ = new Generation;
    Generation& g = *generation_;
    if (used_ + size > chunk_size) {
        ++chunk_;
        used_ = header_size;
    }
    // After a rewind the chunk is often there already, header included, and is simply filled
    // again.
    if (chunk_ == g.chunks.size()) {
        void* chunk = ::operator new(chunk_size, chunk_alignment);
        new (chunk) ChunkHeader{&g};
        g.chunks.push_back(chunk);
    }
    filling_ = static_cast<char*>(g.chunks[chunk_]);
    void* block = filling_ + used_;
    used_ += size;
    ++g.live;
    return block;
}

void ElementArena::reset() {
    const std::size_t chunks_used = chunk_ + 1;
    chunk_ = 0;
    used_ = header_size;
    // Null sends the next allocate down the long path, which sets the chunk to fill.
    filling_ = nullptr;
    if (!generation_) return;
    Generation& g = *generation_;
    if (g.live != 0) {
        g.left = true;
        generation_ = nullptr;
        return;
    }
    // A frame with far fewer elements than the last gives the rest of the chunks back.
    if (g.chunks.size() > 2 * chunks_used + 16) {
        // With 3 chunks used, up to 22 are kept; 23 shrink to 3.
        for (std::size_t i = chunks_used; i < g.chunks.size(); ++i)
            ::operator delete(g.chunks[i], chunk_alignment);
        g.chunks.resize(chunks_used);
    }
}

void* arena_allocate(ElementArena& arena, std::size_t size) {
    return arena.allocate(size);
}

}  // namespace vela::detail
