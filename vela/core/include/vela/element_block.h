#pragma once
// Blocks an element owns besides itself (its children's list, the parts of its style its
// builder set, its handlers): taken where the element's frame builds its elements, from the
// arena of the frame this thread is building (element.h), else from the heap. The low bit
// of a block's address tells which, so a block made in a frame and kept past it, or made
// outside any, is given back where it came from.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace vela::detail {

inline constexpr std::uintptr_t block_in_arena = 1;

// Room for `size` bytes (aligned for any element), with its bit (element.cpp).
std::uintptr_t allocate_block(std::size_t size);
void free_block(std::uintptr_t held) noexcept;

template <class T>
T* block_address(std::uintptr_t held) {
    return reinterpret_cast<T*>(held & ~block_in_arena);
}

// One T in such a block, owned as a unique_ptr owns its object.
template <class T>
class OwnedBlock {
  public:
    OwnedBlock() = default;
    ~OwnedBlock() {
        if (held_) destroy();
    }
    OwnedBlock(OwnedBlock&& other) noexcept : held_(std::exchange(other.held_, 0)) {}
    OwnedBlock& operator=(OwnedBlock&& other) noexcept {
        if (this != &other) {
            if (held_) destroy();
            held_ = std::exchange(other.held_, 0);
        }
        return *this;
    }

    explicit operator bool() const { return held_ != 0; }
    T* get() const { return block_address<T>(held_); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    // The object, made the first time.
    T& emplace() {
        static_assert(alignof(T) <= 16);
        if (!held_) {
            const std::uintptr_t held = allocate_block(sizeof(T));
            new (block_address<T>(held)) T();
            held_ = held;
        }
        return *get();
    }

  private:
    void destroy() noexcept {
        get()->~T();
        free_block(held_);
        held_ = 0;
    }

    std::uintptr_t held_ = 0;
};

}  // namespace vela::detail
