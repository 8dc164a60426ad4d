// Elements that live longer than the frame that made them: a window builds each frame's
// elements in memory it takes back once the frame's tree is dropped, so these must keep
// theirs.

#include "element_support.h"

#include "vela/div.h"
#include "vela/testing/test_app.h"
#include "vela/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

// The heap blocks this thread took and has not given back: the test program's own
// operator new and delete count them. Each form without an alignment of its own is
// replaced, nothrow and array forms too, so that every block goes back the way it came:
// a form left to the library or to a sanitizer (AddressSanitizer has its own of each)
// would hand this file's delete a block that malloc did not give.
thread_local long heap_blocks_held = 0;

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block) ++heap_blocks_held;
    return block;
}
void* operator new(std::size_t size) {
    void* block = operator new(size, std::nothrow);
    if (!block) throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void* block) noexcept {
    if (!block) return;
    --heap_blocks_held;
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    operator delete(block);
}
void operator delete[](void* block) noexcept {
    operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    operator delete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    operator delete(block);
}

namespace vela::testing {
namespace {

// A tree of `count` cells, each a box with a text, in a shape of its own for each frame:
// the memory the frame before gave back is written over with other elements.
AnyElement filler(int frame, int count) {
    auto root = div().flex_col();
    for (int i = 0; i < count; ++i) {
        auto cell = div()
                        .id(ElementId("filler", static_cast<std::uint64_t>(i)))
                        .padding(px(static_cast<float>(i % 7)))
                        .background(rgb(0x0A0B0C + static_cast<std::uint32_t>(i)))
                        .text_color(rgb(0x0C0B0A + static_cast<std::uint32_t>(frame)));
        for (int k = 0; k <= (frame + i) % 3; ++k)
            cell.child(text("filler " + std::to_string(frame) + " " + std::to_string(i) + " " + std::string(20, 'x')));
        root.child(std::move(cell));
    }
    return root;
}

// The view renders again: the window draws its next frame.
void draw_again(TestApp& t, WindowHandle<Scratch> window) {
    t.update([&](App& cx) {
        (void)window.update_root(cx, [](Scratch&, Window&, Context<Scratch>& c) { c.notify(); });
    });
    t.run_until_idle();
}

// Draws the window a few times, then ten more, and expects the ten to leave the heap blocks
// held as the first few left them; answers that count.
long blocks_held_once_frames_settle(TestApp& t, WindowHandle<Scratch> window) {
    for (int i = 0; i < 3; ++i)
        draw_again(t, window);
    const long held = heap_blocks_held;
    for (int i = 0; i < 10; ++i)
        draw_again(t, window);
    EXPECT_EQ(heap_blocks_held, held);
    return held;
}

// Opens a window whose view makes `kept` in its first frame when `make` says so, draws
// frames of other elements, then shows the kept element: answers the texts it shows.
std::vector<std::string> shown_later(std::shared_ptr<std::optional<AnyElement>> kept, bool make) {
    TestApp t;
    auto frame = std::make_shared<int>(0);
    auto window = open_scratch(t, [kept, frame, make](Window&, Context<Scratch>&) -> AnyElement {
        const int n = (*frame)++;
        if (n == 0 && make) {
            // Made in this frame, kept by the view for a later one.
            kept->emplace(div().id("kept").child(text("made in the first frame")).child(
                div().id("inner").child(text("and its child"))));
            return filler(n, 400);
        }
        if (n < 4 || !*kept) return filler(n, 400 + 37 * n);
        auto root = div().child(std::move(**kept)).child(filler(n, 50));
        kept->reset();
        return root;
    });
    // Frames from now on record their tree (this draws the second).
    EXPECT_NE(t.element_tree(window), nullptr);
    for (int i = 0; i < 3; ++i)
        draw_again(t, window);
    EXPECT_EQ(*frame, 5);
    const ElementDebugTree* tree = t.element_tree(window);
    const ElementDebugNode* shown = tree ? tree->find("kept") : nullptr;
    if (!shown) return {};
    return tree->texts_under(*shown);
}

const std::vector<std::string> kept_texts{"made in the first frame", "and its child"};

// A box that notes where it lies each time the frame lays it out.
class Spot final : public Element {
  public:
    explicit Spot(std::shared_ptr<std::vector<const void*>> places) : places_(std::move(places)) {}
    LayoutId request_layout(detail::ElementContext& cx) override {
        places_->push_back(this);
        return box_.request_layout(cx);
    }
    void prepaint(Bounds<float> bounds, detail::ElementContext& cx) override { box_.prepaint(bounds, cx); }
    void paint(Bounds<float> bounds, detail::ElementContext& cx) override { box_.paint(bounds, cx); }

