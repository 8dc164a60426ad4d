// A head server's replies that their peers are slow to read, and the turns of each peer:
// a reply is written whole within one deadline however its peer reads, holds no thread
// meanwhile, gives its place up once it is stuck, and the replies held together are
// bounded; every head served counts against its peer, and a head that waits for its
// peer's turn waits a bounded time. Where the system refuses AF_UNIX (Wine 8) the tests
// are skipped.

#include "qv-os/head_server.h"

#include "local_sockets.h"
#include "recording_heads.h"
#include "qv-os/socket.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using qv::os::LocalStream;
using qv::os::testing::RecordingHeads;

namespace {

using Clock = std::chrono::steady_clock;

// One deadline for the whole reply, from the end of its serving: reply_deadline and the
// time that reply_rate bytes a second need for it. A peer that reads fast gets all of
// it; one that never reads, and one that reads a little now and then, are cut at that
// deadline, not at one that each read moves on. Meanwhile another head is served in the
// other place: the reply holds no thread.
TEST(HeadServerReplies, AReplyIsWrittenWholeWithinOneDeadline) {
    constexpr std::size_t size = 1 << 20;
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> pause;  // between reads of 4 KiB; none: no read
        bool whole;
    } cases[] = {
        {"read at once", 0ms, true},
        {"never read", std::nullopt, false},
        {"read a trickle", 20ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::os::HeadLimits limits;
        limits.open = 2;
        limits.reply_deadline = 400ms;
        limits.reply_rate = size;  // a second more for this reply
        RecordingHeads heads(limits);
        SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
        ASSERT_TRUE(heads.listener) << heads.listener.error().message;
        const std::string head = "big " + std::to_string(size) + "\n";
        std::optional<LocalStream> client = heads.open(head);
        ASSERT_TRUE(client);
        ASSERT_TRUE(heads.is_served(head));
        EXPECT_EQ(heads.ask("served while it waits\n"), "served: served while it waits\n");
        if (!c.pause) { ASSERT_TRUE(heads.is_finished(head)); }
        std::size_t got = c.pause ? RecordingHeads::count_read(*client, 4096, *c.pause) : 0;
        ASSERT_TRUE(heads.is_finished(head));
        std::lock_guard lock(heads.mutex);
        Clock::duration took = heads.finished[head] - heads.serve_ended[head];
        if (c.whole) {
            EXPECT_EQ(got, size);
            EXPECT_LT(took, 1400ms);
        } else {
            EXPECT_LT(got, size);
            EXPECT_GE(took, 1400ms);
            EXPECT_LT(took, 2400ms);
        }
    }
}

// With every place taken, a head that is in takes the place of a reply that has taken no
// byte for reply_stall while its socket has no room; that reply is dropped, its connection
// closed. (The place goes to the head once the reply is stuck: no sleep here.)
TEST(HeadServerReplies, AStuckReplyGivesItsPlaceToAHeadThatIsIn) {
    qv::os::HeadLimits limits;
    limits.open = 1;
    limits.reply_stall = 100ms;
    limits.place_wait = 20s;
    limits.reply_deadline = 20s;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    const std::string head = "big 4194304\n";
    std::optional<LocalStream> unread = heads.open(head);
    ASSERT_TRUE(unread);
    ASSERT_TRUE(heads.is_served(head));
    Clock::time_point asked = Clock::now();
    EXPECT_EQ(heads.ask("served next\n"), "served: served next\n");
    EXPECT_LT(Clock::now() - asked, 5s);
    ASSERT_TRUE(heads.is_finished(head));
    EXPECT_LT(RecordingHeads::count_read(*unread), std::size_t{4194304});
}

// A reply whose peer reads on keeps its place while its socket fills up again and again:
// only one that has taken no byte for reply_stall gives it up. A head that wants the place
// waits for the end of the reply.
TEST(HeadServerReplies, AReplyBeingReadKeepsItsPlace) {
    constexpr std::size_t size = 4 << 20;
    qv::os::HeadLimits limits;
    limits.open = 1;
    limits.reply_stall = 5s;
    limits.place_wait = 20s;
    limits.reply_deadline = 20s;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    const std::string head = "big " + std::to_string(size) + "\n";
    std::optional<LocalStream> reader = heads.open(head);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(heads.is_served(head));
    std::size_t got = 0;
    std::thread reading([&] { got = RecordingHeads::count_read(*reader, 65536, 10ms); });
    EXPECT_EQ(heads.ask("served b\n"), "served: served b\n");
    reading.join();
    EXPECT_EQ(got, size);
}

// A reply being written holds its peer's turn: the peer's next head waits until the reply
// is written (or dropped), as it waits for a head being served.
TEST(HeadServerReplies, AReplyBeingWrittenHoldsItsPeersTurn) {
    constexpr std::size_t size = 4 << 20;
    qv::os::HeadLimits limits;
    limits.open = 4;
    limits.serving_per_peer = 1;
    limits.place_wait = 20s;
    limits.reply_deadline = 20s;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    heads.peers = {7, 7};
    const std::string head = "big " + std::to_string(size) + "\n";
    std::optional<LocalStream> unread = heads.open(head);
    ASSERT_TRUE(unread);
    ASSERT_TRUE(heads.is_served(head));
    std::optional<LocalStream> next = heads.open("served next\n");
    ASSERT_TRUE(next);
    ASSERT_TRUE(heads.peers_asked(0));
    EXPECT_FALSE(heads.wait_until_within(300ms, [&] { return heads.served_on.contains("served next\n"); }));
    EXPECT_EQ(RecordingHeads::count_read(*unread), size);
    EXPECT_EQ(RecordingHeads::read_all(*next), "served: served next\n");
}

// A reply that is written as its peer reads, and then handed back: the peer reads all of
// it and the end of the stream, the stream is read for a moment after that, and the place
// is free at once.
TEST(HeadServerReplies, AReplyWrittenAsItsPeerReadsIsHandedBackAfterIt) {
    constexpr std::size_t size = 1 << 20;
    qv::os::HeadLimits limits;
    limits.open = 1;
    limits.linger = 5s;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    const std::string head = "linger big " + std::to_string(size) + "\n";
    std::optional<LocalStream> client = heads.open(head);
    ASSERT_TRUE(client);
    ASSERT_TRUE(heads.is_served(head));
    EXPECT_EQ(RecordingHeads::count_read(*client), size);
    ASSERT_TRUE(heads.is_finished(head));
    EXPECT_EQ(heads.ask("served next\n"), "served: served next\n");
    EXPECT_TRUE(client->write_all("still read"));
}

// The replies held for writing take at most reply_bytes together: of two of one peer that
// do not fit together, the second is not held (its peer reads why instead), and the first
// is written whole. A reply larger than the bound by itself is never held, nor cut: its
// peer reads why.
TEST(HeadServerReplies, TheRepliesHeldForWritingAreBounded) {
    constexpr std::size_t size = 1 << 20;
    qv::os::HeadLimits limits;
    limits.open = 4;
    limits.reply_bytes = size * 3 / 2;
    limits.reply_deadline = 20s;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    const std::string first = "big " + std::to_string(size) + "\n";
    const std::string second = "big " + std::to_string(size) + " \n";
    std::optional<LocalStream> a = heads.open(first);
    ASSERT_TRUE(a);
    // Its first byte: the reply is held, and being written.
    std::array<char, 1> byte;
    ASSERT_TRUE(a->read(byte).value_or(0) == 1);
    std::optional<LocalStream> b = heads.open(second);
    ASSERT_TRUE(b);
    const std::string b_read = RecordingHeads::read_all(*b);
    EXPECT_EQ(b_read.substr(0, 100), "too many unread " + std::to_string(size) + "\n");
    EXPECT_EQ(RecordingHeads::count_read(*a), size - 1);
    const std::string larger = "big " + std::to_string(2 * size) + "\n";
    EXPECT_EQ(heads.ask(larger), "too large " + std::to_string(2 * size) + "\n");
}

// Readers of other peers that read slowly (1 MiB, 300 KiB and 100 KiB a second, on a
// local socket that shows room to write only once half of it is free) or not at all for
// longer than reply_stall each get their reply whole while one peer keeps asking and reads
// none of its replies, which pass the bound again and again: that peer holds the most
// bytes unsent and loses its stalled replies first, and its own new ones are not held.
// (Replies that took no byte for a quarter of a second were once dropped, the oldest first,
// whoever held them.)
TEST(HeadServerReplies, HonestReadersKeepTheirRepliesWhileAnotherPeerReadsNone) {
    constexpr std::size_t size = 384 * 1024;
    qv::os::HeadLimits limits;
    limits.open = 256;
    limits.serving_per_peer = 256;
    limits.waiting = 256;
    limits.place_wait = 20s;
    limits.reply_bytes = 4 << 20;
    limits.reply_stall = 2s;
    limits.reply_deadline = 30s;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    struct Reader {
        const char* name;
        std::size_t chunk;
        std::chrono::milliseconds pause;  // after each read
        std::chrono::milliseconds asleep;  // before the first
    } readers[] = {
        {"1 MiB/s", 16384, 16ms, 0ms},
        {"300 KiB/s", 16384, 53ms, 0ms},
        {"100 KiB/s", 8192, 80ms, 0ms},
        {"asleep for 3 s", 65536, 0ms, 3000ms},
    };
    heads.peers = {8, 9, 10, 11};
    heads.peers.insert(heads.peers.end(), 400, 7);
    std::vector<LocalStream> honest;
    for (const Reader& r : readers) {
        std::optional<LocalStream> client = heads.open("big " + std::to_string(size) + " " + r.name + "\n");
        ASSERT_TRUE(client);
        (void)client->set_read_timeout(30s);
        honest.push_back(std::move(*client));
    }
    ASSERT_TRUE(heads.peers_asked(400));
    std::atomic<bool> done{false};
    std::vector<LocalStream> unread;
    std::thread asking([&] {
        for (int i = 0; i < 400 && !done; ++i) {
            if (std::optional<LocalStream> client = heads.open("big " + std::to_string(size) + " unread " + std::to_string(i) + "\n"))
                unread.push_back(std::move(*client));
            std::this_thread::sleep_for(15ms);
        }
    });
    std::vector<std::size_t> got(std::size(readers));
    std::vector<std::thread> reading;
    for (std::size_t i = 0; i < std::size(readers); ++i) {
        reading.emplace_back([&, i] {
            std::this_thread::sleep_for(readers[i].asleep);
            got[i] = RecordingHeads::count_read(honest[i], readers[i].chunk, readers[i].pause);
        });
    }
    for (std::thread& t : reading)
        t.join();
    done = true;
    asking.join();
    for (std::size_t i = 0; i < std::size(readers); ++i)
        EXPECT_EQ(got[i], size) << readers[i].name;
    // The bound was kept against the peer that read nothing: not all of its replies were held.
    std::size_t whole = 0;
    for (LocalStream& client : unread) {
        (void)client.set_read_timeout(5s);
        if (RecordingHeads::count_read(client) == size) ++whole;
    }
    EXPECT_LT(whole, unread.size());
}

// The bytes held count what is left to write of each reply, and nothing once it is
// written: after more replies than the bound, written one after another, two that fit
// together are both written whole. Past the bound, a stuck reply is dropped, never one that
// its peer is reading.
TEST(HeadServerReplies, TheRepliesHeldAreCountedWhileWrittenAndTheStuckOnesGoFirst) {
    constexpr std::size_t mib = 1 << 20;
    {
        qv::os::HeadLimits limits;
        limits.open = 4;
        limits.reply_bytes = 3 * mib;
        limits.reply_deadline = 20s;
        RecordingHeads heads(limits);
        SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
        ASSERT_TRUE(heads.listener) << heads.listener.error().message;
        for (int i = 0; i < 4; ++i) {
            std::optional<LocalStream> client = heads.open("big " + std::to_string(mib) + " " + std::to_string(i) + "\n");
            ASSERT_TRUE(client);
            EXPECT_EQ(RecordingHeads::count_read(*client), mib);
        }
        std::optional<LocalStream> first = heads.open("big " + std::to_string(mib) + " first\n");
        ASSERT_TRUE(first);
        ASSERT_TRUE(heads.is_served("big " + std::to_string(mib) + " first\n"));
        std::optional<LocalStream> second = heads.open("big " + std::to_string(mib) + " second\n");
        ASSERT_TRUE(second);
        ASSERT_TRUE(heads.is_served("big " + std::to_string(mib) + " second\n"));
        EXPECT_EQ(RecordingHeads::count_read(*first), mib);
        EXPECT_EQ(RecordingHeads::count_read(*second), mib);
    }
    qv::os::HeadLimits limits;
    limits.open = 4;
    limits.reply_stall = 300ms;
    limits.reply_bytes = 4 * mib;
    limits.reply_deadline = 20s;
    RecordingHeads heads(limits);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    const std::string read = "big " + std::to_string(3 * mib) + " read\n";
    const std::string stuck = "big " + std::to_string(2 * mib) + " stuck\n";
    const std::string last = "big " + std::to_string(2 * mib) + " last\n";
    std::optional<LocalStream> reader = heads.open(read);
    ASSERT_TRUE(reader);
    // Past what its serving thread wrote at once: the reply is held for writing, the
    // oldest of the three.
    std::size_t got = 0;
    std::array<char, 65536> buffer;
    while (got < mib) {
        qv::base::Result<std::size_t> n = reader->read(buffer);
        ASSERT_TRUE(n && *n > 0);
        got += *n;
    }
    std::thread reading([&] { got += RecordingHeads::count_read(*reader, 65536, 40ms); });
    // (No assertion stops the test while the reader runs.)
    std::optional<LocalStream> unread = heads.open(stuck);
    EXPECT_TRUE(unread && heads.is_served(stuck));
    // Stuck once reply_stall has passed without a byte taken.
    std::this_thread::sleep_for(600ms);
    std::optional<LocalStream> later = heads.open(last);
    EXPECT_TRUE(later && heads.is_finished(stuck));
    if (unread) { EXPECT_LT(RecordingHeads::count_read(*unread), 2 * mib); }
    if (later) { EXPECT_EQ(RecordingHeads::count_read(*later), 2 * mib); }
    reading.join();
    EXPECT_EQ(got, 3 * mib);
}

// Every head served counts against its peer, from the first one: with a share of N, the
// N+1st head of a peer waits while its N first are served, whatever N, and goes on once
// one of them is done. (Heads were once counted only once N-1 were served in all, which
// let a peer have 2N-1 served.)
TEST(HeadServerReplies, EveryHeadServedCountsAgainstItsPeer) {
    for (std::size_t share : {1u, 2u, 3u}) {
        SCOPED_TRACE(share);
        qv::os::HeadLimits limits;
        limits.open = 8;
        limits.serving_per_peer = share;
        limits.place_wait = 20s;
        RecordingHeads heads(limits);
        SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
        ASSERT_TRUE(heads.listener) << heads.listener.error().message;
        heads.peers.assign(share + 1, 7);
        std::vector<LocalStream> clients;
        for (std::size_t i = 0; i <= share; ++i) {
            std::optional<LocalStream> client = heads.open("hold " + std::to_string(i) + "\n");
            ASSERT_TRUE(client);
            clients.push_back(std::move(*client));
        }
        ASSERT_TRUE(heads.peers_asked(0));
        ASSERT_TRUE(heads.wait_until([&] { return heads.served_on.size() == share; }));
        // Another peer's head is served meanwhile, in a place left.
        EXPECT_EQ(heads.ask("served other\n"), "served: served other\n");
        EXPECT_FALSE(heads.wait_until_within(300ms, [&] { return heads.served_on.size() > share + 1; }));
        heads.let_held_go();
        for (std::size_t i = 0; i <= share; ++i)
            EXPECT_EQ(RecordingHeads::read_all(clients[i]), "served: hold " + std::to_string(i) + "\n");
    }
}

// The question for a connection's peer is asked without the server's lock, and with
// another thread on the listener: while it takes its time, another connection is answered.
TEST(HeadServerReplies, APeerQuestionThatTakesLongHoldsNobodyUp) {
    qv::os::HeadLimits limits;
    limits.open = 4;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    {
        std::lock_guard lock(heads.mutex);
        heads.hold_next_peer = true;
    }
    std::optional<LocalStream> asked_long = heads.open("quick a\n");
    ASSERT_TRUE(asked_long);
    ASSERT_TRUE(heads.wait_until([&] { return heads.peer_held; }));
    // The question is held for 5 s unless let go first.
    Clock::time_point asked = Clock::now();
    EXPECT_EQ(heads.ask("quick b\n"), "at once: quick b\n");
    EXPECT_LT(Clock::now() - asked, 2s);
    {
        std::lock_guard lock(heads.mutex);
        heads.peer_held = false;
    }
    heads.answered.notify_all();
    EXPECT_EQ(RecordingHeads::read_all(*asked_long), "at once: quick a\n");
}

// A head waiting for its peer's turn is refused once it has waited turn_wait, and its
// place is free again.
TEST(HeadServerReplies, AHeadWaitsForItsTurnABoundedTime) {
    qv::os::HeadLimits limits;
    limits.open = 2;
    limits.serving_per_peer = 1;
    limits.place_wait = 20s;
    limits.turn_wait = 300ms;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    heads.peers = {1, 1};
    std::optional<LocalStream> first = heads.open("hold 1\n");
    ASSERT_TRUE(first);
    ASSERT_TRUE(heads.is_served("hold 1\n"));
    Clock::time_point sent = Clock::now();
    std::optional<LocalStream> next = heads.open("served 2\n");
    ASSERT_TRUE(next);
    EXPECT_EQ(RecordingHeads::read_all(*next), "refused\n");
    Clock::duration waited = Clock::now() - sent;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3s);
    // Served beside the held one, in the place given back (the peers are all asked).
    EXPECT_EQ(heads.ask("served 3\n"), "served: served 3\n");
    heads.let_held_go();
    EXPECT_EQ(RecordingHeads::read_all(*first), "served: hold 1\n");
    std::lock_guard lock(heads.mutex);
    EXPECT_FALSE(heads.served_on.contains("served 2\n"));
}

}  // namespace
