// Tests of the shelf packer: shelves, refusals, reuse of freed space, and no overlaps.

#include "vela/backend/shelf_packer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace vela;

namespace {

// Checks a packer that places rectangles on horizontal shelves inside a fixed area and frees them
// by id. The first tests trace exact positions, refusals and the reuse of freed space. The last
// one runs a long random mix of allocations and frees, keeping each live rectangle with its size
// because the allocation is compared together with the size that was asked for.
struct Placed {
    ShelfAllocation at;
    Size<std::int32_t> size;
};

// The comparisons are strict, so rectangles that merely touch do not overlap: one at x 0 with
// width 30 and one at x 30 give 30 < 30, which is false.
bool overlap(const Placed& a, const Placed& b) {
    return a.at.origin.x < b.at.origin.x + b.size.width && b.at.origin.x < a.at.origin.x + a.size.width &&
           a.at.origin.y < b.at.origin.y + b.size.height && b.at.origin.y < a.at.origin.y + a.size.height;
}

}  // namespace

TEST(ShelfPacker, RectanglesOfOneHeightShareAShelfLeftToRight) {
    ShelfPacker packer({100, 100});
    auto a = packer.allocate({30, 10});
    auto b = packer.allocate({30, 12});
    // The first shelf has used 30 + 30 = 60 of its 100 columns, so another 50 does not fit.
    auto c = packer.allocate({50, 10});
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->origin, (Point<std::int32_t>{0, 0}));
    EXPECT_EQ(b->origin, (Point<std::int32_t>{30, 0})) << "12 fits the shelf opened for 10 (12 high)";
    EXPECT_EQ(c->origin, (Point<std::int32_t>{0, 12})) << "the first shelf is full: a new one below it";
    auto tall = packer.allocate({10, 40});
    ASSERT_TRUE(tall);
    // Two shelves of 12 rows lie above, so the next one starts at 24.
    EXPECT_EQ(tall->origin.y, 24) << "a much taller rectangle opens its own shelf";
    EXPECT_NE(a->id, b->id);
}

TEST(ShelfPacker, WhatDoesNotFitIsRefused) {
    ShelfPacker packer({64, 32});
    EXPECT_FALSE(packer.allocate({65, 1}));
    EXPECT_FALSE(packer.allocate({1, 33}));
    ASSERT_TRUE(packer.allocate({64, 32}));
    EXPECT_FALSE(packer.allocate({1, 1})) << "the texture is full";
    EXPECT_TRUE(ShelfPacker({8, 8}).allocate({0, 0})) << "an empty rectangle takes one pixel";
}

TEST(ShelfPacker, FreedSpaceIsReusedAndEmptyShelvesGiveTheirRowsBack) {
    ShelfPacker packer({100, 100});
    auto a = packer.allocate({50, 10});
    auto b = packer.allocate({50, 10});
    // The first shelf holds both 50-wide pieces, and this one takes 80 of the rows below it, so
    // too few are left for a height of 20.
    auto below = packer.allocate({100, 80});
    ASSERT_TRUE(a && b && below);
    EXPECT_FALSE(packer.allocate({10, 20})) << "no room anywhere";
    packer.deallocate(a->id);
    // Needs 40 columns and fits into the 50 just freed, although b still occupies the rest of the
    // shelf.
    auto again = packer.allocate({40, 10});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->origin, (Point<std::int32_t>{0, 0})) << "the freed run is used again";
    packer.deallocate(again->id);
    packer.deallocate(b->id);
    // Spans the full width, so the freed pieces must have joined into one run of 100.
    auto tall = packer.allocate({100, 12});
    ASSERT_TRUE(tall) << "the emptied shelf is whole again and can take another height";
    EXPECT_EQ(tall->origin.y, 0);
    packer.deallocate(tall->id);
    packer.deallocate(below->id);
    EXPECT_TRUE(packer.is_empty());
    // Needs all 100 rows at once, which works only when no empty shelf keeps its old height.
    auto whole = packer.allocate({100, 100});
    ASSERT_TRUE(whole) << "every shelf gave its rows back";
    packer.deallocate(12345);  // unknown ids do nothing
    EXPECT_EQ(packer.allocation_count(), 1u);
}

TEST(ShelfPacker, ManyAllocationsAndFreesNeverOverlap) {
    ShelfPacker packer({256, 256});
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    std::vector<Placed> live;
    for (int round = 0; round < 3000; ++round) {
        // About one round in three frees a random live rectangle, once there is one.
        if (!live.empty() && random() % 3 == 0) {
            auto i = random() % live.size();
            packer.deallocate(live[i].at.id);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Widths run from 1 to 40 and heights from 1 to 24, so no size is empty. Braces evaluate
        // left to right, which keeps the order of the two draws fixed.
        Size<std::int32_t> size{static_cast<std::int32_t>(1 + random() % 40),
                                static_cast<std::int32_t>(1 + random() % 24)};
        auto at = packer.allocate(size);
        // A refusal is a normal outcome when the area is crowded, so the round is skipped.
        if (!at) continue;
        ASSERT_LE(at->origin.x + size.width, 256);
        ASSERT_LE(at->origin.y + size.height, 256);
        Placed placed{*at, size};
        for (const auto& other : live)
            ASSERT_FALSE(overlap(placed, other)) << "round " << round;
        live.push_back(placed);
    }
    EXPECT_EQ(packer.allocation_count(), live.size());
}
