// Local sockets and loopback TCP between threads and child processes: round trips, peer ids,
// cloned listeners, nobody listening told at once, path lengths, stale socket files, time-outs,
// and handles that are never inheritable. Where the system refuses AF_UNIX (Wine 8) the local
// socket tests are skipped.

#include "qv-os/socket.h"

#include "child_program.h"
#include "local_sockets.h"
#include "qv-base/format.h"
#include "qv-os/error.h"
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

// Reads up to and including the first line feed, or to the end of the stream.
std::string read_line(qv::os::Stream& stream) {
    std::string line;
    char c = 0;
    // An empty line has no last character, so it is tested first; back() on it would be undefined.
    while (line.empty() || line.back() != '\n') {
        // One byte at a time, so that nothing after the line feed is taken from the stream: of
        // "pong\nand more" this returns "pong\n", and a later read_to_end still finds "and more".
        auto n = stream.read(std::span<char>(&c, 1));
        // A failed read, a time-out included, and the end of the stream both stop here. The caller
        // then gets a line without its line feed, which no comparison with a whole line accepts.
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
        // A failed read counts as the end, so a time-out shows only as missing text in the
        // caller's comparison.
        if (!n || *n == 0) return all;
        all.append(buffer, *n);
    }
}

// A path of exactly size bytes inside dir, made of nested folders that exist.
fs::path path_of_length(const fs::path& dir, std::size_t size) {
    fs::path path = dir;
    // Each round adds 31 bytes, a separator and 30 letters, and the loop stops once at most 40 are
    // left for the last name. With a dir of 20 bytes and size 110 the path grows to 51, then 82;
    // 82 + 41 is no longer below 110.
    while (qv::os::path_text(path).size() + 1 + 40 < size) {
        path /= std::string(30, 'd');
        fs::create_directory(path);
    }
    // The 1 is the separator before the last name: 110 - 82 - 1 gives 27 letters. The subtraction
    // is unsigned, so dir has to be shorter than size.
    std::size_t left = size - qv::os::path_text(path).size() - 1;
    return path / std::string(left, 's');
}

// A listener with one accepted connection and the client's end of it.
struct Connected {
    // Members are destroyed in reverse order, so both streams close before the listener.
    // connect_pair fills them by position and depends on this order too.
    LocalListener listener;
    LocalStream client;
    LocalStream server;
};

qv::base::Result<Connected> connect_pair(const fs::path& path) {
    auto listener = LocalListener::bind(path);
    if (!listener) return qv::base::fail(listener.error());
    // One thread can do both ends: a connection to a listening socket is queued until it is
    // accepted, so connect returns before accept is called.
    auto client = LocalStream::connect(path);
    // A connect error wraps the plain error together with the nobody_listens flag; only the plain
    // error fits this result, so the flag is dropped.
    if (!client) return qv::base::fail(client.error().error);
    auto server = listener->accept();
    if (!server) return qv::base::fail(server.error());
    return Connected{std::move(*listener), std::move(*client), std::move(*server)};
}

TEST(LocalSocket, RoundTripWithPeerIds) {
    TempDir dir;
    auto listener = LocalListener::bind(dir / "t.sock");
    // Comes before the assertion on the listener, so that a system without local sockets skips the
    // test instead of failing it.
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
        // A line and more in one write, which lets the client check that the rest is still there
        // after it has read the line.
        ASSERT_TRUE(writer->write_all("pong\nand more"));
        EXPECT_EQ(connection->peer_pid().value_or(0), this_process_id());
    });
    auto client = LocalStream::connect(dir / "t.sock");
    ASSERT_TRUE(client) << client.error().error.message;
    ASSERT_TRUE(client->set_read_timeout(5s));
    ASSERT_TRUE(client->set_write_timeout(5s));
    ASSERT_TRUE(client->write_all("ping\n"));
    EXPECT_EQ(read_line(*client), "pong\n");
    // When the thread has ended, both of its handles, the connection and its clone, are closed.
    // Only then does the stream end, and read_to_end returns at that end instead of at the 5 s
    // time-out.
    server.join();
    EXPECT_EQ(read_to_end(*client), "and more");
    // Asked after the server's end has closed: the id still has to be known. Both ends belong to
    // this process, so each side sees the same number.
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
    // The first handle was closed before the client connected, so this connection can only come
    // through the clone.
    auto accepted = clone->accept_within(5s);
    ASSERT_TRUE(accepted) << accepted.error().message;
    // Two layers: the result tells whether accepting failed, the optional inside whether anybody
    // came within the 5 s.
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
    // The bound is what "at once" means here: a connect that waited or tried again for long would
    // fail this even with the right error.
    EXPECT_LT(Clock::now() - started, 2s) << what;
}

