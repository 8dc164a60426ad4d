// The hand-off of output from a session's reader to its parser: order, batches, the
// limit that holds the reader back, the end, and a parser that has gone.

#include "../src/output_handoff.h"

#include "session_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qv::term::detail::OutputHandoff;
using qv::term::testing::eventually;

// Ends a hand-off's threads however a test leaves: closed for its parser, abandoned
// for its reader, then joined (a jthread declared before the guard joins after it).
struct Ending {
    OutputHandoff& handoff;
    bool abandon = false;
    ~Ending() {
        if (abandon) {
            handoff.abandon();
        } else {
            handoff.close();
        }
    }
};

OutputHandoff::Limits limits(std::size_t batch, std::size_t limit, std::chrono::microseconds nap) {
    OutputHandoff::Limits l;
    l.batch = batch;
    l.limit = limit;
    l.nap = nap;
    return l;
}

TEST(OutputHandoff, EverythingGatheredIsTakenAtOnceInOrderThenTheEnd) {
    OutputHandoff h(limits(4, 64, 1ms));
    std::string out = "stale";
    for (const char* piece : {"ab", "c", "", "de"})
        ASSERT_TRUE(h.put(piece));
    ASSERT_TRUE(h.take(out));
    EXPECT_EQ(out, "abcde");
    ASSERT_TRUE(h.put("f"));
    h.close();
    ASSERT_TRUE(h.take(out));
    EXPECT_EQ(out, "f");
    EXPECT_FALSE(h.take(out));
    EXPECT_EQ(out, "");
}

// A parser asleep is woken by any output; one napping while output flows only by a
// batch, not by every read.
TEST(OutputHandoff, AParserIsWokenForAnyOutputOnlyFromItsSleep) {
    OutputHandoff h(limits(8, 64, 30s));
    std::atomic<int> taken{0};
    std::string last;
    std::jthread parser([&] {
        std::string out;
        while (h.take(out)) {
            last = out;
            taken.fetch_add(1);
        }
    });
    Ending end{h};
    // The first take naps (the nap is long here) before it sleeps: a batch ends the nap.
    ASSERT_TRUE(h.put("12345678"));
    ASSERT_TRUE(eventually([&] { return taken.load() == 1; }, 5s));
    // Napping again (given the time to get there): small reads gather without waking it
    // until they make a batch.
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(h.put("ab"));
    ASSERT_TRUE(h.put("cd"));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(taken.load(), 1);
    ASSERT_TRUE(h.put("efgh"));
    ASSERT_TRUE(eventually([&] { return taken.load() == 2; }, 5s));
    EXPECT_EQ(last, "abcdefgh");

    // With a short nap the parser goes to sleep, and a single byte then wakes it.
    OutputHandoff quick(limits(1024, 4096, 1ms));
    std::atomic<int> quick_taken{0};
    std::jthread sleeper([&] {
        std::string out;
        while (quick.take(out))
            quick_taken.fetch_add(1);
    });
    Ending quick_end{quick};
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(quick.put("x"));
    EXPECT_TRUE(eventually([&] { return quick_taken.load() == 1; }, 5s));
}

// At the limit the reader waits until the parser takes; a parser that goes lets a
// waiting reader go and refuses what follows.
TEST(OutputHandoff, TheReaderWaitsAtTheLimitAndLearnsWhenTheParserHasGone) {
    OutputHandoff h(limits(4, 8, 1ms));
    ASSERT_TRUE(h.put("12345678"));
    std::atomic<bool> put_done{false};
    std::jthread reader([&] {
        EXPECT_TRUE(h.put("9"));
        put_done.store(true);
    });
    Ending end{h, true};
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(put_done.load());
    std::string out;
    ASSERT_TRUE(h.take(out));
    EXPECT_EQ(out, "12345678");
    ASSERT_TRUE(eventually([&] { return put_done.load(); }, 5s));

    ASSERT_TRUE(h.put("abcdefg"));
    std::atomic<bool> refused{false};
    std::thread blocked([&] { refused.store(!h.put("hij")); });
    std::this_thread::sleep_for(50ms);
    h.abandon();
    blocked.join();  // abandon lets it go
    EXPECT_TRUE(refused.load());
    EXPECT_FALSE(h.put("k"));
}

// A parser that fell behind took a large batch; once parsed, neither that buffer nor the
// one the reader filled meanwhile stays that large, while small buffers are reused.
TEST(OutputHandoff, BuffersThatGrewPastKeepAreGivenBackOnceParsed) {
    OutputHandoff::Limits l = limits(4, 1 << 20, 1ms);
    l.keep = 4096;
    OutputHandoff h(l);
    std::string out;
    const std::string large(100000, 'x');
    ASSERT_TRUE(h.put(large));
    ASSERT_TRUE(h.take(out));
    EXPECT_EQ(out, large);
    ASSERT_TRUE(h.put(large));  // gathered meanwhile: the reader's buffer grows too
    ASSERT_TRUE(h.take(out));
    EXPECT_EQ(out.size(), large.size());
    for (const char* piece : {"small", "smaller", "tiny"}) {
        ASSERT_TRUE(h.put(piece));
        ASSERT_TRUE(h.take(out));
        EXPECT_EQ(out, piece);
        EXPECT_LE(out.capacity(), l.keep) << piece;
    }
    // Below `keep` the two buffers keep trading places with the room they have: smaller
    // reads after larger ones find it, so nothing is allocated while output flows.
    const std::string medium(4000, 'm');
    const std::string less(1000, 'l');
    for (const std::string* piece : {&medium, &medium, &less, &less}) {
        ASSERT_TRUE(h.put(*piece));
        ASSERT_TRUE(h.take(out));
        EXPECT_EQ(out, *piece);
    }
    EXPECT_GE(out.capacity(), medium.size());
}

}  // namespace
