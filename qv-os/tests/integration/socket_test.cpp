// Local sockets and loopback TCP between threads and child processes: round trips, peer ids,
// cloned listeners, nobody listening told at once, path lengths, stale socket files, time-outs,
// and handles that are never inheritable; a head server's heads answered or served by the
// thread that read them while another reads on, heads in parts, its refusals when full, and
// its stop. Where the system refuses AF_UNIX (Wine 8) the local socket tests are skipped.

#include "qv-os/socket.h"

#include "child_program.h"
#include "qv-base/format.h"
#include "qv-os/error.h"
#include "qv-os/head_server.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::os::LocalListener;
using qv::os::LocalStream;
using qv::os::testing::inheritable_handles;
using qv::os::testing::this_process_id;
using qv::testing::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

// Wine 8 has no AF_UNIX sockets: socket() fails with WSAEAFNOSUPPORT.
bool refused_family(const qv::base::Error& error) {
    return error.message.ends_with("(os error 10047)");
}

#define SKIP_IF_NO_LOCAL_SOCKETS(result)                                                \
    if (!(result) && refused_family((result).error())) {                                \
        GTEST_SKIP() << "this system refuses AF_UNIX sockets (WSAEAFNOSUPPORT 10047): " \
                     << (result).error().message;                                       \
    }

// Reads up to and including the first line feed, or to the end of the stream.
std::string read_line(qv::os::Stream& stream) {
    std::string line;
    char c = 0;
    while (line.empty() || line.back() != '\n') {
        auto n = stream.read(std::span<char>(&c, 1));
        if (!n || *n == 0) break;
        line += c;
    }
    return line;
}

std::string read_to_end(qv::os::Stream& stream) {
    std::string all;
    char buffer[4096];
    for (;;) {
        auto n = stream.read(buffer);
        if (!n || *n == 0) return all;
        all.append(buffer, *n);
    }
}

// A path of exactly size bytes inside dir, made of nested folders that exist.
fs::path path_of_length(const fs::path& dir, std::size_t size) {
    fs::path path = dir;
    while (qv::os::path_text(path).size() + 1 + 40 < size) {
        path /= std::string(30, 'd');
        fs::create_directory(path);
    }
    std::size_t left = size - qv::os::path_text(path).size() - 1;
    return path / std::string(left, 's');
}

// A listener with one accepted connection and the client's end of it.
struct Connected {
    LocalListener listener;
    LocalStream client;
    LocalStream server;
};

qv::base::Result<Connected> connect_pair(const fs::path& path) {
    auto listener = LocalListener::bind(path);
    if (!listener) return qv::base::fail(listener.error());
    auto client = LocalStream::connect(path);
    if (!client) return qv::base::fail(client.error().error);
    auto server = listener->accept();
    if (!server) return qv::base::fail(server.error());
    return Connected{std::move(*listener), std::move(*client), std::move(*server)};
}

TEST(LocalSocket, RoundTripWithPeerIds) {
    TempDir dir;
    auto listener = LocalListener::bind(dir / "t.sock");
    SKIP_IF_NO_LOCAL_SOCKETS(listener);
    ASSERT_TRUE(listener) << listener.error().message;
    EXPECT_EQ(listener->path(), dir / "t.sock");

    std::thread server([&] {
        auto connection = listener->accept();
        ASSERT_TRUE(connection) << connection.error().message;
        EXPECT_EQ(read_line(*connection), "ping\n");
        // A second handle writes while the first could go on reading.
        auto writer = connection->try_clone();
        ASSERT_TRUE(writer) << writer.error().message;
        ASSERT_TRUE(writer->write_all("pong\nand more"));
        EXPECT_EQ(connection->peer_pid().value_or(0), this_process_id());
    });
    auto client = LocalStream::connect(dir / "t.sock");
    ASSERT_TRUE(client) << client.error().error.message;
    ASSERT_TRUE(client->set_read_timeout(5s));
    ASSERT_TRUE(client->set_write_timeout(5s));
    ASSERT_TRUE(client->write_all("ping\n"));
    EXPECT_EQ(read_line(*client), "pong\n");
    server.join();
    EXPECT_EQ(read_to_end(*client), "and more");
    EXPECT_EQ(client->peer_pid().value_or(0), this_process_id());
}

