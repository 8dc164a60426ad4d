#pragma once
// A small head server on a local socket for the tests of head_server.h, which records what
// its service saw and did.

#include "qv-os/head_server.h"

#include "qv-os/socket.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv::os::testing {

// A small head service on a local socket that records the heads seen (whole or not), the
// thread on which each head was read whole, answered at once ("quick ..." heads) and served
// (the rest), and when the serving of each ended and its reply was written or dropped. A
// served head that starts with "slow" waits until a quick one has been answered, one that
// starts with "hold" until it is let go; either at most 5 s. One that starts with "linger"
// ends its sending side after the reply and hands the stream back. One with "big N" is
// answered with N bytes. The peers of the connections are the test's `peers`, taken in the order
// asked (none once they run out); a refused connection reads "refused", one whose reply is
// not held "too large N" or "too many unread N".
struct RecordingHeads {
    using Clock = std::chrono::steady_clock;
    qv::testing::TempDir dir;
    qv::base::Result<LocalListener> listener = LocalListener::bind(dir / "heads.sock");
    std::mutex mutex;
    std::condition_variable answered;
    std::map<std::string, std::thread::id> read_on, answered_on, served_on;
    std::map<std::string, Clock::time_point> serve_ended, finished;
    std::vector<std::string> answered_in_order;
    std::vector<std::string> seen;
    bool slow_let_go = false;  // a slow head saw a quick one answered before its 5 s passed
    bool held_let_go = false;  // a held head was let go before its 5 s passed
    bool let_go = false;
    std::deque<std::uint32_t> peers;
    // The next question for a peer waits until peer_held is cleared, 5 s at most.
    bool hold_next_peer = false;
    bool peer_held = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> returned{false};
    // Called on the reading thread with every head before it is tested, under the server's
    // lock: what the test does here, no other thread of the server sees until it returns.
    std::function<void(std::string_view head)> on_head;
    std::thread reading;

    explicit RecordingHeads(HeadLimits limits) {
        if (!listener) return;
        HeadService<LocalStream> service;
        service.whole = [this](std::string_view head, std::size_t) {
            std::function<void(std::string_view)> hook;
            {
                std::lock_guard lock(mutex);
                hook = on_head;
            }
            if (hook) hook(head);
            bool whole = head.find('\n') != std::string_view::npos;
            {
                std::lock_guard lock(mutex);
                seen.emplace_back(head);
                if (whole) read_on[std::string(head)] = std::this_thread::get_id();
            }
            answered.notify_all();
            return whole;
        };
        service.at_once = [this](std::string_view head, HeadEnd end) -> std::optional<std::string> {
            if (end != HeadEnd::whole || !head.starts_with("quick")) return std::nullopt;
            {
                std::lock_guard lock(mutex);
                answered_on[std::string(head)] = std::this_thread::get_id();
                answered_in_order.emplace_back(head);
            }
            answered.notify_all();
            return "at once: " + std::string(head);
        };
        service.serve = [this](LocalStream stream, std::string head, HeadEnd,
                               const qv::base::Error&) -> HeadReply<LocalStream> {
            {
                std::unique_lock lock(mutex);
                served_on[head] = std::this_thread::get_id();
                answered.notify_all();
                if (head.starts_with("slow")) {
                    std::size_t before = answered_on.size();
                    slow_let_go = answered.wait_for(lock, std::chrono::seconds(5), [&] { return answered_on.size() > before; });
                }
                if (head.starts_with("hold")) held_let_go = answered.wait_for(lock, std::chrono::seconds(5), [&] { return let_go; });
            }
            HeadReply<LocalStream> reply;
            reply.stream = std::move(stream);
            reply.bytes = "served: " + head;
            if (std::size_t big = head.find("big "); big != std::string::npos)
                reply.bytes.assign(std::stoul(head.substr(big + 4)), 'r');
            reply.hand_back = head.starts_with("linger");
            reply.finished = [this, head] {
                {
                    std::lock_guard lock(mutex);
                    finished[head] = Clock::now();
                }
                answered.notify_all();
            };
            std::lock_guard lock(mutex);
            serve_ended[head] = Clock::now();
            return reply;
        };
        service.peer = [this](const LocalStream&) -> std::optional<std::uint32_t> {
            std::optional<std::uint32_t> peer;
            {
                std::unique_lock lock(mutex);
                if (hold_next_peer) {
                    hold_next_peer = false;
                    peer_held = true;
                    answered.notify_all();
                    answered.wait_for(lock, std::chrono::seconds(5), [&] { return !peer_held; });
                }
                if (peers.empty()) return std::nullopt;
                peer = peers.front();
                peers.pop_front();
            }
            answered.notify_all();
            return peer;
        };
        service.refusal = "refused\n";
        service.unheld = [](ReplyUnheld reason, std::size_t bytes) {
            return std::string(reason == ReplyUnheld::too_large ? "too large " : "too many unread ") +
                   std::to_string(bytes) + "\n";
        };
        service.worker_name = "qv-test-heads";
        reading = std::thread([this, limits, service = std::move(service)]() mutable {
            serve_heads(*listener, limits, std::move(service), &stop);
            returned = true;
        });
    }
    ~RecordingHeads() { finish(); }

