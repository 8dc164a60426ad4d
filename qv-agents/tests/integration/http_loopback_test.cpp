// The HTTP client against servers on 127.0.0.1.

#include "qv-agents/http.h"
#include "qv-testing/scripted_server.h"

#include <gtest/gtest.h>

using namespace qv::agents;
using namespace std::chrono_literals;
using qv::testing::ScriptedServer;

// Drives http_request against a ScriptedServer whose handler turns the raw request text into a raw
// reply, or into nothing for a server that stays silent. The cases cover chunked and plain bodies,
// a read that times out, a reply that reaches the size limit and a port with no listener. A status
// such as 404 still counts as a successful result, while transport and framing failures come back
// as errors.
TEST(HttpLoopback, ChunksAndPlainBodies) {
    ScriptedServer server([](const std::string& request) -> std::optional<std::string> {
        if (request.starts_with("GET /chunked ")) {
            // A chunk size may carry an extension after a semicolon, so 5;x=1 has to be read as
            // five bytes, hello.
            return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n0\r\n\r\n";
        }
        if (request.starts_with("GET /huge ")) {
            // Sixteen f digits are the largest unsigned 64-bit number, so adding even the two
            // bytes of the closing CRLF would wrap round to 1.
            return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nhello\r\n";
        }
        return "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here\n";
    });
    auto reply = http_request("GET", server.base() + "/chunked", {}, std::nullopt, 5s);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(*reply, (HttpReply{200, "hello"}));

    reply = http_request("GET", server.base() + "/huge", {}, std::nullopt, 5s);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, "truncated chunk");

    reply = http_request("GET", server.base() + "/other", {}, std::nullopt, 5s);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(*reply, (HttpReply{404, "not here\n"}));
    EXPECT_TRUE(server.requests().back().starts_with("GET /other HTTP/1.1\r\nHost: 127.0.0.1:"));
}

TEST(HttpLoopback, ASilentServerRunsIntoTheReadTimeOut) {
    ScriptedServer server([](const std::string&) -> std::optional<std::string> { return std::nullopt; });
    auto started = std::chrono::steady_clock::now();
    auto reply = http_request("GET", server.base() + "/", {}, std::nullopt, 200ms);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().message.starts_with("read: ")) << reply.error().message;
    EXPECT_GE(took, 150ms);
    EXPECT_LT(took, 5s);
}

TEST(HttpLoopback, RepliesBeyondEightMebibytesAreCut) {
    std::string big(max_http_reply, 'x');
    ScriptedServer server(
        [&](const std::string&) -> std::optional<std::string> { return "HTTP/1.1 200 OK\r\n\r\n" + big; });
    auto reply = http_request("GET", server.base() + "/", {}, std::nullopt, 5s);
    ASSERT_TRUE(reply) << reply.error().message;
    // The limit counts the whole reply, so the 19 bytes of status line and blank line come off the
    // body.
    EXPECT_EQ(reply->body.size(), max_http_reply - std::string("HTTP/1.1 200 OK\r\n\r\n").size());
}

TEST(HttpLoopback, NobodyListening) {
    std::uint16_t port = 0;
    {
        auto gone = qv::os::TcpListener::bind_loopback(0);
        ASSERT_TRUE(gone);
        // The port is copied out because the listener goes out of scope before the request is
        // made.
        port = gone->port().value_or(0);
    }
    auto reply = http_request("GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, std::nullopt, 2s);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().message.starts_with("cannot reach 127.0.0.1:" + std::to_string(port) + ": "))
        << reply.error().message;
}
