// The loopback HTTP client over a network in memory: which URLs are sent and which refused,
// the request text with its headers and body, a name that resolves off this machine, failed
// resolution and connection, and the parsing of replies, chunked bodies among them.

#include "qv-agents/http.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qv::agents;
using namespace std::chrono_literals;
using qv::os::SocketAddress;

namespace {

// A network in memory: every resolution and connection recorded, every reply scripted.
struct FakeNetwork {
    struct Resolved {
        std::string host;
        std::uint16_t port;
    };
    std::vector<Resolved> resolved;
    // Filled by each call of the connect function, so an empty list proves that a request was
    // refused before any connection was tried.
    std::vector<SocketAddress> connected;
    // Writes are appended, so the tests compare the whole request however many pieces it is
    // written in. Nothing clears it between requests made over the same network.
    std::string sent;
    // The default reply names no length: its body runs to the end of the stream, which suits the
    // Connection: close that the client sends.
    std::string reply = "HTTP/1.1 200 OK\r\n\r\n{}";
    // What the name localhost resolves to.
    std::vector<SocketAddress> localhost = {SocketAddress::ipv4(127, 0, 0, 1, 0)};

    // The connection keeps a reference to the network and a view into its reply, so the
    // FakeNetwork has to outlive it.
    class Connection final : public HttpConnection {
      public:
        // The reply is viewed, not copied. A test that scripts its own has to set it before the
        // connection is made, because assigning to it later could leave rest_ pointing at freed
        // text.
        explicit Connection(FakeNetwork& net) : net_(net), rest_(net.reply) {}
        qv::base::Status set_read_timeout(std::chrono::nanoseconds) override { return {}; }
        qv::base::Status set_write_timeout(std::chrono::nanoseconds) override { return {}; }
        // Every write succeeds in full, so partial and failed writes are not played out here.
        qv::base::Status write_all(std::string_view bytes) override {
            net_.sent += bytes;
            return {};
        }
        // Hands out the reply in pieces no larger than the buffer and then returns 0, the end of
        // the stream. The default reply has 21 bytes: a buffer of 16 gets 16, then 5, then 0.
        qv::base::Result<std::size_t> read(std::span<char> buffer) override {
            std::size_t n = std::min(buffer.size(), rest_.size());
            std::copy_n(rest_.begin(), n, buffer.begin());
            // Without this step each read would return the same bytes again, and a client reading
            // until 0 would never finish.
            rest_.remove_prefix(n);
            return n;
        }

      private:
        FakeNetwork& net_;
        std::string_view rest_;
    };

    // Both functions capture this, so the FakeNetwork must stay alive and in place while the
    // returned HttpNetwork is in use. The first becomes its resolve and the second its connect,
    // and a test may replace either one by itself.
    HttpNetwork network() {
        return HttpNetwork{
            [this](std::string_view host,
                   std::uint16_t port) -> qv::base::Result<std::vector<SocketAddress>> {
                resolved.push_back({std::string(host), port});
                std::vector<SocketAddress> out;
                // Only the exact lower-case name gets the scripted addresses. A literal address
                // resolves to itself, and any other name fails like an unknown host.
                if (host == "localhost") {
                    out = localhost;
                } else if (auto ip = qv::os::parse_ip_address(host)) {
                    out.push_back(*ip);
                } else {
                    return qv::base::fail("failed to look up address information: Name or service not known");
                }
                for (auto& a : out)
                    a.port = port;
                return out;
            },
            [this](const SocketAddress& address,
                   std::chrono::nanoseconds) -> qv::base::Result<std::unique_ptr<HttpConnection>> {
                connected.push_back(address);
                // A new connection starts again at the beginning of the reply.
                return std::make_unique<Connection>(*this);
            }};
    }
};

// The message begins with the URL exactly as it was given, so the tests put that in front of this
// text.
const std::string loopback_refused = ": the host must be a loopback address (127.0.0.1, ::1 or localhost)";

}  // namespace

