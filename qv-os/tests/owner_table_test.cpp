// Reading the system's table of connection owners: a table that grows while it is read,
// and an owner the table does not name at the first look.
#include "qv-os/owner_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qv::os::owner_with_second_look;
using qv::os::read_growing_table;
using qv::os::TableRead;

// A table that gains `growth` bytes while each read runs, as new connections come in
// while the system builds it. Each byte is its offset's low byte.
struct GrowingTable {
    std::uint32_t bytes;
    std::uint32_t growth;  // 0: the table doubles
    int calls = 0;

    TableRead read(std::span<unsigned char> buffer, std::uint32_t& size) {
        ++calls;
        bytes += growth == 0 ? bytes : growth;
        size = bytes;
        if (buffer.size() < bytes) return TableRead::too_small;
        for (std::uint32_t i = 0; i < bytes; ++i)
            buffer[i] = static_cast<unsigned char>(i);
        return TableRead::read;
    }
};

TEST(OwnerTable, ATableThatGrowsWhileItIsReadIsReadWhole) {
    struct Case {
        std::string name;
        std::uint32_t bytes;
        std::uint32_t growth;
        bool read;
        int most_calls;
    } cases[] = {
        {"small", 200, 24, true, 1},
        // A thousand rows, some forty more each read.
        {"thousand rows growing", 24'000, 1'000, true, 2},
        {"thousand rows growing fast", 24'000, 8'000, true, 2},
        // A table that doubles on every read is given up, after a few reads.
        {"doubling", 24'000, 0, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrowingTable table{c.bytes, c.growth};
        std::atomic<std::uint32_t> last{0};
        auto reader = [&](std::span<unsigned char> buffer, std::uint32_t& size) { return table.read(buffer, size); };
        std::optional<std::vector<unsigned char>> got = read_growing_table(reader, last);
        ASSERT_EQ(got.has_value(), c.read);
        EXPECT_LE(table.calls, c.most_calls);
        if (!c.read) {
            EXPECT_EQ(table.calls, 4);
            continue;
        }
        ASSERT_EQ(got->size(), table.bytes);
        for (std::size_t i = 0; i < got->size(); ++i)
            ASSERT_EQ((*got)[i], static_cast<unsigned char>(i)) << i;
        // The next read starts at the size this one found: one call.
        table.calls = 0;
        got = read_growing_table(reader, last);
        ASSERT_TRUE(got);
        EXPECT_EQ(table.calls, 1);
        EXPECT_EQ(got->size(), table.bytes);
    }
}

TEST(OwnerTable, AReadThatFailsIsNotRepeated) {
    int calls = 0;
    std::atomic<std::uint32_t> last{0};
    auto failing = [&](std::span<unsigned char>, std::uint32_t&) {
        ++calls;
        return TableRead::failed;
    };
    EXPECT_FALSE(read_growing_table(failing, last));
    EXPECT_EQ(calls, 1);
}

// The table's answers, one per look, and when each look was made.
TEST(OwnerTable, AnOwnerNotNamedYetIsLookedForOnceMore) {
    struct Case {
        std::string name;
        std::vector<std::optional<std::uint32_t>> answers;
        std::optional<std::uint32_t> owner;
        std::size_t looks;
    } cases[] = {
        {"named at once", {7}, 7, 1},
        {"named at the second look", {std::nullopt, 7}, 7, 2},
        {"never named", {std::nullopt, std::nullopt, 7}, std::nullopt, 2},
    };
    constexpr auto second_look_wait = 30ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::chrono::steady_clock::time_point> looked;
        auto look = [&]() -> std::optional<std::uint32_t> {
            looked.push_back(std::chrono::steady_clock::now());
            return c.answers[std::min(looked.size(), c.answers.size()) - 1];
        };
        EXPECT_EQ(owner_with_second_look(look, second_look_wait), c.owner);
        ASSERT_EQ(looked.size(), c.looks);
        if (looked.size() == 2) {
            EXPECT_GE(looked[1] - looked[0], second_look_wait);
        }
    }
}

}  // namespace