TEST(LocalSocket, NobodyListeningIsToldAtOnce) {
    TempDir dir;
    // These three need no listener and stand before the skip, so they are checked even where the
    // system refuses local sockets.
    expect_nobody_listens(dir / "missing.sock", "no file");
    expect_nobody_listens(dir / "missing" / "x.sock", "no folder");
    // The name alone is over the 107 bytes that fit, yet with no file there the answer is still
    // that nobody listens, not that the path is too long.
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
    // An ordinary file makes the difference from the missing path above: something is there, so
    // the length is reported and nobody_listens stays false.
    qv::testing::write_file(path, "");
    auto stream = LocalStream::connect(path);
    ASSERT_FALSE(stream);
    EXPECT_FALSE(stream.error().nobody_listens) << stream.error().error.message;
    EXPECT_NE(stream.error().error.message.find("is too long: 110 bytes, at most 107 fit"), std::string::npos)
        << stream.error().error.message;
}

TEST(LocalSocket, PathsOf108BytesOrMoreAreRefused) {
    TempDir dir;
    // 108 is the first length refused: a socket address has room for 108 bytes, and the closing
    // zero takes one of them.
    for (std::size_t size : {108u, 200u}) {
        fs::path path = path_of_length(dir.path(), size);
        // Checks the helper itself, since a path of another length would make the refusal below
        // prove nothing.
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
    // Nobody accepts this connection; it succeeds because it only has to be queued.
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
    // Makes sure that something is in the way of the second bind, even if closing the first
    // listener removed its file. symlink_status looks at the entry itself and does not follow a
    // link.
    if (!fs::exists(fs::symlink_status(path))) qv::testing::write_file(path, "left by a crash");
    auto second = LocalListener::bind(path);
    ASSERT_TRUE(second) << second.error().message;
    std::thread client([&] { EXPECT_TRUE(LocalStream::connect(path)); });
    // value_or turns a failed accept into an empty optional, so an error and nobody coming both
    // fail this one check.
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
    // Somewhat less than the 50 ms set, to allow for coarse timers; the upper bound shows that the
    // read did not go on blocking.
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
    // Nobody coming is no error: the result holds a value, and that value is an empty optional.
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
    // The child sends back the peer id it sees on its own end, so this line checks the other
    // direction of the lookup above.
    EXPECT_EQ(read_line(stream), std::to_string(this_process_id()) + "\n");
    stream.close();
    EXPECT_EQ(qv::os::testing::exit_code(child), 0);
}

// So that no child, however it is started, keeps a connection open or a port bound.
TEST(LocalSocket, NoHandleIsInheritable) {
    TempDir dir;
    // Compared with the state before, not with an empty set, because the test process may have
    // been started with inheritable handles of its own.
    auto before = inheritable_handles();
    auto pair = connect_pair(dir / "t.sock");
    SKIP_IF_NO_LOCAL_SOCKETS(pair);
    ASSERT_TRUE(pair) << pair.error().message;
    auto clone = pair->server.try_clone();
    ASSERT_TRUE(clone) << clone.error().message;
    // The listener, both ends and the clone are all still open here, so an inheritable one among
    // them would show up.
    EXPECT_EQ(inheritable_handles(), before);
}

TEST(LoopbackTcp, RoundTripOnAPortTheSystemPicks) {
    // Port 0 lets the system choose a free port, so parallel test runs do not collide; the real
    // number is asked for afterwards.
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
    // Returns when the server thread leaves its function and its connection is closed, so it need
    // not wait for the join.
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
    // Kept open but never written to: if it were closed, the read below would succeed with 0 bytes
    // instead of timing out.
    auto silent = listener->accept_within(5s);
    ASSERT_TRUE(silent && silent->has_value());
    ASSERT_TRUE(client->set_read_timeout(50ms));
    char buffer[4];
    auto started = Clock::now();
    EXPECT_FALSE(client->read(buffer));
    EXPECT_GE(Clock::now() - started, 40ms);

    // Refused although a listener is there on this port, so the zero duration alone is the reason.
    EXPECT_EQ(qv::os::TcpStream::connect_loopback(port, 0s).error().message,
              "cannot set a 0 duration timeout");
    // The one real connection has been accepted already, so this also shows that the refused
    // connect left none in the queue.
    EXPECT_FALSE(listener->accept_within(20ms).value_or(std::nullopt).has_value());

    // Nobody on a port whose listener has gone.
    std::uint16_t closed_port = 0;
    {
        auto gone = qv::os::TcpListener::bind_loopback(0);
        ASSERT_TRUE(gone);
        // Read while the listener still lives; the end of the block closes it and frees the port.
        closed_port = gone->port().value_or(0);
    }
    auto refused = qv::os::TcpStream::connect_loopback(closed_port, 5s);
    ASSERT_FALSE(refused);
    // The message has to carry the system's own error number, as the local read time-out does.
    EXPECT_NE(refused.error().message.find("(os error "), std::string::npos) << refused.error().message;
}

}  // namespace