void expect_nobody_listens_later(const fs::path& path) {
    auto stream = LocalStream::connect(path);
    ASSERT_FALSE(stream);
    EXPECT_TRUE(stream.error().nobody_listens) << stream.error().error.message;
}

TEST(LocalSocket, ClonedListenerAcceptsAfterTheFirstHandleIsClosed) {
    TempDir dir;
    auto listener = LocalListener::bind(dir / "t.sock");
    SKIP_IF_NO_LOCAL_SOCKETS(listener);
    ASSERT_TRUE(listener) << listener.error().message;
    auto clone = listener->try_clone();
    ASSERT_TRUE(clone) << clone.error().message;
    EXPECT_EQ(clone->path(), dir / "t.sock");
    { LocalListener closed = std::move(*listener); }

    auto client = LocalStream::connect(dir / "t.sock");
    ASSERT_TRUE(client) << client.error().error.message;
    auto accepted = clone->accept_within(5s);
    ASSERT_TRUE(accepted) << accepted.error().message;
    ASSERT_TRUE(accepted->has_value());
    ASSERT_TRUE((*accepted)->write_all("hi\n"));
    ASSERT_TRUE(client->set_read_timeout(5s));
    EXPECT_EQ(read_line(*client), "hi\n");

    // With the last handle gone nobody listens any more.
    { LocalListener closed = std::move(*clone); }
    expect_nobody_listens_later(dir / "t.sock");
}

void expect_nobody_listens(const fs::path& path, const char* what) {
    auto started = Clock::now();
    auto stream = LocalStream::connect(path);
    ASSERT_FALSE(stream) << what;
    EXPECT_TRUE(stream.error().nobody_listens) << what << ": " << stream.error().error.message;
    EXPECT_FALSE(stream.error().error.message.empty()) << what;
    EXPECT_LT(Clock::now() - started, 2s) << what;
}

TEST(LocalSocket, NobodyListeningIsToldAtOnce) {
    TempDir dir;
    expect_nobody_listens(dir / "missing.sock", "no file");
    expect_nobody_listens(dir / "missing" / "x.sock", "no folder");
    expect_nobody_listens(dir / std::string(120, 'n'), "path too long, nothing there");
    // A socket file whose listener has gone stays behind, as after a crash.
    {
        auto gone = LocalListener::bind(dir / "stale.sock");
        SKIP_IF_NO_LOCAL_SOCKETS(gone);
        ASSERT_TRUE(gone) << gone.error().message;
    }
    expect_nobody_listens(dir / "stale.sock", "listener gone");
}

TEST(LocalSocket, AFileThatCannotBeReachedIsAnotherFailure) {
    TempDir dir;
    fs::path path = path_of_length(dir.path(), 110);
    qv::testing::write_file(path, "");
    auto stream = LocalStream::connect(path);
    ASSERT_FALSE(stream);
    EXPECT_FALSE(stream.error().nobody_listens) << stream.error().error.message;
    EXPECT_NE(stream.error().error.message.find("is too long: 110 bytes, at most 107 fit"), std::string::npos)
        << stream.error().error.message;
}

TEST(LocalSocket, PathsOf108BytesOrMoreAreRefused) {
    TempDir dir;
    for (std::size_t size : {108u, 200u}) {
        fs::path path = path_of_length(dir.path(), size);
        ASSERT_EQ(qv::os::path_text(path).size(), size);
        auto listener = LocalListener::bind(path);
        ASSERT_FALSE(listener) << size;
        EXPECT_EQ(listener.error().message,
                  qv::base::format("the socket path {} is too long: {} bytes, at most 107 fit",
                                   qv::os::path_text(path), size));
    }
    fs::path longest = path_of_length(dir.path(), 107);
    auto listener = LocalListener::bind(longest);
    SKIP_IF_NO_LOCAL_SOCKETS(listener);
    EXPECT_TRUE(listener) << listener.error().message;
    EXPECT_TRUE(LocalStream::connect(longest));
}

TEST(LocalSocket, StaleSocketFileIsRemovedAndBoundAgain) {
    TempDir dir;
    fs::path path = dir / "tolvane.sock";
    {
        auto first = LocalListener::bind(path);
        SKIP_IF_NO_LOCAL_SOCKETS(first);
        ASSERT_TRUE(first) << first.error().message;
    }
    if (!fs::exists(fs::symlink_status(path))) qv::testing::write_file(path, "left by a crash");
    auto second = LocalListener::bind(path);
    ASSERT_TRUE(second) << second.error().message;
    std::thread client([&] { EXPECT_TRUE(LocalStream::connect(path)); });
    EXPECT_TRUE(second->accept_within(5s).value_or(std::nullopt).has_value());
    client.join();
}

