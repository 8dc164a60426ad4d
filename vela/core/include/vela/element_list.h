#pragma once
// A box's children: a list that takes its storage in blocks of the box's (element_block.h),
// so a list made in a frame and kept past it, or grown in a later frame or outside any,
// gives each block back where it came from. A list of one child (most boxes' list) holds
// it in place of its block's address and takes no block.

#include "vela/element.h"
#include "vela/element_block.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace vela::detail {

class ElementList {
  public:
    ElementList() : data_(0) {}
    ~ElementList() { release(); }
    ElementList(ElementList&& other) noexcept : size_(other.size_), capacity_(other.capacity_) {
        take(other);
    }
    ElementList& operator=(ElementList&& other) noexcept {
        if (this != &other) {
            release();
            size_ = other.size_;
            capacity_ = other.capacity_;
            take(other);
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
        if (size_ == 0 && capacity_ == 0) {
            new (&one_) AnyElement(std::move(element));
            size_ = capacity_ = 1;
            return;
        }
        if (size_ == capacity_) grow(2 * static_cast<std::size_t>(capacity_));
        new (items() + size_) AnyElement(std::move(element));
        ++size_;
    }
    void reserve(std::size_t capacity) {
        if (capacity > capacity_) grow(capacity);
    }

  private:
    // A capacity of one is the child held in place.
    bool holds_one() const { return capacity_ == 1; }
    AnyElement* items() const {
        return holds_one() ? const_cast<AnyElement*>(&one_) : block_address<AnyElement>(data_);
    }
    // Moves what `other` holds here (size and capacity already copied) and empties it.
    void take(ElementList& other) noexcept {
        if (other.holds_one()) {
            new (&one_) AnyElement(std::move(other.one_));
            other.one_.~AnyElement();
        } else {
            data_ = other.data_;
        }
        other.data_ = 0;
        other.size_ = 0;
        other.capacity_ = 0;
    }
    // Moves the items to storage for `capacity` (element.cpp).
    void grow(std::size_t capacity);
    void release() noexcept {
        if (capacity_ != 0) drop();
    }
    void drop() noexcept;

    // The block's address and bit (element_block.h), or the one child.
    union {
        std::uintptr_t data_;
        AnyElement one_;
    };
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

}  // namespace vela::detail
