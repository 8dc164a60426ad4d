// The virtual list: building the items in view, measuring them and keeping the scroll
// position as the first item in view.

#include "vela/virtual_list.h"

#include "access_builder.h"
#include "element_context.h"
#include "vela/accessibility.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace vela {

// Keeps the scroll position as an item index and an offset into that item, so only items near the
// view need building. Between frames, scroll calls and the wheel listener just change this data;
// prepaint settles the top item, measures what it builds and stores the heights, and paint draws
// what prepaint left in the frame. The order request_layout, prepaint, paint matters, since the
// first sets the key the other two use. Heights hold for one width only and are forgotten when it
// changes.
struct VirtualListState::Data {
    std::size_t count = 0;
    float overdraw = 600;
    // NaN: not measured.
    std::vector<float> heights;
    // The first item in view and how far its top edge lies above the view's.
    ListScrollTop top{};
    // Distance scrolled since the last prepaint. It is kept apart from the top because applying it
    // may need heights of items not built yet.
    float pending = 0;
    // Starts at a width no layout gives, so the first prepaint takes its width as new.
    float measured_width = -1;
    // The height of the view as of the last frame.
    float viewport = 0;
};

namespace {

struct Built {
    std::size_t index = 0;
    AnyElement element;
    LayoutId layout = 0;
    // Measured from the top of the view, not of the window; negative for an item that starts above
    // it.
    float y = 0;
    float height = 0;
};

}  // namespace

// The list as a client of the accessibility tree scrolls it: an offset into all the items,
// reckoned in the heights measured so far and, for the items not built yet, the mean of
// those. A move goes to the item the offset falls in, through the list's own scroll_to,
// and the next frame builds the items from there.
class ListScroller final : public detail::AccessScroller {
  public:
    explicit ListScroller(VirtualListState state) : state_(std::move(state)) {}

    // With heights 20, unmeasured and 40 the guess is 30 and the content 90 high; a top of item 2
    // with offset 5 then reads as 20 + 30 + 5 = 55. Pending distance is counted in, so a scroll
    // shows here before the next frame applies it.
    ScrollHandle::State position() const override {
        const auto& data = *state_.data();
        const float guess = unmeasured_height();
        float above = 0;
        float total = 0;
        for (std::size_t i = 0; i < data.count; ++i) {
            const float height = height_of(i, guess);
            if (i < data.top.index) above += height;
            total += height;
        }
        ScrollHandle::State at;
        at.viewport = {std::max(0.0f, data.measured_width), data.viewport};
        at.content = {at.viewport.width, total};
        at.offset = {0, std::clamp(above + data.top.offset + data.pending, 0.0f, end_of(at))};
        return at;
    }

    bool scroll_to(Point<float> to) override {
        const auto& data = *state_.data();
        const ScrollHandle::State at = position();
        const float end = end_of(at);
        if (data.count == 0 || !std::isfinite(to.y)) return false;
        const float y = std::clamp(to.y, 0.0f, end);
        if (y == at.offset.y) return false;
        // Guessed heights could miss the true end, so the target is the last item with an offset
        // larger than any height; prepaint cuts it to that item's height and then closes the gap
        // below.
        if (y >= end) {
            // The end as the frame settles it: the last item's bottom at the view's.
            state_.scroll_to({data.count - 1, std::numeric_limits<float>::max()});
            return true;
        }
        const float guess = unmeasured_height();
        float start = 0;
        std::size_t index = 0;
        // Stops at the last item at the latest, so the index stays valid. For heights 20, 30 and
        // 40 and y = 55, start reaches 50 and the target is item 2 with offset 5.
        for (; index + 1 < data.count; ++index) {
            const float height = height_of(index, guess);
            if (start + height > y) break;
            start += height;
        }
        state_.scroll_to({index, y - start});
        return true;
    }

  private:
    static float end_of(const ScrollHandle::State& at) {
        return std::max(0.0f, at.content.height - at.viewport.height);
    }
    float height_of(std::size_t index, float guess) const {
        const float known = state_.data()->heights[index];
        return std::isnan(known) ? guess : known;
    }
    // The mean of the measured heights, or 0 while none is measured, which also avoids dividing by
    // zero.
    float unmeasured_height() const {
        float sum = 0;
        std::size_t measured = 0;
        for (float height : state_.data()->heights)
            if (!std::isnan(height)) {
                sum += height;
                ++measured;
            }
        return measured ? sum / static_cast<float>(measured) : 0;
    }

    VirtualListState state_;
};

struct VirtualList::Frame {
    ItemRenderer render_item;
    std::vector<Built> built;
    std::optional<Accessible> access;
};

VirtualList virtual_list(VirtualListState state, ItemRenderer render_item) {
    return VirtualList(std::move(state), std::move(render_item));
}