  private:
    std::shared_ptr<std::vector<const void*>> places_;
    Div box_ = div().size(px(4));
};

// A frame builds its elements in the memory the tree before it gave back: frames of one
// shape put each element where the frame before put it, while the view keeps none. One
// element a view keeps sends the frames after it elsewhere.
TEST(ElementLifetime, AFrameBuildsWhereTheTreeBeforeItLayUnlessAViewKeepsPartOfIt) {
    TestApp t;
    auto places = std::make_shared<std::vector<const void*>>();
    auto kept = std::make_shared<std::optional<AnyElement>>();
    auto frame = std::make_shared<int>(0);
    auto window = open_scratch(t, [places, kept, frame](Window&, Context<Scratch>&) -> AnyElement {
        auto root = div().child(filler(0, 300)).child(Spot(places));
        // Kept from the fourth frame, shown in none.
        if ((*frame)++ == 3) kept->emplace(div().id("kept").child(text("kept")));
        return root;
    });
    for (int i = 0; i < 5; ++i)
        draw_again(t, window);
    ASSERT_EQ(places->size(), 6u);
    const std::vector<const void*>& at = *places;
    EXPECT_EQ(at[1], at[0]);
    EXPECT_EQ(at[2], at[0]);
    EXPECT_EQ(at[3], at[0]);
    // The fourth frame's tree lies under the element kept from it.
    EXPECT_NE(at[4], at[3]);
    EXPECT_EQ(at[5], at[4]);
    ASSERT_TRUE(kept->has_value());
}

TEST(ElementLifetime, AnElementAViewKeptFromAnEarlierFrameShowsInALaterOne) {
    auto kept = std::make_shared<std::optional<AnyElement>>();
    EXPECT_EQ(shown_later(kept, true), kept_texts);
}

TEST(ElementLifetime, AnElementKeptPastItsWindowShowsInAnotherWindow) {
    auto kept = std::make_shared<std::optional<AnyElement>>();
    {
        TestApp t;
        auto window = open_scratch(t, [kept](Window&, Context<Scratch>&) -> AnyElement {
            if (!*kept)
                kept->emplace(div().id("kept").child(text("made in the first frame")).child(
                    div().id("inner").child(text("and its child"))));
            return filler(0, 400);
        });
        (void)window;
    }
    ASSERT_TRUE(kept->has_value());
    // Its memory went with neither the frame nor the window that made it.
    EXPECT_EQ(shown_later(kept, false), kept_texts);
}

// A box's list of children lies where the box's elements go: a box kept from its frame
// that takes more children in a later frame, and between frames, keeps every one.
TEST(ElementLifetime, ABoxKeptFromAnEarlierFrameTakesChildrenInLaterFramesAndBetweenThem) {
    TestApp t;
    auto kept = std::make_shared<std::optional<Div>>();
    auto frame = std::make_shared<int>(0);
    auto window = open_scratch(t, [kept, frame](Window&, Context<Scratch>&) -> AnyElement {
        const int n = (*frame)++;
        if (n == 0) kept->emplace(div().id("kept").child(text("child 0")));
        if (n == 2) kept->value().child(text("child 1"));
        if (n < 4) return filler(n, 400 + 37 * n);
        auto root = div().child(std::move(kept->value())).child(filler(n, 50));
        kept->reset();
        return root;
    });
    EXPECT_NE(t.element_tree(window), nullptr);
    auto draw = [&] { draw_again(t, window); };
    draw();
    // Outside any frame.
    kept->value().child(text("child 2")).child(text("child 3")).child(text("child 4"));
    draw();
    draw();
    ASSERT_EQ(*frame, 5);
    const ElementDebugTree* tree = t.element_tree(window);
    const ElementDebugNode* shown = tree ? tree->find("kept") : nullptr;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(tree->texts_under(*shown),
              (std::vector<std::string>{"child 0", "child 1", "child 2", "child 3", "child 4"}));
}

// A box keeps what its builder set of its style, and its name, wherever it was built: in
// a frame whose tree later frames build over, or between frames; with its name and
// children, or with nothing but its style.
TEST(ElementLifetime, ABoxKeptFromAnEarlierFrameOrBuiltBetweenFramesKeepsItsStyleAndName) {
    const Hsla background = rgb(0x336699);
    const Hsla color = rgb(0x996633);
    auto bare = [=] {
        return div()
            .size(px(40))
            .padding(px(5))
            .border(px(1))
            .background(background)
            .border_color(color)
            .text_color(color);
    };
    auto styled = [=](const char* name) {
        return div()
            .id(name)
            .disabled()
            .size(px(40))
            .padding(px(5))
            .border(px(1))
            .background(background)
            .border_color(color)
            .text_color(color)
            .child(div().id(ElementId(name, 1)).child(text("inside")));
    };
    TestApp t;
    auto in_frame = std::make_shared<std::optional<Div>>();
    auto between = std::make_shared<std::optional<Div>>();
    auto bare_in_frame = std::make_shared<std::optional<Div>>();
    auto bare_between = std::make_shared<std::optional<Div>>();
    auto frame = std::make_shared<int>(0);
    auto window = open_scratch(t, [=](Window&, Context<Scratch>&) -> AnyElement {
        const int n = (*frame)++;
        // Each in a frame of its own: nothing else made in that frame outlives it.
        if (n == 0) in_frame->emplace(styled("in frame"));
        if (n == 1) bare_in_frame->emplace(bare());
        if (n < 4) return filler(n, 400 + 37 * n);
        return div()
            .flex_col()
            .child(std::move(in_frame->value()))
            .child(std::move(between->value()))
            .child(std::move(bare_in_frame->value()))
            .child(std::move(bare_between->value()))
            .child(filler(n, 50));
    });
    EXPECT_NE(t.element_tree(window), nullptr);
    auto draw = [&] { draw_again(t, window); };
    draw();
    between->emplace(styled("between"));
    bare_between->emplace(bare());
    draw();
    draw();
    ASSERT_EQ(*frame, 5);
    const ElementDebugTree* tree = t.element_tree(window);
    ASSERT_NE(tree, nullptr);
    for (const char* name : {"in frame", "between"}) {
        SCOPED_TRACE(name);
        const ElementDebugNode box = node(t, window, name);
        EXPECT_EQ(box.bounds.size, (Size<float>{40, 40}));
        EXPECT_EQ(box.background, background);
        EXPECT_EQ(box.border_color, color);
        EXPECT_EQ(box.text_color, color);
        EXPECT_TRUE(box.disabled);
        // Inside its padding and border, and passing its text colour on.
        const ElementDebugNode inner = node(t, window, ElementId(name, 1));
        EXPECT_EQ(inner.bounds.origin, (Point<float>{box.bounds.origin.x + 6, box.bounds.origin.y + 6}));
        EXPECT_EQ(inner.bounds.size.width, 28);
        EXPECT_FALSE(inner.background.has_value());
        EXPECT_FALSE(inner.disabled);
        ASSERT_EQ(inner.children.size(), 1u);
        EXPECT_EQ(tree->nodes[inner.children[0]].text_color, color);
    }
    int bare_boxes = 0;
    for (const ElementDebugNode& box : tree->nodes) {
        if (box.kind != "div" || box.id || box.background != background) continue;
        ++bare_boxes;
        EXPECT_EQ(box.bounds.size, (Size<float>{40, 40}));
        EXPECT_EQ(box.border_color, color);
        EXPECT_EQ(box.text_color, color);
        // Nothing inside: its padding and border.
        EXPECT_EQ(box.content_size, (Size<float>{12, 12}));
    }
    EXPECT_EQ(bare_boxes, 2);
}

// Dropping a frame's tree gives back what its elements hold beyond the frame's own memory:
// texts too long to lie in their string, and highlights. Frames of the same tree hold no
// more blocks after many of them than after the first few.
TEST(ElementLifetime, FramesOfTextsThatHoldMoreThanTheirElementGiveItAllBack) {
    TestApp t;
    auto window = open_scratch(t, [](Window&, Context<Scratch>&) -> AnyElement {
        auto root = div().flex_col();
        for (int i = 0; i < 50; ++i) {
            root.child(text("a text too long to lie in its own string, number " + std::to_string(i)));
            root.child(text("lit").highlights({TextHighlight{.start = 0, .end = 3, .color = rgb(0xFF0000)}}));
            root.child(text("short"));
        }
        return root;
    });
    blocks_held_once_frames_settle(t, window);
}

// Boxes given their children as a list take the room for all of them at once: lists of
// none, one (held in place of a block) or several, made in frames or between them, give
// back all they took when dropped.
TEST(ElementLifetime, BoxesGivenTheirChildrenAsAListGiveBackTheRoomTheyTook) {
    auto boxes = [] {
        auto root = div().flex_col();
        for (int i = 0; i < 40; ++i) {
            std::vector<AnyElement> children;
            for (int k = 0; k < i % 4; ++k)
                children.emplace_back(text("cell " + std::to_string(k)));
            root.child(div().children(std::move(children)));
        }
        return root;
    };
    TestApp t;
    auto window = open_scratch(t, [boxes](Window&, Context<Scratch>&) -> AnyElement { return boxes(); });
    const long held = blocks_held_once_frames_settle(t, window);
    // Outside any frame.
    for (int i = 0; i < 10; ++i)
        (void)boxes();
    EXPECT_EQ(heap_blocks_held, held);
}

}  // namespace
}  // namespace vela::testing
