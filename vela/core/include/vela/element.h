#pragma once
// Elements: what a view's render answers, anew every frame. An element is laid out,
// then prepainted (its bounds are known: it places its children and claims the area the
// pointer can hit), then painted into the window's scene. Elements are built with the
// functions of div.h, text.h, canvas.h, virtual_list.h and view.h, and owned by their
// parent as AnyElement.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vela {

template <class T>
struct Bounds;

namespace detail {
class ElementContext;
class ElementList;
}

// An element's id: a name, or a name and a number ("tab", 3). It keys what the
// framework keeps for the element from frame to frame (a scroll position, a pending
// click) and names the element in the tree's dumps. Ids need only be unique within the
// view that renders them.
struct ElementId {
    std::string name{};
    std::optional<std::uint64_t> number{};

    ElementId() = default;
    ElementId(std::string n) : name(std::move(n)) {}
    ElementId(const char* n) : name(n) {}
    ElementId(std::string_view n) : name(n) {}
    ElementId(std::string n, std::uint64_t i) : name(std::move(n)), number(i) {}

    // "tab" or "tab:3".
    std::string debug_text() const;
    friend bool operator==(const ElementId&, const ElementId&) = default;
};

// Where the layout engine keeps an element's box during one frame.
using LayoutId = std::uint32_t;

class Element {
  public:
    virtual ~Element() = default;
    // Describes the box (and its children's boxes) to the layout engine.
    virtual LayoutId request_layout(detail::ElementContext& cx) = 0;
    // The box is placed (window coordinates, logical pixels): place the children and
    // claim the area the pointer can hit.
    virtual void prepaint(Bounds<float> bounds, detail::ElementContext& cx) = 0;
    // Paints into the scene and registers the handlers for input.
    virtual void paint(Bounds<float> bounds, detail::ElementContext& cx) = 0;
};

class AnyView;
class Text;
Text text(std::string content);

namespace detail {

// The memory a window builds a frame's elements in, one after another, given back as a
// whole once the frame's tree is dropped (element_arena.cpp).
class ElementArena;
// The arena of the frame this thread is building, if any: elements made meanwhile go
// there, others to the heap.
extern thread_local ElementArena* building_arena;
inline constexpr std::size_t element_arena_alignment = 16;
// Room for an element of `size` bytes in the arena, or null when it takes none that big.
void* arena_allocate(ElementArena& arena, std::size_t size);

}  // namespace detail

// An owned element of any kind. Text converts into a text element.
class AnyElement {
  public:
    AnyElement() = default;
    template <class E>
    requires std::derived_from<std::remove_cvref_t<E>, Element> &&
        (!std::is_lvalue_reference_v<E>)AnyElement(E&& element)
        : element_(make(std::move(element))) {}
    AnyElement(std::string content);
    AnyElement(std::string_view content) : AnyElement(std::string(content)) {}
    AnyElement(const char* content) : AnyElement(std::string(content)) {}
    AnyElement(AnyView view);
    explicit AnyElement(std::unique_ptr<Element> element)
        : element_(reinterpret_cast<std::uintptr_t>(element.release())) {}
    AnyElement(AnyElement&& other) noexcept : element_(std::exchange(other.element_, 0)) {}
    AnyElement& operator=(AnyElement&& other) noexcept {
        if (this != &other) {
            reset();
            element_ = std::exchange(other.element_, 0);
        }
        return *this;
    }
    ~AnyElement() { reset(); }

    explicit operator bool() const { return element_ != 0; }
    Element* get() const { return reinterpret_cast<Element*>(element_ & ~low_bits); }
    Element* operator->() const { return get(); }

  private:
    // Drops its items' elements in its own loop.
    friend class detail::ElementList;
    // The low bits of the pointer: the element lies in a frame's arena; and it holds
    // nothing outside its block there, so that dropping it is giving its block back.
    static constexpr std::uintptr_t in_arena = 1;
    static constexpr std::uintptr_t holds_nothing_else = 2;
    static constexpr std::uintptr_t low_bits = 3;

    template <class E>
    static std::uintptr_t make(E&& element) {
        using T = std::remove_cvref_t<E>;
        if constexpr (alignof(T) <= detail::element_arena_alignment && std::is_nothrow_move_constructible_v<T>) {
            if (detail::ElementArena* arena = detail::building_arena)
                if (void* block = detail::arena_allocate(*arena, sizeof(T))) {
                    T* made = new (block) T(std::move(element));
                    std::uintptr_t held =
                        reinterpret_cast<std::uintptr_t>(static_cast<Element*>(made)) | in_arena;
                    if constexpr (requires { made->holds_nothing_else(); })
                        if (made->holds_nothing_else()) held |= holds_nothing_else;
                    return held;
                }
        }
        Element* made = new T(std::move(element));
        return reinterpret_cast<std::uintptr_t>(made);
    }
    void reset() noexcept {
        if (element_) drop();
    }
    void drop() noexcept;
    // Drops the element held as `held` (its pointer and bits).
    static void drop_held(std::uintptr_t held) noexcept;

    std::uintptr_t element_ = 0;
};
}  // namespace vela