TEST(LocalSocket, ReadTimesOutAndZeroIsRefused) {
    TempDir dir;
    auto pair = connect_pair(dir / "t.sock");  // the server end never answers
    SKIP_IF_NO_LOCAL_SOCKETS(pair);
    ASSERT_TRUE(pair) << pair.error().message;
    LocalStream* client = &pair->client;

    auto zero = client->set_read_timeout(0s);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().message, "cannot set a 0 duration timeout");
    EXPECT_EQ(client->set_write_timeout(0s).error().message, "cannot set a 0 duration timeout");

    ASSERT_TRUE(client->set_read_timeout(50ms));
    char buffer[16];
    auto started = Clock::now();
    auto n = client->read(buffer);
    auto took = Clock::now() - started;
    ASSERT_FALSE(n);
    EXPECT_NE(n.error().message.find("(os error "), std::string::npos) << n.error().message;
    EXPECT_GE(took, 40ms);
    EXPECT_LT(took, 3s);
}

TEST(LocalSocket, AcceptWithinGivesNoneWhenNobodyComes) {
    TempDir dir;
    auto listener = LocalListener::bind(dir / "t.sock");
    SKIP_IF_NO_LOCAL_SOCKETS(listener);
    ASSERT_TRUE(listener);
    auto started = Clock::now();
    auto none = listener->accept_within(30ms);
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_FALSE(none->has_value());
    EXPECT_GE(Clock::now() - started, 25ms);
}

TEST(LocalSocket, PeerPidIsTheChildsAndTheChildSeesOurs) {
    TempDir dir;
    auto listener = LocalListener::bind(dir / "t.sock");
    SKIP_IF_NO_LOCAL_SOCKETS(listener);
    ASSERT_TRUE(listener);
    auto child = qv::os::testing::start_quiet({"connect-local", qv::os::path_text(dir / "t.sock")});
    auto connection = listener->accept_within(20s);
    ASSERT_TRUE(connection && connection->has_value());
    LocalStream& stream = **connection;
    ASSERT_TRUE(stream.set_read_timeout(20s));
    EXPECT_EQ(stream.peer_pid().value_or(0), child.pid());
    EXPECT_EQ(read_line(stream), std::to_string(this_process_id()) + "\n");
    stream.close();
    EXPECT_EQ(qv::os::testing::exit_code(child), 0);
}

// So that no child, however it is started, keeps a connection open or a port bound.
TEST(LocalSocket, NoHandleIsInheritable) {
    TempDir dir;
    auto before = inheritable_handles();
    auto pair = connect_pair(dir / "t.sock");
    SKIP_IF_NO_LOCAL_SOCKETS(pair);
    ASSERT_TRUE(pair) << pair.error().message;
    auto clone = pair->server.try_clone();
    ASSERT_TRUE(clone) << clone.error().message;
    EXPECT_EQ(inheritable_handles(), before);
}

TEST(LoopbackTcp, RoundTripOnAPortTheSystemPicks) {
    auto listener = qv::os::TcpListener::bind_loopback(0);
    ASSERT_TRUE(listener) << listener.error().message;
    auto port = listener->port();
    ASSERT_TRUE(port) << port.error().message;
    ASSERT_NE(*port, 0);

    std::thread server([&] {
        auto connection = listener->accept_within(10s);
        ASSERT_TRUE(connection && connection->has_value());
        qv::os::TcpStream& stream = **connection;
        ASSERT_TRUE(stream.set_read_timeout(5s));
        EXPECT_EQ(read_line(stream), "GET /status\n");
        EXPECT_TRUE(stream.write_all("200 ok\n"));
    });
    auto client = qv::os::TcpStream::connect_loopback(*port, 5s);
    ASSERT_TRUE(client) << client.error().message;
    ASSERT_TRUE(client->set_read_timeout(5s));
    ASSERT_TRUE(client->write_all("GET /status\n"));
    EXPECT_EQ(read_to_end(*client), "200 ok\n");
    server.join();
}

