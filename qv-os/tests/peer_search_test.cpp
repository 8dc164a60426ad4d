// The search for a socket's process over a table of processes that counts what is read of
// it: a client is found for a cost that does not grow with the descriptors other programs
// hold, and one that cannot be found costs no more than the budget of one that can.

#include "qv-os/peer_search.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using qv::os::PeerSearch;
using qv::os::PeerSearchLimits;
using qv::os::ProcessTable;

struct FakeProcess {
    bool ours = true;
    bool count_known =
        true;  // the system says how many descriptors at once (Linux 6.2), else its table's size
    std::map<std::uint32_t, std::uint64_t> sockets;  // descriptor -> socket inode
    std::uint32_t other_descriptors = 0;             // 0.. of them, ahead of the sockets
};

// The table, and every entry read of it.
class CountingTable final : public ProcessTable {
  public:
    std::vector<std::uint32_t> processes(std::size_t limit) override {
        std::vector<std::uint32_t> out;
        for (const auto& [pid, process] : table) {
            if (out.size() == limit) break;
            out.push_back(pid);
        }
        read += out.size();
        return out;
    }
    Descriptors descriptors(std::uint32_t pid) override {
        ++read;
        auto it = table.find(pid);
        if (it == table.end() || !it->second.ours) return {};
        Descriptors out;
        out.ours = true;
        const std::size_t count = it->second.other_descriptors + it->second.sockets.size();
        if (it->second.count_known) {
            out.count = count;
        } else {
            out.room = 64;
            while (*out.room < count)
                *out.room *= 2;
        }
        return out;
    }
    std::vector<std::uint32_t> list_descriptors(std::uint32_t pid, std::size_t limit) override {
        std::vector<std::uint32_t> out;
        const FakeProcess& process = table.at(pid);
        for (std::uint32_t fd = 0; fd < process.other_descriptors && out.size() < limit; ++fd)
            out.push_back(fd);
        for (const auto& [fd, inode] : process.sockets) {
            if (out.size() == limit) break;
            out.push_back(fd);
        }
        read += out.size();
        return out;
    }
    std::optional<std::uint64_t> socket_of(std::uint32_t pid, std::uint32_t fd) override {
        ++read;
        auto it = table.find(pid);
        if (it == table.end() || !it->second.ours) return std::nullopt;
        auto socket = it->second.sockets.find(fd);
        if (socket == it->second.sockets.end()) return std::nullopt;
        return socket->second;
    }

    std::map<std::uint32_t, FakeProcess> table;
    std::uint64_t read = 0;
};

// A client (pid 100, a few descriptors, its socket 7001 at descriptor 5) among `heavy`
// newer programs holding `held` descriptors each (their own sockets at the top), some
// older ones of other users, and `undumpable` newer ones that keep their descriptors.
CountingTable client_among(int heavy, std::uint32_t held, bool count_known = true, int undumpable = 0) {
    CountingTable t;
    for (std::uint32_t pid = 1; pid < 40; ++pid)
        t.table[pid] = FakeProcess{false, true, {}, 50};
    FakeProcess client;
    client.other_descriptors = 5;
    client.sockets[5] = 7001;
    t.table[100] = client;
    for (int i = 0; i < heavy; ++i) {
        FakeProcess program;
        program.count_known = count_known;
        program.other_descriptors = held;
        program.sockets[held] = 9000 + static_cast<std::uint64_t>(i);
        t.table[200 + static_cast<std::uint32_t>(i)] = program;
    }
    for (int i = 0; i < undumpable; ++i)
        t.table[300 + static_cast<std::uint32_t>(i)] = FakeProcess{false, true, {{3, 8000}}, 20000};
    return t;
}