    // Stops the server; connections wake the threads waiting on the listener sooner than
    // their stop_check (the reading thread sees the stop at its own). Fewer than the
    // listener's backlog: once stopped, nobody accepts them, and one more would wait.
    void finish() {
        stop = true;
        if (!reading.joinable()) return;
        for (int woken = 0; !returned; ++woken) {
            if (woken < 100) (void)LocalStream::connect(dir / "heads.sock");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        reading.join();
    }

    // Waits until `done` holds, under the mutex, at most 5 s.
    template <class Done>
    bool wait_until(Done done) {
        return wait_until_within(std::chrono::seconds(5), done);
    }
    template <class Done>
    bool wait_until_within(std::chrono::nanoseconds wait, Done done) {
        std::unique_lock lock(mutex);
        return answered.wait_for(lock, wait, done);
    }
    bool was_seen(std::string_view head) {
        return wait_until([&] { return std::ranges::find(seen, head) != seen.end(); });
    }
    bool is_served(const std::string& head) {
        return wait_until([&] { return served_on.contains(head); });
    }
    bool is_finished(const std::string& head) {
        return wait_until([&] { return finished.contains(head); });
    }
    // Waits until only `left` of the test's peers are still to be asked.
    bool peers_asked(std::size_t left) {
        return wait_until([&] { return peers.size() == left; });
    }
    void let_held_go() {
        {
            std::lock_guard lock(mutex);
            let_go = true;
        }
        answered.notify_all();
    }

    // A connection that has sent `first`; its reads wait 5 s at most.
    std::optional<LocalStream> open(std::string_view first = {}) {
        auto client = LocalStream::connect(dir / "heads.sock");
        EXPECT_TRUE(client);
        if (!client) return std::nullopt;
        (void)client->set_read_timeout(std::chrono::seconds(5));
        if (!first.empty()) (void)client->write_all(first);
        return std::move(*client);
    }

    // What comes until the end of the stream; a read that fails (the time-out) is told.
    static std::string read_all(LocalStream& client) {
        std::string reply;
        std::array<char, 256> buffer;
        for (;;) {
            auto n = client.read(buffer);
            if (!n) return reply + "(no end: " + n.error().message + ")";
            if (*n == 0) return reply;
            reply.append(buffer.data(), *n);
        }
    }

    std::string ask(std::string_view line) {
        std::optional<LocalStream> client = open(line);
        if (!client) return std::string();
        return read_all(*client);
    }

    // How many bytes come until the end of the stream or a failed read, reading up to
    // `chunk` at a time with `pause` after each read.
    static std::size_t count_read(LocalStream& client, std::size_t chunk = 65536,
                                  std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
        std::vector<char> buffer(chunk);
        std::size_t total = 0;
        for (;;) {
            auto n = client.read(buffer);
            if (!n || *n == 0) return total;
            total += *n;
            if (pause.count() > 0) std::this_thread::sleep_for(pause);
        }
    }
};

}  // namespace qv::os::testing
