// Tests of a box's list of children: what it holds through moves, growth and drops, for a
// list of one child (held in place) and for longer ones (held in a block).

#include "vela/element_list.h"
#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/canvas.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

using namespace vela;
using vela::detail::ElementList;

namespace {

// Elements that each hold a share of one token: the token's other owners are the elements
// alive.
class Tokens {
  public:
    // The canvas callback captures a share of the token and is never called here. The share goes
    // when the element is destroyed, which makes the use count a count of elements.
    AnyElement make() {
        return AnyElement(canvas([held = token_](Bounds<float>, Window&, App&) {}));
    }
    // One owner is this object itself, so with three elements the count is 4 and the answer 3.
    long alive() const { return token_.use_count() - 1; }

  private:
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

// A list of `count` of the tokens' elements, after reserving room for `reserved`.
ElementList list_of(Tokens& tokens, std::size_t count, std::size_t reserved = 0) {
    ElementList list;
    list.reserve(reserved);
    for (std::size_t i = 0; i < count; ++i)
        list.push_back(tokens.make());
    return list;
}

// The elements the list holds, in order.
std::vector<const Element*> held(ElementList& list) {
    // Addresses identify the elements. They stay the same when an AnyElement is moved, so equal
    // lists mean the same children in the same order and not just equal numbers.
    std::vector<const Element*> elements;
    for (const AnyElement& element : list)
        elements.push_back(element.get());
    return elements;
}

// These sizes cover the empty list, the single child held in place, and blocks that have to grow.
const std::vector<std::size_t> counts{0, 1, 2, 3, 5};

TEST(ElementList, GrowingKeepsEachChildInOrderWhateverRoomWasReserved) {
    // Reserving less than, exactly and more than the count makes growth happen at different
    // pushes, or not at all.
    for (std::size_t reserved : {0, 1, 2, 4}) {
        for (std::size_t count : counts) {
            SCOPED_TRACE(::testing::Message() << count << " children, room for " << reserved);
            Tokens tokens;
            {
                ElementList list;
                list.reserve(reserved);
                std::vector<const Element*> made;
                for (std::size_t i = 0; i < count; ++i) {
                    AnyElement element = tokens.make();
                    // The address has to be noted before the element is moved into the list.
                    made.push_back(element.get());
                    list.push_back(std::move(element));
                    // Comparing after each push shows the very step at which growth loses or
                    // reorders a child.
                    ASSERT_EQ(held(list), made);
                }
                EXPECT_EQ(list.size(), count);
                EXPECT_EQ(list.empty(), count == 0);
                EXPECT_EQ(tokens.alive(), static_cast<long>(count));
            }
            EXPECT_EQ(tokens.alive(), 0);
        }
    }
}

TEST(ElementList, AListMovedFromIsEmptyAndTakesChildrenAgain) {
    for (std::size_t count : counts) {
        SCOPED_TRACE(::testing::Message() << count << " children");
        Tokens tokens;
        {
            ElementList from = list_of(tokens, count);
            const std::vector<const Element*> before = held(from);
            ElementList to(std::move(from));
            EXPECT_EQ(held(to), before);
            // A list moved from must be truly empty, with an empty range too, and not merely valid
            // in some unknown state.
            EXPECT_EQ(from.size(), 0u);
            EXPECT_EQ(from.begin(), from.end());
            // Two children take the reused list from empty through its in-place child to a block.
            for (std::size_t i = 0; i < 2; ++i)
                from.push_back(tokens.make());
            EXPECT_EQ(from.size(), 2u);
            // Both lists are alive here, so five moved children and two new ones make 7.
            EXPECT_EQ(tokens.alive(), static_cast<long>(count + 2));
        }
        EXPECT_EQ(tokens.alive(), 0);
    }
}

TEST(ElementList, AListAssignedOverDropsItsChildrenAndTakesTheOthers) {
    for (std::size_t had : counts) {
        for (std::size_t count : counts) {
            SCOPED_TRACE(::testing::Message() << count << " children over " << had);
            // Separate tokens tell the children being replaced from those that arrive.
            Tokens old_tokens;
            Tokens tokens;
            {
                ElementList to = list_of(old_tokens, had);
                // Room for one more than the count means that a list with spare room is assigned
                // as well, even one without children.
                ElementList from = list_of(tokens, count, count + 1);
                const std::vector<const Element*> before = held(from);
                to = std::move(from);
                // The old children must go during the assignment. An assignment that only swapped
                // would keep them alive in the source.
                EXPECT_EQ(old_tokens.alive(), 0);
                EXPECT_EQ(held(to), before);
                EXPECT_EQ(from.size(), 0u);
                EXPECT_EQ(from.begin(), from.end());
                from.push_back(tokens.make());
                EXPECT_EQ(tokens.alive(), static_cast<long>(count + 1));
            }
            EXPECT_EQ(tokens.alive(), 0);
        }
    }
}

}  // namespace
