#pragma once
// What the threads of a head server keep of each connection, and the bell by which they
// call one another.

#include "qv-os/head_server.h"

#include "socket_detail.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qv::os::detail {

using HeadClock = std::chrono::steady_clock;

// A connection whose head is in, on its way to the thread that serves it. Its place goes
// back when its reply is written or dropped.
template <class Stream>
struct Job {
    Stream stream;
    std::string head;
    HeadEnd end;
    base::Error error;
    std::optional<std::uint32_t> peer;  // counted against the peer's turns
    HeadClock::time_point held_since;  // while it waits for its peer's turn
};

template <class Stream>
struct Connection {
    explicit Connection(Stream s) : stream(std::move(s)), accepted(HeadClock::now()) {}
    Stream stream;
    std::string head;
    HeadClock::time_point accepted;
    bool placed = false;   // holds a place
    bool waiting = false;  // accepted without one, waiting for it
    std::optional<std::uint32_t> peer;  // as the server's peer query told it
    std::optional<HeadEnd> end;  // set once reading stopped
    base::Error error;
    bool gone = false;  // closed or handed over; removed at the end of the round
    // Handed back after its reply: what comes is dropped (`accepted` is the hand-back).
    bool lingering = false;
    std::size_t dropped = 0;
    // Its reply is being written (`accepted` is the end of its serving); it holds its
    // place and its peer's turn.
    bool writing = false;
    std::string reply;
    std::size_t written = 0;
    HeadClock::time_point progressed;  // when bytes of it were last taken
    HeadClock::time_point due;         // the reply's deadline
    bool hand_back = false;
    std::function<void()> finished;
};

// A socket pair rung by writing a byte to one end and heard by waiting on the other. Without
// one (no descriptors left when the server started), the threads that would wait for it look
// again every stop_check instead.
struct Bell {
    Bell() {
        if (base::Result<std::array<std::intptr_t, 2>> pair = socket_pair()) {
            ear.emplace((*pair)[0]);
            clapper.emplace((*pair)[1]);
        }
    }
    explicit operator bool() const { return ear.has_value(); }
    std::intptr_t ear_socket() const { return ear ? ear->get() : -1; }
    void ring() const {
        if (clapper) write_byte_now(clapper->get());
    }
    // Takes in what was rung so far.
    void quiet() const {
        if (!ear) return;
        std::array<char, 64> bytes;
        for (;;) {
            base::Result<std::optional<std::size_t>> n = read_now(ear->get(), bytes);
            if (!n || !*n || **n == 0) return;
        }
    }
    std::optional<OwnedSocket> ear;
    std::optional<OwnedSocket> clapper;
};

}  // namespace qv::os::detail
