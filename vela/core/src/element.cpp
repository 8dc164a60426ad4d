// The element handles (ids, any element, any view), the canvas element, the scroll handle
// and the element debug tree.

#include "vela/element.h"

#include "element_context.h"
#include "vela/canvas.h"
#include "vela/div.h"
#include "vela/element_debug.h"
#include "vela/scroll.h"
#include "vela/text.h"
#include "vela/view.h"

namespace vela {

std::string ElementId::debug_text() const {
    return number ? name + ":" + std::to_string(*number) : name;
}

AnyElement::AnyElement(std::string content) : element_(make(Text(std::move(content)))) {}

// The handle is an address with flags in its low bits, masked off to reach the element.
// holds_nothing_else is tested first and leads straight to the arena, so that flag may stand only
// on an element that lies in one.
[[gnu::always_inline]] inline void AnyElement::drop_held(std::uintptr_t held) noexcept {
    Element* element = reinterpret_cast<Element*>(held & ~low_bits);
    if (held & holds_nothing_else) {
        // Its destructor would free nothing: the element is not read.
        detail::arena_release(element);
    } else if (held & in_arena) {
        // The destructor must run before the release, which can free the whole chunk if this was
        // the last live block of a generation its arena has left.
        element->~Element();
        detail::arena_release(element);
    } else {
        delete element;
    }
}

// An empty handle is 0 and has no flags, so it ends in a delete of null, which does nothing;
// clearing the handle makes a second drop do the same.
void AnyElement::drop() noexcept {
    drop_held(element_);
    element_ = 0;
}

// --- A box's children ---

namespace detail {

// Takes the heap when this thread builds in no arena or the arena returns null for the size. The
// flag has to stay with the address, as free_block chooses by it.
std::uintptr_t allocate_block(std::size_t size) {
    if (ElementArena* arena = building_arena)
        if (void* block = arena_allocate(*arena, size))
            return reinterpret_cast<std::uintptr_t>(block) | block_in_arena;
    return reinterpret_cast<std::uintptr_t>(::operator new(size));
}

void free_block(std::uintptr_t held) noexcept {
    void* block = block_address<void>(held);
    if (held & block_in_arena) {
        arena_release(block);
    } else {
        ::operator delete(block);
    }
}

void ElementList::grow(std::size_t capacity) {
    if (capacity <= 1) {
        // Only an empty list grows to one: it holds the child in place.
        capacity_ = 1;
        new (&one_) AnyElement();
        return;
    }
    // data_ and capacity_ change last, because the moves and free_block still need the old
    // storage.
    const std::uintptr_t made = allocate_block(capacity * sizeof(AnyElement));
    auto* to = block_address<AnyElement>(made);
    AnyElement* from = items();
    for (std::uint32_t i = 0; i < size_; ++i) {
        new (to + i) AnyElement(std::move(from[i]));
        from[i].~AnyElement();
    }
    if (!holds_one() && data_) free_block(data_);
    data_ = made;
    capacity_ = static_cast<std::uint32_t>(capacity);
}

// A list without storage passes too: the loop has no turns and free_block hands null to operator
// delete, which does nothing.
void ElementList::drop() noexcept {
    if (holds_one()) {
        if (const std::uintptr_t held = one_.element_) AnyElement::drop_held(held);
        data_ = 0;
        size_ = 0;
        capacity_ = 0;
        return;
    }
    // Each item's element, as its destructor drops it (the item holds nothing else).
    // The element two ahead is fetched while this one is dropped: a long list's elements lie
    // one after another, and the drop finds them cold.
    const AnyElement* elements = items();
    // With five items, the first three turns look at items 2, 3 and 4 and the last two look at
    // nothing.
    for (std::uint32_t i = 0; i < size_; ++i) {
        if (i + 2 < size_ && !(elements[i + 2].element_ & AnyElement::holds_nothing_else))
            __builtin_prefetch(elements[i + 2].get());
        if (const std::uintptr_t held = elements[i].element_) AnyElement::drop_held(held);
    }
    free_block(data_);
    data_ = 0;
    size_ = 0;
    capacity_ = 0;
}

}  // namespace detail

// --- Views as elements ---

namespace {

// Stands for a view in the element tree. The view is rendered during request_layout and the result
// kept in child_, which prepaint and paint use without a check, so layout has to come first.
class ViewElement final : public Element {
  public:
    explicit ViewElement(AnyView view) : view_(std::move(view)) {}

    LayoutId request_layout(detail::ElementContext& cx) override {
        auto id = view_.id();
        cx.enter_view(id);
        cx.push_view(id.value);
        auto& views = cx.frame.views;
        // Keeps the list sorted by id. A view laid out twice in a frame is listed twice.
        views.insert(std::lower_bound(views.begin(), views.end(), id.value), id.value);
        child_ = view_.render(cx.window, cx.app);
        // A view may render to nothing; the empty Div gives the later steps a child to call.
        if (!child_) child_ = AnyElement(Div());
        LayoutId layout = child_->request_layout(cx);
        cx.pop_view();
        cx.leave();
        return layout;
    }

