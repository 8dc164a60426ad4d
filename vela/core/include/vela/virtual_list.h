#pragma once
// The virtual list: a vertical list of many items of which only those in view, and
// those within the overdraw below it, are built in a frame. Item heights are measured
// when items are built and kept until the list is reset or the item is marked for
// measuring again. The scroll position is kept as the first item in view and how far
// into it the list is scrolled, so items that change above it do not move what the
// reader sees. Given a role (accessible), the list is a node of the accessibility tree
// that a client scrolls as a scroll container, by its place among all the items.
//
//   VirtualListState cards(entries.size());          // kept in the view
//   virtual_list(cards, [view](std::size_t i, Window& w, App& cx) { ... }).size_full()

#include "vela/element.h"
#include "vela/geometry.h"
#include "vela/style.h"
#include "vela/styled.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vela {

class App;
class Window;
struct Accessible;

struct ListScrollTop {
    std::size_t index = 0;
    // Logical pixels into that item.
    float offset = 0;
    friend bool operator==(const ListScrollTop&, const ListScrollTop&) = default;
};

// Shared between the view that keeps it and the list element of each frame.
class VirtualListState {
  public:
    explicit VirtualListState(std::size_t item_count = 0, float overdraw = 600);

    std::size_t item_count() const;
    float overdraw() const;
    // A new item count: no heights known, scrolled to the first item.
    void reset(std::size_t item_count);
    // The item is measured again when it is next built.
    void remeasure(std::size_t index);
    ListScrollTop logical_scroll_top() const;
    void scroll_to(ListScrollTop top);
    // Scrolls by a distance (positive: towards the end), applied at the next frame.
    void scroll_by(float distance);
    std::optional<float> measured_height(std::size_t index) const;

    struct Data;
    const std::shared_ptr<Data>& data() const { return data_; }

  private:
    std::shared_ptr<Data> data_;
};

using ItemRenderer = std::move_only_function<AnyElement(std::size_t index, Window&, App&)>;

class VirtualList final : public Element, public Styled<VirtualList> {
  public:
    VirtualList(VirtualListState state, ItemRenderer render_item);
    ~VirtualList() override;
    VirtualList(VirtualList&&) noexcept;
    VirtualList& operator=(VirtualList&&) noexcept;

    Style& style() { return style_; }
    // What the list is to a screen reader (accessibility.h): its node reports where the
    // list stands among all its items and takes a client's scroll requests.
    VirtualList&& accessible(Accessible accessible);

    LayoutId request_layout(detail::ElementContext& cx) override;
    void prepaint(Bounds<float> bounds, detail::ElementContext& cx) override;
    void paint(Bounds<float> bounds, detail::ElementContext& cx) override;

    struct Frame;

  private:
    friend class Styled<VirtualList>;
    LayoutStyle& writable_layout() { return style_; }
    LookStyle& writable_look() { return style_; }
    TextStyleRefinement& writable_text() { return style_.text; }

    Style style_;
    VirtualListState state_;
    std::unique_ptr<Frame> frame_;
    LayoutId layout_ = 0;
    std::uint64_t key_ = 0;
};

VirtualList virtual_list(VirtualListState state, ItemRenderer render_item);

}  // namespace vela