TEST(LoopbackTcp, NoHandleIsInheritable) {
    auto before = inheritable_handles();
    auto listener = qv::os::TcpListener::bind_loopback(0);
    ASSERT_TRUE(listener) << listener.error().message;
    auto client = qv::os::TcpStream::connect_loopback(listener->port().value_or(0), 5s);
    ASSERT_TRUE(client) << client.error().message;
    auto server = listener->accept_within(5s);
    ASSERT_TRUE(server && server->has_value());
    auto clone = (*server)->try_clone();
    ASSERT_TRUE(clone) << clone.error().message;
    EXPECT_EQ(inheritable_handles(), before);
}

TEST(LoopbackTcp, TimeOutsAndRefusals) {
    auto listener = qv::os::TcpListener::bind_loopback(0);
    ASSERT_TRUE(listener);
    std::uint16_t port = listener->port().value_or(0);

    // The port is held: a second listener cannot have it.
    EXPECT_FALSE(qv::os::TcpListener::bind_loopback(port));

    auto client = qv::os::TcpStream::connect_loopback(port, 5s);
    ASSERT_TRUE(client);
    auto silent = listener->accept_within(5s);
    ASSERT_TRUE(silent && silent->has_value());
    ASSERT_TRUE(client->set_read_timeout(50ms));
    char buffer[4];
    auto started = Clock::now();
    EXPECT_FALSE(client->read(buffer));
    EXPECT_GE(Clock::now() - started, 40ms);

    EXPECT_EQ(qv::os::TcpStream::connect_loopback(port, 0s).error().message,
              "cannot set a 0 duration timeout");
    EXPECT_FALSE(listener->accept_within(20ms).value_or(std::nullopt).has_value());

    // Nobody on a port whose listener has gone.
    std::uint16_t closed_port = 0;
    {
        auto gone = qv::os::TcpListener::bind_loopback(0);
        ASSERT_TRUE(gone);
        closed_port = gone->port().value_or(0);
    }
    auto refused = qv::os::TcpStream::connect_loopback(closed_port, 5s);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("(os error "), std::string::npos) << refused.error().message;
}

// A small head service on a local socket that records the heads seen (whole or not), the
// thread on which each head was read whole, answered at once ("quick ..." heads) and served
// (the rest). A served head that starts with "slow" waits until a quick one has been
// answered, one that starts with "hold" until it is let go; either at most 5 s.
struct RecordingHeads {
    TempDir dir;
    qv::base::Result<LocalListener> listener = LocalListener::bind(dir / "heads.sock");
    std::mutex mutex;
    std::condition_variable answered;
    std::map<std::string, std::thread::id> read_on, answered_on, served_on;
    std::vector<std::string> seen;
    bool slow_let_go = false;  // a slow head saw a quick one answered before its 5 s passed
    bool held_let_go = false;  // a held head was let go before its 5 s passed
    bool let_go = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> returned{false};
    std::thread reading;

    explicit RecordingHeads(qv::os::HeadLimits limits) {
        if (!listener) return;
        qv::os::HeadService<LocalStream> service;
        service.whole = [this](std::string_view head, std::size_t) {
            bool whole = head.find('\n') != std::string_view::npos;
            {
                std::lock_guard lock(mutex);
                seen.emplace_back(head);
                if (whole) read_on[std::string(head)] = std::this_thread::get_id();
            }
            answered.notify_all();
            return whole;
        };
        service.at_once = [this](std::string_view head, qv::os::HeadEnd end) -> std::optional<std::string> {
            if (end != qv::os::HeadEnd::whole || !head.starts_with("quick")) return std::nullopt;
            {
                std::lock_guard lock(mutex);
                answered_on[std::string(head)] = std::this_thread::get_id();
            }
            answered.notify_all();
            return "at once: " + std::string(head);
        };
        service.serve = [this](LocalStream stream, std::string head, qv::os::HeadEnd, const qv::base::Error&) {
            {
                std::unique_lock lock(mutex);
                served_on[head] = std::this_thread::get_id();
                answered.notify_all();
                if (head.starts_with("slow")) {
                    std::size_t before = answered_on.size();
                    slow_let_go = answered.wait_for(lock, 5s, [&] { return answered_on.size() > before; });
                }
                if (head.starts_with("hold")) held_let_go = answered.wait_for(lock, 5s, [&] { return let_go; });
            }
            (void)stream.write_all("served: " + head);
        };
        service.worker_name = "qv-test-heads";
        reading = std::thread([this, limits, service = std::move(service)]() mutable {
            qv::os::serve_heads(*listener, limits, std::move(service), &stop);
            returned = true;
        });
    }
    ~RecordingHeads() { finish(); }

