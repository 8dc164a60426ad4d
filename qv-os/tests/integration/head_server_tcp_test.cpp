// A head server's long reply on a loopback TCP connection whose peer reads nothing for a
// while: the reply is handed to the socket as its peer reads, not all at once (Windows
// takes a send without waiting whole, however long, while its buffer holds less than its
// size), so that meanwhile the reply is held and counts against the bound on the replies
// held, and its peer then reads all of it.

#include "qv-os/head_server.h"

#include "qv-os/socket.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using qv::os::HeadReply;
using qv::os::HeadService;
using qv::os::TcpStream;

namespace {

// A head server on a loopback port whose heads "big N NAME" are answered with N bytes,
// all of one peer; it records when each reply was written whole or dropped.
struct LoopbackHeads {
    qv::base::Result<qv::os::TcpListener> listener = qv::os::TcpListener::bind_loopback(0);
    std::uint16_t port = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, bool> finished;  // by head: whether its serving had ended first
    std::map<std::string, bool> served;
    std::atomic<bool> stop{false};
    std::thread reading;

    explicit LoopbackHeads(const qv::os::HeadLimits& limits) {
        if (!listener) return;
        port = listener->port().value_or(0);
        HeadService<TcpStream> service;
        service.whole = [](std::string_view head, std::size_t) { return head.find('\n') != std::string_view::npos; };
        service.serve = [this](TcpStream stream, std::string head, qv::os::HeadEnd,
                               const qv::base::Error&) -> HeadReply<TcpStream> {
            HeadReply<TcpStream> reply;
            reply.stream = std::move(stream);
            reply.bytes.assign(std::stoul(head.substr(4)), 'r');
            reply.finished = [this, head] {
                {
                    std::lock_guard lock(mutex);
                    finished[head] = true;
                }
                changed.notify_all();
            };
            {
                std::lock_guard lock(mutex);
                served[head] = true;
            }
            changed.notify_all();
            return reply;
        };
        service.peer = [](const TcpStream&) -> std::optional<std::uint32_t> { return 7; };
        service.unheld = [](qv::os::ReplyUnheld reason, std::size_t bytes) {
            return std::string(reason == qv::os::ReplyUnheld::too_large ? "too large " : "too many unread ") +
                   std::to_string(bytes) + "\n";
        };
        service.worker_name = "qv-test-tcp-heads";
        reading = std::thread([this, limits, service = std::move(service)]() mutable {
            qv::os::serve_heads(*listener, limits, std::move(service), &stop);
        });
    }
    ~LoopbackHeads() {
        stop = true;
        if (reading.joinable()) reading.join();
    }

    std::optional<TcpStream> open(const std::string& head) {
        auto client = TcpStream::connect_loopback(port, 5s);
        EXPECT_TRUE(client) << (client ? "" : client.error().message);
        if (!client) return std::nullopt;
        (void)client->set_read_timeout(5s);
        EXPECT_TRUE(client->write_all(head));
        return std::move(*client);
    }
    bool wait_served(const std::string& head) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return served.contains(head); });
    }
    bool is_finished(const std::string& head, std::chrono::nanoseconds within) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, within, [&] { return finished.contains(head); });
    }
};

// Reads until the end of the stream: how many bytes, and the first 64 of them.
std::pair<std::size_t, std::string> drain_reply(TcpStream& client) {
    std::vector<char> buffer(1 << 16);
    std::size_t total = 0;
    std::string start;
    for (;;) {
        auto n = client.read(buffer);
        if (!n || *n == 0) return {total, start};
        if (start.size() < 64) start.append(buffer.data(), std::min<std::size_t>(*n, 64 - start.size()));
        total += *n;
    }
}

// A 32 MiB reply, more than the sockets of a loopback connection buffer, to a peer that
// reads nothing for a second: it is not written whole meanwhile, and what is still held
// of it counts, so that the peer's next 32 MiB reply passes the 48 MiB bound and is not
// held. The first reply then reaches its peer whole.
TEST(HeadServerOnTcp, ALongReplyIsHeldUntilItsPeerReadsItAndCountsAgainstTheBound) {
    constexpr std::size_t size = 32u << 20;
    qv::os::HeadLimits limits;
    limits.open = 4;
    limits.reply_bytes = 48u << 20;
    limits.reply_stall = 30s;  // nothing is dropped for stalling within the test
    limits.reply_deadline = 30s;
    LoopbackHeads heads(limits);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    const std::string first = "big " + std::to_string(size) + " first\n";
    std::optional<TcpStream> reader = heads.open(first);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(heads.wait_served(first));
    EXPECT_FALSE(heads.is_finished(first, 1s)) << "the whole reply left the server while its peer read nothing";

    std::optional<TcpStream> next = heads.open("big " + std::to_string(size) + " next\n");
    ASSERT_TRUE(next);
    auto [next_got, next_start] = drain_reply(*next);
    EXPECT_EQ(next_start, "too many unread " + std::to_string(size) + "\n");

    auto [got, start] = drain_reply(*reader);
    EXPECT_EQ(got, size);
    EXPECT_EQ(start, std::string(64, 'r'));
    EXPECT_TRUE(heads.is_finished(first, 5s));
}

}  // namespace