VirtualListState::VirtualListState(std::size_t item_count, float overdraw) : data_(std::make_shared<Data>()) {
    data_->overdraw = overdraw;
    reset(item_count);
}

std::size_t VirtualListState::item_count() const {
    return data_->count;
}

float VirtualListState::overdraw() const {
    return data_->overdraw;
}

void VirtualListState::reset(std::size_t item_count) {
    data_->count = item_count;
    // Old heights are dropped even when the count is unchanged, since the same index may now mean
    // another item.
    data_->heights.assign(item_count, std::nanf(""));
    data_->top = {};
    data_->pending = 0;
}

void VirtualListState::remeasure(std::size_t index) {
    if (index < data_->heights.size()) data_->heights[index] = std::nanf("");
}

ListScrollTop VirtualListState::logical_scroll_top() const {
    return data_->top;
}

void VirtualListState::scroll_to(ListScrollTop top) {
    if (data_->count == 0) {
        data_->top = {};
    } else {
        // Only the index can be bounded here. An offset beyond the item's height is left for
        // prepaint, which walks it on into the following items.
        top.index = std::min(top.index, data_->count - 1);
        top.offset = std::max(0.0f, top.offset);
        data_->top = top;
    }
    // An absolute move replaces distance gathered earlier; otherwise the next frame would shift
    // the new position by it.
    data_->pending = 0;
}

void VirtualListState::scroll_by(float distance) {
    data_->pending += distance;
}

std::optional<float> VirtualListState::measured_height(std::size_t index) const {
    if (index >= data_->heights.size() || std::isnan(data_->heights[index])) return std::nullopt;
    return data_->heights[index];
}

VirtualList::VirtualList(VirtualListState state, ItemRenderer render_item)
    : state_(std::move(state)),
      frame_(std::make_unique<Frame>(std::move(render_item), std::vector<Built>{}, std::nullopt)) {}
VirtualList::~VirtualList() = default;
VirtualList::VirtualList(VirtualList&&) noexcept = default;
VirtualList& VirtualList::operator=(VirtualList&&) noexcept = default;

VirtualList&& VirtualList::accessible(Accessible accessible) {
    frame_->access = std::move(accessible);
    return std::move(*this);
}

LayoutId VirtualList::request_layout(detail::ElementContext& cx) {
    key_ = cx.enter(nullptr);
    cx.leave();
    // The items are not children in this layout: they are laid out one by one in prepaint, once
    // the list's width is known.
    layout_ = cx.layout.add_leaf(style_, nullptr, nullptr);
    return layout_;
}