TEST(PeerSearch, FindsAClientForACostThatDoesNotGrowWithWhatOthersHold) {
    struct Case {
        const char* what;
        int heavy;
        std::uint32_t held;
        bool count_known;
        int undumpable;
    } cases[] = {
        {"alone", 0, 0, true, 0},
        {"8 programs of 2,000 descriptors", 8, 2000, true, 0},
        {"8 programs of 19,000 descriptors", 8, 19000, true, 0},
        {"8 programs of 19,000 descriptors, not counted at once", 8, 19000, false, 0},
        {"4 programs of 19,000 and 4 undumpable ones", 4, 19000, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingTable table = client_among(c.heavy, c.held, c.count_known, c.undumpable);
        PeerSearch search;
        EXPECT_EQ(search.find(table, 7001), std::optional<std::uint32_t>(100));
        EXPECT_EQ(search.entries_read(), table.read) << "the search counts what it reads";
        // The processes' names, a look at each, a window at the top of each heavy one, and
        // the client's own few.
        EXPECT_LE(table.read, 49u + 8u * (1 + 13) + 4u * 1 + 20u);
    }
}

TEST(PeerSearch, AClientThatCannotBeFoundCostsTheBudgetAtMost) {
    for (std::uint32_t held : {2000u, 19000u, 200000u}) {
        SCOPED_TRACE(held);
        CountingTable table = client_among(8, held, true, 4);
        PeerSearch search;
        // An undumpable program's socket, and one nobody holds.
        EXPECT_EQ(search.find(table, 8000), std::nullopt);
        EXPECT_EQ(search.find(table, 123456), std::nullopt);
        EXPECT_LE(table.read, 2 * (52 + PeerSearchLimits{}.budget)) << "the names, and the budget";
        EXPECT_EQ(search.entries_read(), table.read);
    }
    // However many processes there are.
    CountingTable crowd;
    for (std::uint32_t pid = 1; pid <= 5000; ++pid)
        crowd.table[pid] = FakeProcess{true, true, {{7, pid}}, 7};
    PeerSearch search;
    EXPECT_EQ(search.find(crowd, 999999), std::nullopt);
    EXPECT_LE(crowd.read, 5000 + PeerSearchLimits{}.budget);
}

TEST(PeerSearch, AHeavyProgramIsFoundAtTheTopOfItsTable) {
    CountingTable table = client_among(8, 19000);
    PeerSearch search;
    EXPECT_EQ(search.find(table, 9003), std::optional<std::uint32_t>(203));
    // A gap in its table that its socket filled is below where the search looks.
    table.table[204].sockets = {{100, 9004}};
    EXPECT_EQ(search.find(table, 9004), std::nullopt);
}

TEST(PeerSearch, AClientThatAsksAgainIsFoundWhereItsSocketWas) {
    CountingTable table = client_among(8, 19000);
    PeerSearch search;
    ASSERT_EQ(search.find(table, 7001), std::optional<std::uint32_t>(100));
    // Its next socket in the same descriptor, or the next one.
    for (auto [fd, inode] : {std::pair{5u, 7002u}, std::pair{6u, 7003u}}) {
        table.table[100].sockets = {{fd, inode}};
        const std::uint64_t before = table.read;
        EXPECT_EQ(search.find(table, inode), std::optional<std::uint32_t>(100));
        EXPECT_LE(table.read - before, 2u * PeerSearchLimits{}.window + 1);
    }
}

// A program that runs for long, older than many others of the user with a few descriptors
// each (more than one search reads): its first requests cannot be told, and it is found
// within a few of them, since each search takes the sweep on where the last one left it.
TEST(PeerSearch, AProgramOlderThanManyOthersIsFoundWithinAFewOfItsRequests) {
    CountingTable table;
    table.table[100] = FakeProcess{true, true, {}, 9};
    for (std::uint32_t pid = 1000; pid < 1600; ++pid)
        table.table[pid] = FakeProcess{true, true, {}, 5};
    PeerSearch search;
    int asked = 0;
    bool found = false;
    while (!found && asked < 40) {
        ++asked;
        const auto inode = static_cast<std::uint64_t>(asked);
        table.table[100].sockets = {{9, inode}};
        const std::uint64_t before = table.read;
        found = search.find(table, inode) == std::optional<std::uint32_t>(100);
        EXPECT_LE(table.read - before, 601 + PeerSearchLimits{}.budget) << "the names, and the budget";
    }
    EXPECT_TRUE(found);
    // 600 programs of 5 descriptors (11 entries each) ahead of it: found by the sweep.
    EXPECT_GT(asked, 1);
    EXPECT_LE(asked, 14);
    // Then it is a recent holder.
    table.table[100].sockets = {{9, 99}};
    const std::uint64_t before = table.read;
    EXPECT_EQ(search.find(table, 99), std::optional<std::uint32_t>(100));
    EXPECT_EQ(table.read - before, 1u);
}

}  // namespace