// Accepted URLs show the defaults: without a port, 80 is used and also written into the Host
// header, and without a path the request asks for /. A refused URL must fail with its exact
// message before any connection is made.
TEST(HttpRequest, HostsAddressesAndTheRequestText) {
    struct Case {
        std::string url;
        std::string error;          // empty: the request is sent
        std::string host_header{};  // and these go with it
        std::string connected_to{};
        std::string path{};
    } cases[] = {
        {"http://127.0.0.1:8080/api/health", "", "127.0.0.1:8080", "127.0.0.1:8080", "/api/health"},
        {"http://127.9.8.7:1/x?y=1&z", "", "127.9.8.7:1", "127.9.8.7:1", "/x?y=1&z"},
        {"http://localhost:7421/api", "", "localhost:7421", "127.0.0.1:7421", "/api"},
        {"http://localhost", "", "localhost:80", "127.0.0.1:80", "/"},
        {"http://[::1]:9000/a", "", "[::1]:9000", "[::1]:9000", "/a"},
        {"http://[::1]/", "", "[::1]:80", "[::1]:80", "/"},
        {"http://[::1]", "", "[::1]:80", "[::1]:80", "/"},
        {"http://127.0.0.1:8080", "", "127.0.0.1:8080", "127.0.0.1:8080", "/"},
        {"http://LOCALHOST:80/", "http://LOCALHOST:80/" + loopback_refused},
        {"http://10.0.0.1:80/", "http://10.0.0.1:80/" + loopback_refused},
        {"http://example.com/", "http://example.com/" + loopback_refused},

        {"http://[::ffff:127.0.0.1]:80/", "http://[::ffff:127.0.0.1]:80/" + loopback_refused},
        {"https://127.0.0.1/", "https://127.0.0.1/: only http:// to a loopback address is supported"},
        {"HTTP://127.0.0.1/", "HTTP://127.0.0.1/: only http:// to a loopback address is supported"},
        {"http:/", "http:/: only http:// to a loopback address is supported"},
        {"http://127.0.0.1:http/", "127.0.0.1:http: invalid port value"},
        {"http://127.0.0.1:70000/", "127.0.0.1:70000: invalid port value"},
        {"http://[::1]:/", "[::1]:: invalid port value"},
        {"http://[::1]x/", "http://[::1]x/" + loopback_refused},
        {"http://127.0.0.1/a b", "the request line cannot hold blanks or control characters"},
        {"http://127.0.0.1/a\r\nX: y", "the request line cannot hold blanks or control characters"},
        {"http://127.0.0.1/\xC2\x85", "the request line cannot hold blanks or control characters"},
    };
    for (const auto& c : cases) {
        // A fresh network for each case keeps the addresses and bytes of one case out of the
        // checks on the next.
        FakeNetwork net;
        auto reply = http_request("GET", c.url, {}, std::nullopt, 1s, net.network());
        if (!c.error.empty()) {
            ASSERT_FALSE(reply) << c.url;
            EXPECT_EQ(reply.error().message, c.error) << c.url;
            EXPECT_TRUE(net.connected.empty()) << c.url;
            continue;
        }
        ASSERT_TRUE(reply) << c.url << ": " << reply.error().message;
        EXPECT_EQ(*reply, (HttpReply{200, "{}"}));
        ASSERT_EQ(net.connected.size(), 1u) << c.url;
        EXPECT_EQ(net.connected[0].to_string(), c.connected_to) << c.url;
        // The whole text is compared, so the order of the fixed headers counts too. With no body
        // given, there is neither a Content-Type nor a Content-Length.
        EXPECT_EQ(net.sent,
                  "GET " + c.path + " HTTP/1.1\r\nHost: " + c.host_header +
                      "\r\nConnection: close\r\nAccept: application/json\r\nUser-Agent: tolvane\r\n\r\n")
            << c.url;
    }
}

