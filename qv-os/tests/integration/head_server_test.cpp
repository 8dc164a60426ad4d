// A head server on a local socket: heads answered or served by the thread that read them
// while another reads on, heads in parts, the places of a full server and who gives one up,
// each peer's turns, streams handed back after their reply, and its stop. Where the system
// refuses AF_UNIX (Wine 8) the tests are skipped.

#include "qv-os/head_server.h"

#include "local_sockets.h"
#include "recording_heads.h"
#include "qv-os/socket.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cerrno>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using qv::os::LocalListener;
using qv::os::LocalStream;
using qv::os::testing::RecordingHeads;
using Clock = std::chrono::steady_clock;

namespace {

// A reply at once gives its place back at once: with one place, one connection after
// another is answered, before and after one that is served.
TEST(HeadServer, RepliesAtOnceGiveTheirPlaceBackAtOnce) {
    qv::os::HeadLimits limits;
    limits.open = 1;
    limits.place_wait = 200ms;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    for (int i = 0; i < 4; ++i) {
        std::string line = "quick " + std::to_string(i) + "\n";
        EXPECT_EQ(heads.ask(line), "at once: " + line);
    }
    EXPECT_EQ(heads.ask("served\n"), "served: served\n");
    EXPECT_EQ(heads.ask("quick 4\n"), "at once: quick 4\n");
}

// A head is answered at once, or served, by the thread that read it: nothing is handed to
// another thread between a request and its reply. (With places to spare, so that a thread
// can be started to read on: at the cap of threads, a head waits for the first one done.)
TEST(HeadServer, EveryHeadIsAnsweredOrServedByTheThreadThatReadIt) {
    qv::os::HeadLimits limits;
    limits.open = 8;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    for (int i = 0; i < 3; ++i) {
        std::string quick = "quick " + std::to_string(i) + "\n";
        std::string served = "served " + std::to_string(i) + "\n";
        EXPECT_EQ(heads.ask(quick), "at once: " + quick);
        EXPECT_EQ(heads.ask(served), "served: " + served);
    }
    heads.finish();
    std::lock_guard lock(heads.mutex);
    EXPECT_EQ(heads.answered_on.size(), 3u);
    for (const auto& [head, thread] : heads.answered_on)
        EXPECT_EQ(thread, heads.read_on[head]) << head;
    EXPECT_EQ(heads.served_on.size(), 3u);
    for (const auto& [head, thread] : heads.served_on)
        EXPECT_EQ(thread, heads.read_on[head]) << head;
}

// While one thread serves a head, another reads on: a head that is slow to serve holds up
// nobody else's, and the server still stops once it is done.
TEST(HeadServer, ReadingGoesOnWhileAHeadIsServed) {
    qv::os::HeadLimits limits;
    limits.open = 4;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    std::string slow_reply;
    std::thread slow([&] { slow_reply = heads.ask("slow\n"); });
    // The slow head is being served before the quick one comes.
    for (auto until = Clock::now() + 5s; Clock::now() < until;) {
        {
            std::lock_guard lock(heads.mutex);
            if (heads.served_on.contains("slow\n")) break;
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(heads.ask("quick\n"), "at once: quick\n");
    slow.join();
    EXPECT_EQ(slow_reply, "served: slow\n");
    heads.finish();
    std::lock_guard lock(heads.mutex);
    EXPECT_TRUE(heads.slow_let_go);
    EXPECT_NE(heads.served_on["slow\n"], heads.answered_on["quick\n"]);
}

// A connection that comes while the other threads serve heads that take long is taken
// and answered all the same.
TEST(HeadServer, AConnectionIsTakenWhileTheOtherThreadsServe) {
    qv::os::HeadLimits limits;
    limits.open = 4;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    std::vector<std::optional<LocalStream>> held;
    for (int i = 0; i < 3; ++i) {
        std::string head = "hold " + std::to_string(i) + "\n";
        held.push_back(heads.open(head));
        ASSERT_TRUE(held.back());
        ASSERT_TRUE(heads.is_served(head)) << head;
    }
    EXPECT_EQ(heads.ask("quick\n"), "at once: quick\n");
    heads.let_held_go();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RecordingHeads::read_all(*held[static_cast<std::size_t>(i)]), "served: hold " + std::to_string(i) + "\n");
    std::lock_guard lock(heads.mutex);
    EXPECT_TRUE(heads.held_let_go);
}

// Heads that come in parts while another one is read reach the reading thread, and a
// thread that made a head whole while others are still being read leaves them to another
// thread before it serves. (The times between looks at the stop and to the deadline of a
// head are long here, so that only a call reaches the reading thread.)
TEST(HeadServer, HeadsInPartsAreReadOnWhileOneIsServed) {
    qv::os::HeadLimits limits;
    limits.open = 8;
    limits.stop_check = 30s;
    limits.head_deadline = 20s;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    std::optional<LocalStream> slow = heads.open("slow");
    ASSERT_TRUE(slow);
    ASSERT_TRUE(heads.was_seen("slow"));
    // Accepted while the reading thread waits for the rest of the slow one.
    std::optional<LocalStream> first = heads.open("quick 1 par");
    ASSERT_TRUE(first);
    ASSERT_TRUE(heads.was_seen("quick 1 par"));
    (void)first->write_all("t\n");
    EXPECT_EQ(RecordingHeads::read_all(*first), "at once: quick 1 part\n");
    std::optional<LocalStream> second = heads.open("quick 2 par");
    ASSERT_TRUE(second);
    ASSERT_TRUE(heads.was_seen("quick 2 par"));
    (void)slow->write_all("\n");
    ASSERT_TRUE(heads.is_served("slow\n"));
    (void)second->write_all("t\n");
    EXPECT_EQ(RecordingHeads::read_all(*second), "at once: quick 2 part\n");
    EXPECT_EQ(RecordingHeads::read_all(*slow), "served: slow\n");
    std::lock_guard lock(heads.mutex);
    EXPECT_TRUE(heads.slow_let_go);
    EXPECT_NE(heads.served_on["slow\n"], heads.answered_on["quick 2 part\n"]);
}

// Writes a byte every 20 ms until a write fails (the server closed the connection), at
// most 5 s; how long after `since` that was.
Clock::duration sending_until_closed(LocalStream& client, Clock::time_point since) {
    for (auto until = Clock::now() + 5s; Clock::now() < until;) {
        if (!client.write_all("x")) break;
        std::this_thread::sleep_for(20ms);
    }
    return Clock::now() - since;
}

// With every place taken, a head that is in takes the place of one that is really slow:
// unfinished slow_head after its accept, then or while the head waits (not only once the
// head's own wait for a place has run out), with no byte of it unread. One still within
// that keeps its place, and so does a slow one whose line has come but is not read yet
// (here it arrives while the server tests the whole head, before any thread of the server
// could read it); the head that is in waits for the first place back.
TEST(HeadServer, AWholeHeadTakesThePlaceOfASlowOneOnly) {
    struct Case {
        const char* name;
        std::chrono::milliseconds slow_head;
        std::chrono::milliseconds before_whole;  // from the unfinished head to the whole one
        bool line_unread;  // the slow one's line comes as the whole head is tested
        bool given_up;
    } cases[] = {{"slow", 50ms, 100ms, false, true},
                 {"slow while it waits", 200ms, 0ms, false, true},
                 {"not slow yet", 20s, 100ms, false, false},
                 {"slow, its line come but unread", 50ms, 100ms, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::os::HeadLimits limits;
        limits.open = 1;
        limits.slow_head = c.slow_head;
        limits.place_wait = 20s;
        RecordingHeads heads(limits);
        SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
        ASSERT_TRUE(heads.listener) << heads.listener.error().message;
        std::optional<LocalStream> unfinished = heads.open("quick a");
        ASSERT_TRUE(unfinished);
        ASSERT_TRUE(heads.was_seen("quick a"));
        std::this_thread::sleep_for(c.before_whole);
        if (c.line_unread) {
            std::lock_guard lock(heads.mutex);
            heads.on_head = [&](std::string_view head) {
                if (head == "served b\n") (void)unfinished->write_all("\n");
            };
        }
        std::optional<LocalStream> whole = heads.open("served b\n");
        ASSERT_TRUE(whole);
        ASSERT_TRUE(heads.was_seen("served b\n"));
        if (c.given_up) {
            EXPECT_EQ(RecordingHeads::read_all(*whole), "served: served b\n");
            EXPECT_EQ(RecordingHeads::read_all(*unfinished), "refused\n");
        } else {
            // Still waiting: the unfinished one finishes first and is answered, then it.
            if (!c.line_unread) {
                std::this_thread::sleep_for(100ms);
                ASSERT_TRUE(unfinished->write_all("\n"));
            }
            EXPECT_EQ(RecordingHeads::read_all(*unfinished), "at once: quick a\n");
            EXPECT_EQ(RecordingHeads::read_all(*whole), "served: served b\n");
        }
    }
}

// One client that opens every place at once and sends each head a moment later, while its
// next connection waits with its head in: nobody is refused, everybody is answered.
TEST(HeadServer, ConnectionsThatSendTheirHeadsAMomentLateKeepTheirPlaces) {
    qv::os::HeadLimits limits;
    limits.open = 4;
    limits.place_wait = 20s;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    std::vector<LocalStream> late;
    for (int i = 0; i < 4; ++i) {
        std::optional<LocalStream> client = heads.open();
        ASSERT_TRUE(client);
        late.push_back(std::move(*client));
    }
    std::optional<LocalStream> waiting = heads.open("quick w\n");
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(heads.was_seen("quick w\n"));
    std::this_thread::sleep_for(50ms);
    for (std::size_t i = 0; i < late.size(); ++i) {
        std::string line = "quick " + std::to_string(i) + "\n";
        ASSERT_TRUE(late[i].write_all(line));
        EXPECT_EQ(RecordingHeads::read_all(late[i]), "at once: " + line);
    }
    EXPECT_EQ(RecordingHeads::read_all(*waiting), "at once: quick w\n");
}

// A place given back goes at once to the head that waits for it, the one waiting longest
// first. (The reading thread looks at the waiting heads again only after its long
// stop_check here.)
TEST(HeadServer, APlaceGivenBackGoesAtOnceToTheHeadWaitingForIt) {
    qv::os::HeadLimits limits;
    limits.open = 1;
    limits.stop_check = 1s;
    limits.place_wait = 20s;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    std::optional<LocalStream> held = heads.open("hold\n");
    ASSERT_TRUE(held);
    ASSERT_TRUE(heads.is_served("hold\n"));
    std::optional<LocalStream> waiting = heads.open("quick w\n");
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(heads.was_seen("quick w\n"));
    std::optional<LocalStream> later = heads.open("quick v\n");
    ASSERT_TRUE(later);
    ASSERT_TRUE(heads.was_seen("quick v\n"));
    Clock::time_point let_go = Clock::now();
    heads.let_held_go();
    EXPECT_EQ(RecordingHeads::read_all(*held), "served: hold\n");
    EXPECT_EQ(RecordingHeads::read_all(*waiting), "at once: quick w\n");
    EXPECT_EQ(RecordingHeads::read_all(*later), "at once: quick v\n");
    EXPECT_LT(Clock::now() - let_go, 500ms);
    std::lock_guard lock(heads.mutex);
    EXPECT_EQ(heads.answered_in_order, (std::vector<std::string>{"quick w\n", "quick v\n"}));
}

// Whose head a place goes to. A spare place is for a peer that holds none: a peer that has
// the one place waits with its next head, while another peer's head is served at once. A
// place given back goes to the waiting head of the peer that holds the fewest, not to the
// one waiting longest.
TEST(HeadServer, APlaceGoesToThePeerHoldingTheFewest) {
    // A connection whose head the server has read: served or waiting, as `served` says.
    auto opened = [](RecordingHeads& heads, const std::string& head, bool served) {
        std::optional<LocalStream> client = heads.open(head);
        EXPECT_TRUE(served ? heads.is_served(head) : heads.was_seen(head)) << head;
        return client;
    };
    qv::os::HeadLimits limits;
    limits.open = 1;
    limits.spare_places = 1;
    limits.place_wait = 20s;
    RecordingHeads spare(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(spare.listener);
    ASSERT_TRUE(spare.listener) << spare.listener.error().message;
    spare.peers = {7, 7, 9};
    std::optional<LocalStream> first = opened(spare, "hold a\n", true);
    std::optional<LocalStream> second = opened(spare, "hold b\n", false);
    std::optional<LocalStream> other = opened(spare, "hold c\n", true);
    ASSERT_TRUE(first && second && other);
    {
        std::lock_guard lock(spare.mutex);
        EXPECT_FALSE(spare.served_on.contains("hold b\n"));
    }
    spare.let_held_go();
    EXPECT_EQ(RecordingHeads::read_all(*first), "served: hold a\n");
    EXPECT_EQ(RecordingHeads::read_all(*other), "served: hold c\n");
    EXPECT_EQ(RecordingHeads::read_all(*second), "served: hold b\n");

    limits.open = 2;
    limits.spare_places = 0;
    limits.reply_deadline = 20s;
    limits.reply_stall = 20s;
    RecordingHeads given(limits);
    ASSERT_TRUE(given.listener) << given.listener.error().message;
    given.peers = {7, 8, 7, 9};
    std::optional<LocalStream> held = opened(given, "hold a\n", true);
    // Larger than the socket takes unread: its place is held until it is read.
    std::optional<LocalStream> big = opened(given, "big 2000000\n", true);
    std::optional<LocalStream> longest = opened(given, "served c\n", false);
    std::optional<LocalStream> fewest = opened(given, "served d\n", false);
    ASSERT_TRUE(held && big && longest && fewest);
    EXPECT_EQ(RecordingHeads::read_all(*big).size(), 2000000u);
    // Each gives its place back as soon as it is served: the order of their serving tells.
    ASSERT_TRUE(given.wait_until(
        [&] { return given.serve_ended.contains("served d\n") && given.serve_ended.contains("served c\n"); }));
    {
        std::lock_guard lock(given.mutex);
        EXPECT_LT(given.serve_ended["served d\n"], given.serve_ended["served c\n"]);
    }
    given.let_held_go();
    EXPECT_EQ(RecordingHeads::read_all(*held), "served: hold a\n");
    EXPECT_EQ(RecordingHeads::read_all(*fewest), "served: served d\n");
    EXPECT_EQ(RecordingHeads::read_all(*longest), "served: served c\n");
}

// Connections without a place: one that finds none in time is refused, and so is, when too
// many wait, the oldest waiting one whose head is unfinished, or else the one just come.
// An unfinished one of another peer, one with fewer than two more waiting than the peer of
// the one just come, stays: it may just be about to send. Once the place is back, the one waiting
// with its head in takes it.
TEST(HeadServer, ConnectionsWithoutAPlaceAreRefused) {
    struct Case {
        const char* name;
        std::string first;  // what the first waiting one sends
        std::chrono::milliseconds place_wait;
        std::string first_reads, second_reads;
        std::deque<std::uint32_t> peers;  // of the held one, the first, the second
    } cases[] = {
        {"no place in time", "served x\n", 100ms, "refused\n", "served: served y\n", {}},
        {"too many: the unfinished one goes", "served x", 20s, "refused\n", "served: served y\n", {}},
        {"too many: the one just come goes", "served x\n", 20s, "served: served x\n", "refused\n", {}},
        {"too many: another peer's unfinished one stays", "served x", 20s, "served: served x\n", "refused\n",
         {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::os::HeadLimits limits;
        limits.open = 1;
        limits.waiting = 1;
        limits.place_wait = c.place_wait;
        RecordingHeads heads(limits);
        SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
        ASSERT_TRUE(heads.listener) << heads.listener.error().message;
        heads.peers = c.peers;
        std::optional<LocalStream> held = heads.open("hold\n");
        ASSERT_TRUE(held);
        ASSERT_TRUE(heads.is_served("hold\n"));
        std::optional<LocalStream> first = heads.open(c.first);
        ASSERT_TRUE(first);
        ASSERT_TRUE(heads.was_seen(c.first));
        // Past the short wait, the first has been refused; the second comes after.
        if (c.place_wait < 1s) { EXPECT_EQ(RecordingHeads::read_all(*first), c.first_reads); }
        std::optional<LocalStream> second = heads.open("served y\n");
        ASSERT_TRUE(second);
        // Refused as it comes, unread; else read, and waiting.
        if (c.second_reads == "refused\n") {
            EXPECT_EQ(RecordingHeads::read_all(*second), c.second_reads);
        } else {
            ASSERT_TRUE(heads.was_seen("served y\n"));
        }
        // The one that stayed sends the rest of its head.
        if (!c.first.ends_with('\n') && c.second_reads == "refused\n") { ASSERT_TRUE(first->write_all("\n")); }
        heads.let_held_go();
        EXPECT_EQ(RecordingHeads::read_all(*held), "served: hold\n");
        if (c.place_wait >= 1s) { EXPECT_EQ(RecordingHeads::read_all(*first), c.first_reads); }
        if (c.second_reads != "refused\n") {
            EXPECT_EQ(RecordingHeads::read_all(*second), c.second_reads);
        }
    }
}

// When too many wait, all with their heads in, one peer's many keep no other peer out: the
// newest waiting one of the peer with the most waiting is refused for the one just come of
// a peer with two fewer; one just come whose peer has about as many waiting as any other is
// refused itself. (One program that kept more requests coming than the places and the
// room to wait once had every other program refused.)
TEST(HeadServer, OnePeersWaitingHeadsKeepNoOtherPeerOut) {
    qv::os::HeadLimits limits;
    limits.open = 1;
    limits.waiting = 2;
    limits.place_wait = 20s;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    heads.peers = {7, 7, 7, 9, 8};
    std::optional<LocalStream> held = heads.open("hold a\n");
    ASSERT_TRUE(held);
    ASSERT_TRUE(heads.is_served("hold a\n"));
    std::vector<LocalStream> waiting;
    for (const char* head : {"served b\n", "served c\n"}) {
        std::optional<LocalStream> client = heads.open(head);
        ASSERT_TRUE(client);
        ASSERT_TRUE(heads.was_seen(head));
        waiting.push_back(std::move(*client));
    }
    std::optional<LocalStream> other = heads.open("served d\n");
    ASSERT_TRUE(other);
    EXPECT_EQ(RecordingHeads::read_all(waiting[1]), "refused\n");
    ASSERT_TRUE(heads.was_seen("served d\n"));
    // Peers 7 and 9 have one waiting each: peer 8's is refused as it comes.
    std::optional<LocalStream> third = heads.open("served e\n");
    ASSERT_TRUE(third);
    EXPECT_EQ(RecordingHeads::read_all(*third), "refused\n");
    heads.let_held_go();
    EXPECT_EQ(RecordingHeads::read_all(*held), "served: hold a\n");
    EXPECT_EQ(RecordingHeads::read_all(waiting[0]), "served: served b\n");
    EXPECT_EQ(RecordingHeads::read_all(*other), "served: served d\n");
}

// A peer has at most serving_per_peer heads served at once: its next one waits in its place
// while another peer's is served, and goes on once the first is done. When a place is
// wanted, such a waiting head of another peer gives its place up. (A place goes back
// before its connection is closed: once a client has read to the end, its place is free.)
TEST(HeadServer, APeersNextHeadWaitsForItsTurn) {
    qv::os::HeadLimits limits;
    limits.open = 3;
    limits.serving_per_peer = 1;
    limits.place_wait = 20s;
    {
        RecordingHeads heads(limits);
        SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
        ASSERT_TRUE(heads.listener) << heads.listener.error().message;
        heads.peers = {1, 1, 2};
        std::optional<LocalStream> first = heads.open("hold 1\n");
        ASSERT_TRUE(first);
        ASSERT_TRUE(heads.is_served("hold 1\n"));
        std::optional<LocalStream> next = heads.open("served 2\n");
        ASSERT_TRUE(next);
        ASSERT_TRUE(heads.was_seen("served 2\n"));
        // Peer 2's, served at once in the place left.
        EXPECT_EQ(heads.ask("served 3\n"), "served: served 3\n");
        {
            std::lock_guard lock(heads.mutex);
            EXPECT_FALSE(heads.served_on.contains("served 2\n"));
        }
        heads.let_held_go();
        EXPECT_EQ(RecordingHeads::read_all(*first), "served: hold 1\n");
        EXPECT_EQ(RecordingHeads::read_all(*next), "served: served 2\n");
    }
    // Every place taken by peer 1, two of them waiting for its turn: peer 2's head takes
    // the place of the one that came last. Afterwards every place is free again: three
    // connections that send their heads late keep theirs past the wait for a place.
    limits.open = 3;
    limits.place_wait = 300ms;
    RecordingHeads heads(limits);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    heads.peers = {1, 1, 1, 2};
    std::optional<LocalStream> first = heads.open("hold 4\n");
    ASSERT_TRUE(first);
    ASSERT_TRUE(heads.is_served("hold 4\n"));
    std::optional<LocalStream> next = heads.open("served 5\n");
    ASSERT_TRUE(next);
    ASSERT_TRUE(heads.was_seen("served 5\n"));
    std::optional<LocalStream> last = heads.open("served 6\n");
    ASSERT_TRUE(last);
    ASSERT_TRUE(heads.was_seen("served 6\n"));
    EXPECT_EQ(heads.ask("served 7\n"), "served: served 7\n");
    EXPECT_EQ(RecordingHeads::read_all(*last), "refused\n");
    heads.let_held_go();
    EXPECT_EQ(RecordingHeads::read_all(*first), "served: hold 4\n");
    EXPECT_EQ(RecordingHeads::read_all(*next), "served: served 5\n");
    std::vector<LocalStream> late;
    for (int i = 0; i < 3; ++i) {
        std::optional<LocalStream> client = heads.open("quick late");
        ASSERT_TRUE(client);
        late.push_back(std::move(*client));
    }
    std::this_thread::sleep_for(500ms);
    for (LocalStream& client : late) {
        ASSERT_TRUE(client.write_all("\n"));
        EXPECT_EQ(RecordingHeads::read_all(client), "at once: quick late\n");
    }
}

// A stream handed back after its reply holds no place: what its peer sends is read and
// dropped until the linger has passed since the hand-back, or linger_bytes came, or a
// newer one needs its room; then it is closed.
TEST(HeadServer, AStreamHandedBackIsReadForAMomentWithoutAPlace) {
    struct Case {
        const char* name;
        std::size_t lingering;
        std::size_t linger_bytes;
        std::chrono::milliseconds linger;
        std::size_t burst;  // bytes sent at once after the reply
        bool second;        // another one is handed back after it
        std::chrono::milliseconds closed_after_at_least, closed_within;
    } cases[] = {
        {"the linger passes", 4, 1 << 20, 300ms, 0, false, 250ms, 1000ms},
        {"too many bytes", 4, 1000, 5000ms, 2000, false, 0ms, 1000ms},
        {"a newer one", 1, 1 << 20, 5000ms, 0, true, 0ms, 1000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::os::HeadLimits limits;
        limits.open = 1;
        limits.lingering = c.lingering;
        limits.linger_bytes = c.linger_bytes;
        limits.linger = c.linger;
        limits.place_wait = 100ms;
        RecordingHeads heads(limits);
        SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
        ASSERT_TRUE(heads.listener) << heads.listener.error().message;
        std::optional<LocalStream> client = heads.open("linger 1\n");
        ASSERT_TRUE(client);
        // The reply, then the end of the server's sending side.
        EXPECT_EQ(RecordingHeads::read_all(*client), "served: linger 1\n");
        Clock::time_point handed_back = Clock::now();
        // Its place is free at once.
        EXPECT_EQ(heads.ask("quick\n"), "at once: quick\n");
        if (c.burst > 0) { ASSERT_TRUE(client->write_all(std::string(c.burst, 'b'))); }
        std::optional<LocalStream> second;
        if (c.second) {
            second = heads.open("linger 2\n");
            ASSERT_TRUE(second);
            EXPECT_EQ(RecordingHeads::read_all(*second), "served: linger 2\n");
        }
        Clock::duration open_for = sending_until_closed(*client, handed_back);
        EXPECT_GE(open_for, c.closed_after_at_least);
        EXPECT_LT(open_for, c.closed_within);
        // The newer one is still read from.
        if (second) { EXPECT_TRUE(second->write_all("still there")); }
    }
}

// A stream that lingered and was closed at its deadline leaves its room to the next ones:
// two handed back after it both linger, up to `lingering`, the older one not closed for
// the newer.
TEST(HeadServer, AStreamClosedAfterItsLingerLeavesItsRoom) {
    qv::os::HeadLimits limits;
    limits.lingering = 2;
    limits.linger = 300ms;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    std::optional<LocalStream> gone = heads.open("linger 1\n");
    ASSERT_TRUE(gone);
    EXPECT_EQ(RecordingHeads::read_all(*gone), "served: linger 1\n");
    Clock::duration open_for = sending_until_closed(*gone, Clock::now());
    EXPECT_LT(open_for, 1s);
    std::optional<LocalStream> older = heads.open("linger 2\n");
    ASSERT_TRUE(older);
    EXPECT_EQ(RecordingHeads::read_all(*older), "served: linger 2\n");
    std::optional<LocalStream> newer = heads.open("linger 3\n");
    ASSERT_TRUE(newer);
    EXPECT_EQ(RecordingHeads::read_all(*newer), "served: linger 3\n");
    // A stream closed by the server meets the reset on the first write, the second fails.
    ASSERT_TRUE(older->write_all("a"));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(older->write_all("b"));
}

#ifndef _WIN32
// With no descriptor left, a failed accept makes the threads on the listener rest rather
// than try again at once: the connection waiting meanwhile costs next to no time of the
// processor, and is served once descriptors are free.
TEST(HeadServer, NoDescriptorsLeftTheListenerRests) {
    qv::os::HeadLimits limits;
    limits.stop_check = 30s;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    // Every descriptor of this process taken but one, then that one by the client, under
    // a limit of its own for the while.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit lowered = limit;
    lowered.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 512);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> taken;
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (int fd; null >= 0 && (fd = ::fcntl(null, F_DUPFD_CLOEXEC, 0)) >= 0;)
        taken.push_back(fd);
    const int full = errno;
    if (!taken.empty()) {
        ::close(taken.back());
        taken.pop_back();
    }
    auto client = LocalStream::connect(heads.dir / "heads.sock");
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(500ms);
    ::getrusage(RUSAGE_SELF, &after);
    for (int fd : taken)
        ::close(fd);
    ::close(null);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ASSERT_EQ(full, EMFILE);
    ASSERT_TRUE(client) << client.error().error.message;
    auto seconds = [](const rusage& r) {
        return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    EXPECT_LT(seconds(after) - seconds(before), 0.1);
    (void)client->set_read_timeout(5s);
    ASSERT_TRUE(client->write_all("quick\n"));
    EXPECT_EQ(RecordingHeads::read_all(*client), "at once: quick\n");
}
#endif

// Once the server has returned, no thread of it waits on the listener any more: a
// connection made then is there for whoever accepts next. Here the calling thread, the only
// one at first, serves a head while the stop comes, and a second thread waits on the
// listener, which only a connection wakes before its long stop_check.
TEST(HeadServer, NoThreadWaitsOnTheListenerOnceTheServerReturned) {
    qv::os::HeadLimits limits;
    limits.stop_check = 30s;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    std::optional<LocalStream> held = heads.open("hold\n");
    ASSERT_TRUE(held);
    ASSERT_TRUE(heads.is_served("hold\n"));
    heads.stop = true;
    heads.let_held_go();
    EXPECT_EQ(RecordingHeads::read_all(*held), "served: hold\n");
    // Not before the thread on the listener has gone: give a wrong return a moment to show.
    for (auto until = Clock::now() + 1s; !heads.returned && Clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    heads.finish();
    // What the calls to stop left behind.
    for (auto left = heads.listener->accept_within(0ns); left && *left; left = heads.listener->accept_within(0ns)) {
    }
    // Nobody takes and closes it: its read runs into its time-out rather than the end.
    std::optional<LocalStream> late = heads.open("quick\n");
    ASSERT_TRUE(late);
    (void)late->set_read_timeout(300ms);
    std::array<char, 16> buffer;
    auto n = late->read(buffer);
    EXPECT_FALSE(n) << "the server's threads took a connection after the return";
    auto taken = heads.listener->accept_within(0ns);
    ASSERT_TRUE(taken) << taken.error().message;
    EXPECT_TRUE(taken->has_value());
}

}  // namespace
