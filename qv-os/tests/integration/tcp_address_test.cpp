// TCP to one loopback address, and host names resolved by the system.

#include "qv-os/machine.h"
#include "qv-os/socket.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using qv::os::SocketAddress;
using qv::os::TcpListener;
using qv::os::TcpStream;

TEST(LoopbackAddress, ConnectsToTheAddressGiven) {
    auto listener = TcpListener::bind_loopback(0);
    ASSERT_TRUE(listener) << listener.error().message;
    std::uint16_t port = listener->port().value_or(0);
    std::thread server([&] {
        auto connection = listener->accept_within(10s);
        ASSERT_TRUE(connection && connection->has_value());
        EXPECT_TRUE((*connection)->write_all("hi"));
    });
    auto client = TcpStream::connect_loopback(SocketAddress::ipv4(127, 0, 0, 1, port), 5s);
    ASSERT_TRUE(client) << client.error().message;
    ASSERT_TRUE(client->set_read_timeout(5s));
    char buffer[2];
    auto n = client->read(buffer);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buffer, *n), "hi");
    server.join();
}

TEST(LoopbackAddress, RefusesOtherAddressesUnconnected) {
    auto started = std::chrono::steady_clock::now();
    for (SocketAddress address : {SocketAddress::ipv4(10, 0, 0, 1, 80), SocketAddress::ipv4(192, 0, 2, 7, 80),
                                  *qv::os::parse_ip_address("::ffff:127.0.0.1")}) {
        auto refused = TcpStream::connect_loopback(address, 5s);
        ASSERT_FALSE(refused) << address.to_string();
        EXPECT_EQ(refused.error().message, address.to_string() + " is not a loopback address");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(TcpStream::connect_loopback(SocketAddress::ipv4(127, 0, 0, 1, 1), 0s).error().message,
              "cannot set a 0 duration timeout");
}

TEST(ResolveHost, AddressesAndLocalhost) {
    auto numeric = qv::os::resolve_host("127.0.0.1", 8080);
    ASSERT_TRUE(numeric) << numeric.error().message;
    ASSERT_FALSE(numeric->empty());
    EXPECT_EQ(numeric->front(), SocketAddress::ipv4(127, 0, 0, 1, 8080));

    auto local = qv::os::resolve_host("localhost", 80);
    ASSERT_TRUE(local) << local.error().message;
    ASSERT_FALSE(local->empty());
    EXPECT_TRUE(std::all_of(local->begin(), local->end(),
                            [](const SocketAddress& a) { return a.is_loopback() && a.port == 80; }));

    auto nowhere = qv::os::resolve_host("no-such-host.invalid", 80);
    ASSERT_FALSE(nowhere);
    EXPECT_TRUE(nowhere.error().message.starts_with("failed to look up address information: "))
        << nowhere.error().message;
}

// Both ends in this process: the owner is this user.
TEST(LoopbackAddress, AConnectionOfThisProcessIsThisUsers) {
    auto listener = TcpListener::bind_loopback(0);
    ASSERT_TRUE(listener) << listener.error().message;
    std::uint16_t port = listener->port().value_or(0);
    auto client = TcpStream::connect_loopback(port, 5s);
    ASSERT_TRUE(client) << client.error().message;
    auto accepted = listener->accept_within(5s);
    ASSERT_TRUE(accepted && accepted->has_value());
    TcpStream& server = **accepted;

    auto ours = server.local_address();
    auto theirs = server.peer_address();
    ASSERT_TRUE(ours && theirs);
    EXPECT_EQ(*ours, SocketAddress::ipv4(127, 0, 0, 1, port));
    EXPECT_EQ(*theirs, client->local_address().value_or(SocketAddress{}));
    EXPECT_EQ(client->peer_address().value_or(SocketAddress{}), *ours);

    EXPECT_EQ(server.peer_owner(), qv::os::PeerOwner::this_user);
    // Wine's TCP table names process 0 as the owner of an accepted connection.
    EXPECT_EQ(client->peer_owner(),
              qv::testing::running_under_wine() ? qv::os::PeerOwner::unknown : qv::os::PeerOwner::this_user);
    // The process at the other end: this one, both ways (Wine's process 0 is none). On Linux
    // a look reads a bounded part of /proc, taking on where the last one stopped: among many
    // newer processes of the user, a program is found within a few looks.
    const std::optional<std::uint32_t> me = qv::os::current_process_id();
    auto looked_for = [&](const TcpStream& end) {
        std::optional<std::uint32_t> found = end.peer_process();
        for (int look = 1; look < 100 && found != me; ++look)
            found = end.peer_process();
        return found;
    };
    EXPECT_EQ(looked_for(server), me);
    if (qv::testing::running_under_wine()) {
        EXPECT_EQ(client->peer_process(), std::nullopt);
    } else {
        EXPECT_EQ(looked_for(*client), me);
    }
    // The end of what one side sends, while it still reads.
    ASSERT_TRUE(server.write_all("bye"));
    ASSERT_TRUE(server.shutdown_write());
    ASSERT_TRUE(client->set_read_timeout(5s));
    std::string got;
    char buffer[8];
    for (;;) {
        auto n = client->read(buffer);
        ASSERT_TRUE(n) << n.error().message;
        if (*n == 0) break;
        got.append(buffer, *n);
    }
    EXPECT_EQ(got, "bye");
    ASSERT_TRUE(client->write_all("x"));
    ASSERT_TRUE(server.set_read_timeout(5s));
    EXPECT_EQ(server.read(buffer).value_or(0), 1u);
    // A closed socket has no ends to look up.
    server.close();
    EXPECT_FALSE(server.peer_address());
}
