// The owner of a loopback peer that has already closed its end.

#include "qv-os/socket.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using qv::os::TcpListener;
using qv::os::TcpStream;

namespace {

// A client that sends and closes at once leaves its end to the kernel, which shows no
// socket and uid 0 for it: whoever ran the client, its owner is not known (were it read
// as uid 0, a program of any user would pass for root's).
TEST(LoopbackOwner, APeerThatClosedItsEndHasNoKnownOwner) {
    auto listener = TcpListener::bind_loopback(0);
    ASSERT_TRUE(listener) << listener.error().message;
    std::uint16_t port = listener->port().value_or(0);
    {
        auto client = TcpStream::connect_loopback(port, 5s);
        ASSERT_TRUE(client) << client.error().message;
        ASSERT_TRUE(client->write_all("POST /start HTTP/1.1\r\n\r\n"));
    }
    auto accepted = listener->accept_within(5s);
    ASSERT_TRUE(accepted && accepted->has_value());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ((*accepted)->peer_owner(), qv::os::PeerOwner::unknown);
}

}  // namespace
