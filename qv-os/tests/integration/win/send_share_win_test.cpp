// A send without waiting on a Windows TCP socket hands the socket at most the size of its
// send buffer, and a reply longer than what the connection buffers is left to the writer
// while its peer reads nothing: Windows would take such a send whole, however long.

#include "../../../src/socket_detail.h"
#include "qv-os/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

TEST(SendShareOnWindows, EachSendHandsTheSendBufferAtMostWhileThePeerReadsNothing) {
    auto listener = qv::os::TcpListener::bind_loopback(0);
    ASSERT_TRUE(listener) << listener.error().message;
    auto client = qv::os::TcpStream::connect_loopback(listener->port().value_or(0), 5s);
    ASSERT_TRUE(client) << client.error().message;
    auto accepted = listener->accept_within(5s);
    ASSERT_TRUE(accepted && *accepted);
    std::intptr_t socket = qv::os::detail::SocketOf::get(**accepted);
    std::optional<int> buffer = qv::os::detail::send_buffer_size(socket);
    ASSERT_TRUE(buffer);
    ASSERT_GT(*buffer, 0);

    const std::string reply(32u << 20, 'r');
    std::size_t handed = 0;
    std::vector<std::size_t> sends;
    for (int i = 0; i < 100000 && handed < reply.size(); ++i) {
        auto n = qv::os::detail::write_now(socket, std::string_view(reply).substr(handed));
        ASSERT_TRUE(n) << n.error().message;
        if (*n == 0) break;
        sends.push_back(*n);
        handed += *n;
    }
    for (std::size_t n : sends) EXPECT_LE(n, static_cast<std::size_t>(*buffer)) << "SO_SNDBUF " << *buffer;
    EXPECT_LT(handed, reply.size()) << "the whole reply was handed while its peer read nothing";

    // What was handed reaches the peer, and nothing more.
    (**accepted).close();
    (void)client->set_read_timeout(5s);
    std::vector<char> chunk(1 << 16);
    std::size_t got = 0;
    for (;;) {
        auto n = client->read(chunk);
        ASSERT_TRUE(n) << n.error().message;
        if (*n == 0) break;
        got += *n;
    }
    EXPECT_EQ(got, handed);
}

}  // namespace