TEST(HttpRequest, LocalhostMustResolveToThisMachine) {
    FakeNetwork net;
    // The loopback address in second place does not save the request: the name also leads off this
    // machine, and the client must not skip ahead to the address that would pass.
    net.localhost = {SocketAddress::ipv4(10, 0, 0, 1, 0), SocketAddress::ipv4(127, 0, 0, 1, 0)};
    auto reply = http_request("GET", "http://localhost:7421/", {}, std::nullopt, 1s, net.network());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, "http://localhost:7421/" + loopback_refused);
    EXPECT_TRUE(net.connected.empty());

    // Here the lookup succeeds but yields nothing, which has a message of its own, led by host and
    // port instead of the URL.
    net.localhost.clear();
    reply = http_request("GET", "http://localhost:7421/", {}, std::nullopt, 1s, net.network());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, "localhost:7421: no address");
}

TEST(HttpRequest, HeadersAndBody) {
    FakeNetwork net;
    auto reply = http_request("POST", "http://127.0.0.1:7421/api/agent-grants",
                              {{"X-KELDA-Token", "t"}, {"X-KELDA-Client", "tolvane"}},
                              std::string("{\"a\":\"\xC3\xA9\"}"), 1s, net.network());
    ASSERT_TRUE(reply) << reply.error().message;
    // The caller's headers follow the fixed ones in the order given, and the two that describe the
    // body come last. Content-Length counts bytes, not characters: the body has 9 characters, but
    // its é takes two bytes, which makes 10.
    EXPECT_EQ(
        net.sent,
        "POST /api/agent-grants HTTP/1.1\r\nHost: 127.0.0.1:7421\r\nConnection: close\r\n"
        "Accept: application/json\r\nUser-Agent: tolvane\r\nX-KELDA-Token: t\r\nX-KELDA-Client: tolvane\r\n"
        "Content-Type: application/json\r\nContent-Length: 10\r\n\r\n{\"a\":\"\xC3\xA9\"}");

    // One case has a lone \n in a value, the other a lone \r in a name, so either character in
    // either place is enough for the refusal.
    for (auto header : {std::pair<std::string, std::string>{"X", "a\nb"}, {"X\r", "v"}}) {
        // A header with a line break is refused before the URL is looked at.
        auto refused = http_request("GET", "https://elsewhere/", {header}, std::nullopt, 1s, net.network());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "a header holds a line break");
    }
    // The method stands in the request line as well, so a blank inside it is refused just like one
    // in the path.
    EXPECT_EQ(
        http_request("GET PUT", "http://127.0.0.1/", {}, std::nullopt, 1s, net.network()).error().message,
        "the request line cannot hold blanks or control characters");
}

TEST(HttpRequest, ResolutionAndConnectionFailures) {
    FakeNetwork net;
    // Taken as a copy so that one function can be replaced while the other keeps its usual
    // behaviour.
    HttpNetwork network = net.network();
    network.resolve = [](std::string_view, std::uint16_t) -> qv::base::Result<std::vector<SocketAddress>> {
        return qv::base::fail("failed to look up address information: try again");
    };
    EXPECT_EQ(http_request("GET", "http://localhost/", {}, std::nullopt, 1s, network).error().message,
              "localhost:80: failed to look up address information: try again");
    // Starting again from net.network() brings back the working resolver, so the next failure can
    // come only from connect.
    network = net.network();
    network.connect = [](const SocketAddress&,
                         std::chrono::nanoseconds) -> qv::base::Result<std::unique_ptr<HttpConnection>> {
        return qv::base::fail("connection timed out");
    };
    // A failed connection is reported as "cannot reach" with the address, while a failed lookup
    // above has only the host and port before its cause.
    EXPECT_EQ(http_request("GET", "http://127.0.0.1:9/", {}, std::nullopt, 1s, network).error().message,
              "cannot reach 127.0.0.1:9: connection timed out");
}

