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

// Everything a take gave, in order.
std::string text(const OutputHandoff::Batch& batch) {
    std::string out;
    for (std::size_t i = 0; i < batch.pieces(); ++i)
        out += batch.piece(i);
    return out;
}

OutputHandoff::Limits limits(std::size_t batch, std::size_t limit, std::chrono::microseconds nap) {
    OutputHandoff::Limits l;
    l.batch = batch;
    l.limit = limit;
    l.nap = nap;
    return l;
}

TEST(OutputHandoff, EverythingGatheredIsTakenAtOnceInOrderThenTheEnd) {
    OutputHandoff h(limits(4, 64, 1ms));
    OutputHandoff::Batch out;
    for (const char* piece : {"ab", "c", "", "de"})
        ASSERT_TRUE(h.put(piece));
    ASSERT_TRUE(h.take(out));
    EXPECT_EQ(text(out), "abcde");
    ASSERT_TRUE(h.put("f"));
    h.close();
    ASSERT_TRUE(h.take(out));
    EXPECT_EQ(text(out), "f");
    EXPECT_FALSE(h.take(out));
    EXPECT_EQ(text(out), "");
}

// A parser asleep is woken by any output; one napping while output flows only by a
// batch, not by every read.
TEST(OutputHandoff, AParserIsWokenForAnyOutputOnlyFromItsSleep) {
    OutputHandoff h(limits(8, 64, 30s));
    std::atomic<int> taken{0};
    std::string last;
    std::jthread parser([&] {
        OutputHandoff::Batch out;
        while (h.take(out)) {
            last = text(out);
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
        OutputHandoff::Batch out;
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
    OutputHandoff::Batch out;
    ASSERT_TRUE(h.take(out));
    EXPECT_EQ(text(out), "12345678");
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

// A reader that gives up (its session has gone while the program still printed) ends
// the parser's wait, whether it naps or sleeps; what it had put is never parsed.
TEST(OutputHandoff, AReaderThatGivesUpEndsTheParsersWait) {
    // A nap longer than the test (output that is not a batch leaves it napping), or a
    // short one after which the parser sleeps.
    for (std::chrono::microseconds nap : {std::chrono::microseconds(30s), std::chrono::microseconds(1ms)}) {
        SCOPED_TRACE(nap.count());
        OutputHandoff h(limits(1024, 4096, nap));
        std::atomic<bool> ended{false};
        std::string parsed;
        std::jthread parser([&] {
            OutputHandoff::Batch out;
            while (h.take(out))
                parsed += text(out);
            ended.store(true);
        });
        Ending end{h};  // a parser that the abandon left waiting is let go before the join
        std::this_thread::sleep_for(50ms);
        if (nap > 1s) {
            ASSERT_TRUE(h.put("ab"));
        }
        h.abandon();
        EXPECT_TRUE(eventually([&] { return ended.load(); }, 5s));
        EXPECT_FALSE(h.put("cd"));
        EXPECT_EQ(h.blocks_held(), 0u);
        if (ended.load()) {
            EXPECT_EQ(parsed, "");
        }
    }
}

// Output larger than a block is split across blocks in order; the blocks go round
// between the two sides while output flows (however far the parser fell behind, none
// is let go), and those beyond `keep` are let go once the parser sleeps.
TEST(OutputHandoff, BlocksGoRoundWhileOutputFlowsAndTheSpareOnesGoInAPause) {
    OutputHandoff::Limits l = limits(4, 1 << 20, 1ms);
    l.block = 16;
    l.keep = 32;
    OutputHandoff h(l);
    OutputHandoff::Batch out;
    std::string large;
    for (int i = 0; i < 100; ++i)
        large += static_cast<char>('!' + i);
    ASSERT_TRUE(h.put(large.substr(0, 10)));
    ASSERT_TRUE(h.put(large.substr(10)));
    EXPECT_EQ(h.blocks_held(), 7u);
    ASSERT_TRUE(h.take(out));
    EXPECT_EQ(text(out), large);
    EXPECT_EQ(out.pieces(), 7u);
    for (std::size_t i = 0; i + 1 < out.pieces(); ++i)
        EXPECT_EQ(out.piece(i).size(), l.block) << i;

    // A take while output flows gives the seven blocks back for the next reads.
    ASSERT_TRUE(h.put(large));
    ASSERT_TRUE(h.take(out));
    EXPECT_EQ(text(out), large);
    ASSERT_TRUE(h.put("x"));
    EXPECT_EQ(h.blocks_held(), 7u);  // one filling, six spare: nothing new, nothing let go
    ASSERT_TRUE(h.take(out));
    EXPECT_EQ(text(out), "x");

    // The next take finds nothing and sleeps: all but `keep` bytes of blocks go.
    std::atomic<bool> taken{false};
    std::jthread parser([&] {
        OutputHandoff::Batch again;
        taken.store(h.take(again) && text(again) == "y");
    });
    Ending end{h};
    ASSERT_TRUE(eventually([&] { return h.blocks_held() == 2; }, 5s)) << h.blocks_held();
    ASSERT_TRUE(h.put("y"));
    EXPECT_TRUE(eventually([&] { return taken.load(); }, 5s));
}

}  // namespace