    void prepaint(Bounds<float> bounds, detail::ElementContext& cx) override {
        cx.push_view(view_.id().value);
        child_->prepaint(bounds, cx);
        cx.pop_view();
    }

    void paint(Bounds<float> bounds, detail::ElementContext& cx) override {
        std::optional<std::size_t> node;
        if (cx.recording()) {
            ElementDebugNode debug;
            debug.kind = "view";
            debug.bounds = bounds;
            debug.text = std::string(view_.entity().type_name());
            // While nothing is recorded, node stays empty and pop_debug_node then pops nothing.
            node = cx.push_debug_node(std::move(debug));
        }
        cx.push_view(view_.id().value);
        child_->paint(bounds, cx);
        cx.pop_view();
        cx.pop_debug_node(node);
    }

  private:
    AnyView view_;
    AnyElement child_;
};

}  // namespace

AnyElement::AnyElement(AnyView view) : element_(make(ViewElement(std::move(view)))) {}

AnyElement AnyView::render(Window& window, App& cx) const {
    if (!render_ || !entity_) return AnyElement(Div());
    return render_(entity_, window, cx);
}

// --- Canvas ---

struct Canvas::Steps {
    Step prepaint;
    Step paint;
};

Canvas::Canvas(Step prepaint, Step paint)
    : steps_(std::make_unique<Steps>(std::move(prepaint), std::move(paint))) {}
// Defaulted here, where Steps is complete, since unique_ptr needs the whole type to delete it. A
// moved-from canvas has no steps left and must not be prepainted or painted.
Canvas::~Canvas() = default;
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;

Canvas canvas(Canvas::Step paint) {
    return Canvas(nullptr, std::move(paint));
}

Canvas canvas(Canvas::Step prepaint, Canvas::Step paint) {
    return Canvas(std::move(prepaint), std::move(paint));
}

LayoutId Canvas::request_layout(detail::ElementContext& cx) {
    // A canvas has no child elements, so the scope closes at once. Entering still counts it in its
    // parent, which keeps the keys of unnamed siblings apart.
    key_ = cx.enter(nullptr);
    cx.leave();
    layout_ = cx.layout.add_leaf(style_, nullptr, nullptr);
    return layout_;
}

void Canvas::prepaint(Bounds<float> bounds, detail::ElementContext& cx) {
    if (style_.display == Display::none) return;
    if (steps_->prepaint) steps_->prepaint(bounds, cx.window, cx.app);
}

void Canvas::paint(Bounds<float> bounds, detail::ElementContext& cx) {
    if (style_.display == Display::none) return;
    std::optional<std::size_t> node;
    if (cx.recording()) {
        ElementDebugNode debug;
        debug.kind = "canvas";
        debug.bounds = bounds;
        node = cx.push_debug_node(std::move(debug));
    }
    if (steps_->paint) steps_->paint(bounds, cx.window, cx.app);
    cx.pop_debug_node(node);
}

// --- Scroll handles ---

ScrollHandle::ScrollHandle() : state_(std::make_shared<State>()) {}

Point<float> ScrollHandle::offset() const {
    return state_->offset;
}

// The offset is stored as given, not limited to max_offset.
void ScrollHandle::set_offset(Point<float> offset) {
    state_->offset = offset;
}

// Content 500 high in a viewport 200 high can scroll by 300; content 100 high gives 0, not -100.
Point<float> ScrollHandle::max_offset() const {
    return Point<float>{std::max(0.0f, state_->content.width - state_->viewport.width),
                        std::max(0.0f, state_->content.height - state_->viewport.height)};
}

Size<float> ScrollHandle::viewport() const {
    return state_->viewport;
}

// --- The element tree's record ---

const ElementDebugNode* ElementDebugTree::find(const ElementId& id) const {
    // If several nodes share the id, the first one recorded wins. The pointer leads into nodes and
    // is good only until that vector changes.
    for (const auto& node : nodes)
        if (node.id && *node.id == id) return &node;
    return nullptr;
}

// Collects depth first, a node before its children, and counts the given node too. The node must
// come from this tree, as its children are indices into nodes.
std::vector<std::string> ElementDebugTree::texts_under(const ElementDebugNode& node) const {
    std::vector<std::string> texts;
    auto walk = [&](const ElementDebugNode& n, auto& self) -> void {
        if (n.kind == "text") texts.push_back(n.text);
        for (std::size_t child : n.children)
            self(nodes[child], self);
    };
    walk(node, walk);
    return texts;
}

std::vector<std::string> ElementDebugTree::all_texts() const {
    std::vector<std::string> texts;
    for (const auto& node : nodes)
        if (node.kind == "text") texts.push_back(node.text);
    return texts;
}

}  // namespace vela