// The parser gets the complete bytes of a reply, with no network involved. The rows go from the
// plain and chunked replies it accepts, odd spellings included, to broken headers, status lines
// and chunks, each with its exact message.
TEST(HttpReply, Parsing) {
    // Content-Length is not applied: a reply that says 2 keeps all 16 bytes of its body. The size
    // " +A " is hexadecimal and gives 10. A size of 17 hexadecimal digits exceeds 64 bits and is a
    // bad size, whereas ffffffffffffffff fits and is a truncated chunk. With fffffffffffffffe,
    // adding the 2 bytes of the line end would wrap to 0 in 64 bits, so a length check written as
    // that sum would wrongly pass.
    struct Case {
        std::string bytes;
        std::string error;  // empty: the reply below
        std::uint16_t status = 0;
        std::string body{};
    } cases[] = {
        {"HTTP/1.1 204 No Content\r\n\r\n", "", 204, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nlonger than said", "", 200, "longer than said"},
        {"HTTP/1.0\t+201\r\n\r\nx", "", 201, "x"},
        {"HTTP/1.1 200 OK\r\nX: \xff\r\n\r\nbad \xff byte", "", 200, "bad \xEF\xBF\xBD byte"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "", 200, "hello"},
        {"HTTP/1.1 200 OK\r\ntransfer-encoding :  Chunked\r\n\r\n5;x=1\r\nhello\r\n6\r\n "
         "world\r\n0\r\ntrailer\r\n",
         "", 200, "hello world"},
        {"HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: CHUNKED\r\n\r\n +A \r\n0123456789\r\n0\r\n", "", 200,
         "0123456789"},
        {"HTTP/1.1 200 OK\r\nX-Transfer-Encoding: chunked\r\n\r\n5\r\nhello", "", 200, "5\r\nhello"},
        {"HTTP/1.1 200 OK\r\n\tTransfer-Encoding: chunked\r\n\r\n5\r\nhello", "", 200, "5\r\nhello"},
        {"", "the reply has no header end"},
        {"\r\n\r", "the reply has no header end"},
        {"HTTP/1.1 200 OK\r\n", "the reply has no header end"},
        {"\r\n\r\nbody", "empty reply"},
        {"HTTP/1.1 OK\r\n\r\n", "bad status line \"HTTP/1.1 OK\""},
        {"HTTP/1.1\r\n\r\n", "bad status line \"HTTP/1.1\""},
        {"HTTP/1.1 65536 Big\r\n\r\n", "bad status line \"HTTP/1.1 65536 Big\""},
        {"HTTP/1.1 -1 \"Neg\"\r\n\r\n", "bad status line \"HTTP/1.1 -1 \\\"Neg\\\"\""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "bad chunked body"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5", "bad chunked body"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "bad chunk size"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n", "bad chunk size"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n+\r\n", "bad chunk size"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n;x\r\n", "bad chunk size"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", "bad chunk size"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhell", "truncated chunk"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello", "truncated chunk"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nhello\r\n",
         "truncated chunk"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffe\r\n", "truncated chunk"},
    };
    for (const auto& c : cases) {
        auto reply = parse_http_reply(c.bytes);
        if (!c.error.empty()) {
            // ASSERT ends the whole test at the first reply that parses when it should not, since
            // there would be no error to read in the next line.
            ASSERT_FALSE(reply) << c.bytes;
            EXPECT_EQ(reply.error().message, c.error) << c.bytes;
            continue;
        }
        ASSERT_TRUE(reply) << c.bytes << ": " << reply.error().message;
        // Status and body are compared together. The body is the decoded one: chunk sizes,
        // extensions and trailer are gone, and an invalid byte such as FF has become the
        // replacement character EF BF BD.
        EXPECT_EQ(*reply, (HttpReply{c.status, c.body})) << c.bytes;
    }
}