    // Stops the server; connections wake the threads waiting on the listener sooner than
    // their stop_check.
    void finish() {
        stop = true;
        if (!reading.joinable()) return;
        while (!returned) {
            (void)LocalStream::connect(dir / "heads.sock");
            std::this_thread::sleep_for(1ms);
        }
        reading.join();
    }

    // Waits until `done` holds, under the mutex, at most 5 s.
    template <class Done>
    bool wait_until(Done done) {
        std::unique_lock lock(mutex);
        return answered.wait_for(lock, 5s, done);
    }
    bool was_seen(std::string_view head) {
        return wait_until([&] { return std::ranges::find(seen, head) != seen.end(); });
    }
    bool is_served(const std::string& head) {
        return wait_until([&] { return served_on.contains(head); });
    }
    void let_held_go() {
        {
            std::lock_guard lock(mutex);
            let_go = true;
        }
        answered.notify_all();
    }

    // A connection that has sent `first`.
    std::optional<LocalStream> open(std::string_view first = {}) {
        auto client = LocalStream::connect(dir / "heads.sock");
        EXPECT_TRUE(client);
        if (!client) return std::nullopt;
        (void)client->set_read_timeout(5s);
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
};

// A reply at once gives its place back at once: with one place, one connection after
// another is answered, before and after one that is served.
TEST(HeadServer, RepliesAtOnceGiveTheirPlaceBackAtOnce) {
    qv::os::HeadLimits limits;
    limits.open = 1;
    limits.open_per_peer = 1;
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

// With every place taken: a whole head takes the place of the oldest unfinished one, which
// is closed without a byte; while the place is being served, a connection waits for it and
// the oldest waiting one is closed without a byte when too many wait; once the place is
// back the one waiting takes it.
TEST(HeadServer, AFullServerRefusesAsItAlwaysHas) {
    qv::os::HeadLimits limits;
    limits.open = 1;
    limits.open_per_peer = 1;
    limits.waiting = 1;
    limits.place_wait = 20s;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;

    std::optional<LocalStream> unfinished = heads.open("quick a");
    ASSERT_TRUE(unfinished);
    ASSERT_TRUE(heads.was_seen("quick a"));
    EXPECT_EQ(heads.ask("quick b\n"), "at once: quick b\n");
    EXPECT_EQ(RecordingHeads::read_all(*unfinished), "");

    std::optional<LocalStream> held = heads.open("hold\n");
    ASSERT_TRUE(held);
    ASSERT_TRUE(heads.is_served("hold\n"));
    std::optional<LocalStream> first = heads.open("quick x\n");
    ASSERT_TRUE(first);
    ASSERT_TRUE(heads.was_seen("quick x\n"));
    std::optional<LocalStream> second = heads.open("quick y\n");
    ASSERT_TRUE(second);
    EXPECT_EQ(RecordingHeads::read_all(*first), "");
    heads.let_held_go();
    EXPECT_EQ(RecordingHeads::read_all(*held), "served: hold\n");
    EXPECT_EQ(RecordingHeads::read_all(*second), "at once: quick y\n");
    std::lock_guard lock(heads.mutex);
    EXPECT_FALSE(heads.answered_on.contains("quick x\n"));
}

// A connection that finds no place in time is closed without a byte.
TEST(HeadServer, AConnectionWithoutAPlaceInTimeIsClosed) {
    qv::os::HeadLimits limits;
    limits.open = 1;
    limits.place_wait = 100ms;
    RecordingHeads heads(limits);
    SKIP_IF_NO_LOCAL_SOCKETS(heads.listener);
    ASSERT_TRUE(heads.listener) << heads.listener.error().message;
    std::optional<LocalStream> held = heads.open("hold\n");
    ASSERT_TRUE(held);
    ASSERT_TRUE(heads.is_served("hold\n"));
    EXPECT_EQ(heads.ask("quick x\n"), "");
    heads.let_held_go();
    EXPECT_EQ(RecordingHeads::read_all(*held), "served: hold\n");
    EXPECT_EQ(heads.ask("quick y\n"), "at once: quick y\n");
}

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