void VirtualList::prepaint(Bounds<float> bounds, detail::ElementContext& cx) {
    // Cleared before the early return, so a hidden list does not hold on to the items of an
    // earlier frame.
    frame_->built.clear();
    if (style_.display == Display::none) return;
    auto& data = *state_.data();
    const float width = bounds.size.width;
    const float viewport = bounds.size.height;
    data.viewport = viewport;
    if (width != data.measured_width) {
        // Item heights may depend on the width, through wrapping for instance, so none survives a
        // change of it.
        std::fill(data.heights.begin(), data.heights.end(), std::nanf(""));
        data.measured_width = width;
    }
    // Items built in this frame, by index: measured once, placed once.
    std::map<std::size_t, Built> made;
    auto build = [&](std::size_t index) -> Built& {
        auto found = made.find(index);
        if (found != made.end()) return found->second;
        Built item;
        item.index = index;
        cx.enter_slot(key_, index);
        item.element = frame_->render_item(index, cx.window, cx.app);
        // A renderer may return no element; an empty text takes its place so the calls through the
        // pointer below hold.
        if (!item.element) item.element = AnyElement(std::string());
        item.layout = item.element->request_layout(cx);
        cx.leave();
        // The item gets the list's exact width and as much height as its content asks for.
        cx.layout.compute(item.layout, detail::AvailableSize{detail::AvailableSpace::definite(width),
                                                             detail::AvailableSpace::max_content()});
        item.height = cx.layout.bounds(item.layout).size.height;
        data.heights[index] = item.height;
        return made.emplace(index, std::move(item)).first->second;
    };
    // Walking over items above the view needs only their heights: a measured item is
    // not built again for that.
    auto height_of = [&](std::size_t index) {
        float known = data.heights[index];
        return std::isnan(known) ? build(index).height : known;
    };
    if (data.count == 0) {
        data.top = {};
    } else {
        data.top.index = std::min(data.top.index, data.count - 1);
    }

    // Scrolling by a distance walks over the items it passes; the top item is the one
    // the offset lies in.
    if (data.count > 0) {
        data.top.offset += data.pending;
        data.pending = 0;
        // From item 3 at offset 10, a pending -50 gives -40; adding item 2's height of 30 gives
        // -10, and item 1's height of 25 gives 15, so the top is item 1 at offset 15.
        while (data.top.offset < 0 && data.top.index > 0) {
            --data.top.index;
            data.top.offset += height_of(data.top.index);
        }
        data.top.offset = std::max(0.0f, data.top.offset);
        for (;;) {
            float height = height_of(data.top.index);
            // The offset must be strictly less than the height, so items of no height are passed
            // over.
            if (data.top.offset < height) break;
            if (data.top.index + 1 == data.count) {
                // Scrolled past the end: the last item now lies wholly above the view, and the gap
                // loop below pulls it back.
                data.top.offset = height;
                break;
            }
            data.top.offset -= height;
            ++data.top.index;
        }
    }

    // The items from the top one down through the overdraw.
    std::vector<std::size_t> order;
    float y = -data.top.offset;
    // Every item here is built even if its height is known, because its element is needed for
    // painting.
    for (std::size_t i = data.top.index; i < data.count && y < viewport + data.overdraw; ++i) {
        Built& item = build(i);
        item.y = y;
        y += item.height;
        order.push_back(i);
    }
    // No empty room below the last item while there is more above.
    float gap = viewport - y;
    // Each turn either uses up the top offset by moving all items down, or steps to the item
    // above. With a view of 100 and a last item of 30 at offset 30, the gap is 100; the shift
    // leaves 70, an item of 50 above leaves 20, and one of 40 ends at offset 20 with the gap
    // closed. A list shorter than the view stops at item 0, offset 0.
    while (gap > 0 && !order.empty() && (data.top.index > 0 || data.top.offset > 0)) {
        if (data.top.offset > 0) {
            float take = std::min(gap, data.top.offset);
            data.top.offset -= take;
            gap -= take;
            for (std::size_t i : order)
                made.at(i).y += take;
            continue;
        }
        --data.top.index;
        Built& item = build(data.top.index);
        // The added item starts wholly above the view, so its full height is the offset, and the
        // first item's y stays the negated offset.
        data.top.offset = item.height;
        item.y = made.at(order.front()).y - item.height;
        order.insert(order.begin(), data.top.index);
    }

    cx.push_content_mask(bounds);
    for (std::size_t i : order) {
        // Items built only to learn their height are not in the order, so they go no further than
        // this frame's map.
        Built& item = made.at(i);
        Bounds<float> item_bounds{{bounds.origin.x, bounds.origin.y + item.y}, {width, item.height}};
        item.element->prepaint(item_bounds, cx);
        frame_->built.push_back(std::move(item));
    }
    cx.pop_content_mask();
    // The wheel listener set up in paint asks about hovering by this same key.
    cx.insert_hitbox(key_, bounds, false);
}

void VirtualList::paint(Bounds<float> bounds, detail::ElementContext& cx) {
    if (style_.display == Display::none) return;
    std::optional<std::size_t> node;
    if (cx.recording()) {
        ElementDebugNode debug;
        debug.kind = "list";
        debug.bounds = bounds;
        node = cx.push_debug_node(std::move(debug));
    }
    detail::AccessScope access(cx, frame_->access ? &*frame_->access : nullptr, key_, bounds, {});
    if (access.open()) access.scrolls(std::make_shared<ListScroller>(state_), false, true);
    if (style_.background) cx.paint_quad(fill(bounds, *style_.background));
    cx.push_content_mask(bounds);
    for (Built& item : frame_->built) {
        Bounds<float> item_bounds{{bounds.origin.x, bounds.origin.y + item.y},
                                  {bounds.size.width, item.height}};
        item.element->paint(item_bounds, cx);
    }
    cx.pop_content_mask();
    const std::uint64_t key = key_;
    cx.frame.mouse_listeners.push_back([key, data = state_.data()](const PlatformInput& input,
                                                                   detail::DispatchPhase phase,
                                                                   Window& window, App&) {
        auto* event = std::get_if<ScrollWheelEvent>(&input);
        if (!event || phase != detail::DispatchPhase::bubble) return;
        if (!detail::WindowFrames::of(window).is_hovered(key)) return;
        float by = event->delta.amount.y;
        // A line counts as 1.25 rem: at a rem of 16, three lines make 60.
        if (event->delta.unit == ScrollDelta::Unit::lines) by *= 1.25f * window.rem_size();
        if (by == 0) return;
        // Turning the wheel forward (a positive delta) goes towards the first item.
        data->pending -= by;
        // The distance takes effect only in prepaint, so a new frame has to be asked for.
        window.refresh();
        window.stop_propagation();
    });
    cx.pop_debug_node(node);
}

}  // namespace vela
