#pragma once
// A box's children: a list that takes its storage in blocks of the box's (element_block.h),
// so a list made in a frame and kept past it, or grown in a later frame or outside any,
// gives each block back where it came from.

#include "vela/element.h"
#include "vela/element_block.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace vela::detail {

class ElementList {
  public:
    ElementList() = default;
    ~ElementList() { release(); }
    ElementList(ElementList&& other) noexcept
        : data_(std::exchange(other.data_, 0)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    ElementList& operator=(ElementList&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, 0);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    AnyElement& operator[](std::size_t i) { return items()[i]; }
    const AnyElement& operator[](std::size_t i) const { return items()[i]; }
    AnyElement* begin() { return items(); }
    AnyElement* end() { return items() + size_; }

    void push_back(AnyElement element) {
        if (size_ == capacity_) grow(capacity_ == 0 ? 1 : 2 * static_cast<std::size_t>(capacity_));
        new (items() + size_) AnyElement(std::move(element));
        ++size_;
    }
    void reserve(std::size_t capacity) {
        if (capacity > capacity_) grow(capacity);
    }

  private:
    AnyElement* items() const { return block_address<AnyElement>(data_); }
    // Moves the items to storage for `capacity` (element.cpp).
    void grow(std::size_t capacity);
    void release() noexcept {
        if (data_) drop();
    }
    void drop() noexcept;

    std::uintptr_t data_ = 0;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

}  // namespace vela::detail
