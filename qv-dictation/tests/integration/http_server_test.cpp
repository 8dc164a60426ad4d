// The mirror over real loopback sockets: the bytes of requests and replies, the limits of
// the reading, the connection places under silent and slow clients, the bind and its
// retry, and the owner check.
#include "../pipeline_fixture.h"

#include "qv-base/format.h"
#include "qv-base/json.h"
#include "qv-base/log_capture.h"
#include "qv-dictation/http_mirror.h"
#include "qv-os/error.h"
#include "qv-os/machine.h"
#include "qv-os/process.h"
#include "qv-os/socket.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qv::dictation::testing {
namespace {

using namespace std::chrono_literals;
using os::PeerOwner;
using os::TcpStream;

class ServerWindows final : public MirrorWindows {
  public:
    std::atomic<int> opened{0};
    base::Status post_open_window(std::string_view) override {
        ++opened;
        return {};
    }
    bool post_show_orb(std::uint8_t) override { return true; }
};

std::string http_reply(std::string_view status, std::string_view body) {
    return base::format(
        "HTTP/1.1 {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        status, body.size(), body);
}

std::string failure_body(std::string_view message) {
    base::json::Value body = base::json::Value::object();
    body.push("ok", false);
    body.push("error", std::string(message));
    return *base::json::write(body);
}

// Sends the bytes, ends the sending side unless told not to, and reads to the end, waiting
// `read_limit` at most for each read.
std::string round_trip(std::uint16_t port, std::string_view bytes, bool half_close = true,
                       std::chrono::seconds read_limit = 10s) {
    base::Result<TcpStream> client = TcpStream::connect_loopback(port, 5s);
    if (!client) return "connect failed: " + client.error().message;
    (void)client->set_read_timeout(read_limit);
    if (!client->write_all(bytes)) return "write failed";
    if (half_close) (void)client->shutdown_write();
    std::string out;
    char buffer[4096];
    for (;;) {
        base::Result<std::size_t> n = client->read(buffer);
        if (!n) return out + "<read failed: " + n.error().message + ">";
        if (*n == 0) return out;
        out.append(buffer, *n);
    }
}

bool nobody_listens(std::uint16_t port) {
    return !TcpStream::connect_loopback(port, 1s);
}

struct MirrorServer : ServiceFixture {
    std::shared_ptr<ServerWindows> windows_host = std::make_shared<ServerWindows>();
    MirrorOptions options;
    std::optional<MirrorHandle> handle;
    std::uint16_t port = 0;
    // The service the running mirror was given; it lets go of it once its listener and its
    // connection threads have ended.
    std::weak_ptr<MirrorService> served;

    MirrorServer() {
        options.timings.head_deadline = 300ms;
        options.timings.bind_retry = 100ms;
#ifdef _WIN32
        // Wine names process 0 as the owner of every connection, and reads its TCP table
        // through one service process for all the programs of the prefix, which can keep a
        // question waiting past the clients' time-outs while many of them run: the system's
        // queries are tested on their own below. Every client here is this process's, as
        // the system says of the ones in this process.
        options.peer_owner = [](const TcpStream&) { return PeerOwner::this_user; };
        options.peer_process = [](const TcpStream&) { return std::optional(os::current_process_id()); };
#endif
    }
    void SetUp() override {
        install_model();
        make();
    }
    void TearDown() override {
        stop();
    }

    // Starts on `at` (0: a port the system picks) and waits for the bind.
    void start(std::uint16_t at = 0) {
        handle = start_http_mirror(at, mirror(), windows_host, options);
        ASSERT_TRUE(wait_bound());
        port = handle->port->load();
    }
    std::shared_ptr<MirrorService> mirror() {
        std::shared_ptr<MirrorService> made = mirror_service(service);
        served = made;
        return made;
    }
    // The status the mirror answers with once the service has looked for the model: a
    // status waits a moment for that look and says null without it, and under load the
    // first look can take longer.
    std::string settled_status() {
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            base::json::Value status = service->build_status_json();
            if (status["engine"]["modelReady"].is_bool()) return *base::json::write(status);
            std::this_thread::sleep_for(10ms);
        }
        return "the service never looked for the model";
    }
    bool wait_bound(std::chrono::milliseconds limit = 5s) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (handle->port->load() == 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    void stop() {
        if (!handle) return;
        handle->stop->store(true);
        if (port != 0) {
            for (int i = 0; i < 200 && !nobody_listens(port); ++i)
                std::this_thread::sleep_for(10ms);
        }
        // The connection threads finish their replies and let go of the service.
        auto until = std::chrono::steady_clock::now() + 20s;
        while (!served.expired() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(served.expired()) << "the mirror still holds the service after it stopped";
        handle.reset();
    }
};

TEST_F(MirrorServer, RepliesByteForByte) {
    start();
    const std::string status = settled_status();
    const std::string origin = failure_body("refused: a request from a web page (it has an Origin header)");
    const std::string foreign = failure_body("refused: the Host is not loopback");
    auto no_route = [](std::string_view what) { return failure_body(base::format("no route {}", what)); };
    const std::string cut_line =
        http_reply("400 Bad Request", failure_body("bad request: the head ends in the middle of a line"));
    struct Case {
        std::string request;
        std::string reply;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", http_reply("404 Not Found", no_route("GET /"))},
        {"GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", http_reply("200 OK", status)},
        {"GET /status?verbose=1 HTTP/1.1\r\n\r\n", http_reply("200 OK", status)},
        // An HTTP/1.0 request gets an HTTP/1.1 reply.
        {"GET /x HTTP/1.0\r\n\r\n", http_reply("404 Not Found", no_route("GET /x"))},
        // The message quotes the method and the path as every message quotes outside text:
        // a C1 control (CSI) and a bidirectional override as escapes, other text as it is.
        {"G\xC2\x9BT /\xC2\x9B[2J\xE2\x80\xAEgpj.exe/\xC3\xA9t\xC3\xA9 HTTP/1.1\r\n\r\n",
         http_reply("404 Not Found", no_route("G\\u{9b}T /\\u{9b}[2J\\u{202e}gpj.exe/\xC3\xA9t\xC3\xA9"))},
        // Origin, with any value, on any method and route, in any case of its name.
        {"GET /status HTTP/1.1\r\nHost: localhost\r\nOrigin: http://example.com\r\n\r\n",
         http_reply("403 Forbidden", origin)},
        {"GET /status HTTP/1.1\r\nOrigin:\r\n\r\n", http_reply("403 Forbidden", origin)},
        {"OPTIONS /toggle HTTP/1.1\r\norigin: null\r\n\r\n", http_reply("403 Forbidden", origin)},
        {"POST /start HTTP/1.1\r\nORIGIN: http://127.0.0.1\r\nHost: 10.0.0.5\r\n\r\n",
         http_reply("403 Forbidden", origin)},
        // Host values that name this machine, and none at all.
        {"GET /h HTTP/1.1\r\nHOST: LOCALHOST:7423\r\n\r\n", http_reply("404 Not Found", no_route("GET /h"))},
        {"GET /h HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", http_reply("404 Not Found", no_route("GET /h"))},
        {"GET /h HTTP/1.1\r\nHost: 127.0.0.1:\r\n\r\n", http_reply("404 Not Found", no_route("GET /h"))},
        {"GET /h HTTP/1.1\r\nHost: [::1]\r\n\r\n", http_reply("404 Not Found", no_route("GET /h"))},
        {"GET /h HTTP/1.1\r\nhost:   [::1]:7423  \r\n\r\n", http_reply("404 Not Found", no_route("GET /h"))},
        {"GET /h HTTP/1.1\r\nHost: 127.0.0.1:80a\r\n\r\n", http_reply("403 Forbidden", foreign)},
        {"GET /h HTTP/1.1\r\nHost: localhost.\r\n\r\n", http_reply("403 Forbidden", foreign)},
        {"GET /h HTTP/1.1\r\nHost: 10.0.0.5\r\n\r\n", http_reply("403 Forbidden", foreign)},
        {"GET /h HTTP/1.1\r\nHost:\r\n\r\n", http_reply("403 Forbidden", foreign)},
        {"GET /h HTTP/1.1\r\nhost: evil.example:7423\r\n\r\n", http_reply("403 Forbidden", foreign)},
        // A header line without a colon is skipped.
        {"GET /h HTTP/1.1\r\nOrigin http://x\r\n\r\n", http_reply("404 Not Found", no_route("GET /h"))},
        // The request line's words.
        {"GET\r\n\r\n", http_reply("400 Bad Request", failure_body("bad request: no path"))},
        {" \t \r\n\r\n", http_reply("400 Bad Request", failure_body("bad request: empty request"))},
        {"", http_reply("400 Bad Request", failure_body("bad request: empty request"))},
        {"GET /\xff HTTP/1.1\r\n\r\n",
         http_reply("400 Bad Request", failure_body("bad request: the request is not UTF-8"))},
        // Bytes that end without a line feed are the request line.
        {"GET /end", http_reply("404 Not Found", no_route("GET /end"))},
        // The headers end with the stream after a line end; a header line the stream cuts
        // is refused, whatever came of it ("Orig" is no Origin to skip).
        {"GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n", http_reply("200 OK", status)},
        {"GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nOrig", cut_line},
        {"GET /status HTTP/1.1\r\nX-A: b", cut_line},
        {"GET /status HTTP/1.1\r\nHost: 127.0.0.1\r", cut_line},
        // A body is never read.
        {"POST /nothing HTTP/1.1\r\nContent-Length: 11\r\n\r\nPOST /start",
         http_reply("404 Not Found", no_route("POST /nothing"))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(round_trip(port, c.request), c.reply) << c.request;
    EXPECT_TRUE(source->started.empty());
}

// A head is served only when it was read whole, within its limits: a request line of at
// most 8,192 bytes with its line end, header lines of as many, at most 64 of them. Past a
// limit the reply comes at once, without waiting for the rest of the head, and whatever
// the lines not read would have said.
TEST_F(MirrorServer, LongLinesAndManyHeaders) {
    // Longer than the client waits for its reply: only a verdict on what came answers.
    options.timings.head_deadline = 60s;
    start();
    const std::string too_long_target = http_reply(
        "414 URI Too Long", failure_body("bad request: the request line is longer than 8192 bytes"));
    const std::string too_long_header =
        http_reply("431 Request Header Fields Too Large",
                   failure_body("bad request: a header line is longer than 8192 bytes"));
    const std::string too_many = http_reply("431 Request Header Fields Too Large",
                                            failure_body("bad request: more than 64 header lines"));
    const std::string no_route = http_reply("404 Not Found", failure_body("no route GET /s"));
    const std::string page = "Origin: http://example.com\r\n";
    const std::string refused_page = http_reply(
        "403 Forbidden", failure_body("refused: a request from a web page (it has an Origin header)"));
    // A request line of `size` bytes with its line end.
    auto request_line = [](std::size_t size) {
        const std::string version = " HTTP/1.1\r\n";
        return "GET /s?" + std::string(size - 7 - version.size(), 'a') + version;
    };
    auto lines = [](int count, std::size_t size) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            std::string name = base::format("X-Line-{}: ", i + 1);
            out += name + std::string(size - name.size() - 2, 'b') + "\r\n";
        }
        return out;
    };
    struct Case {
        std::string request;
        const std::string& reply;
    } cases[] = {
        {request_line(8192) + "\r\n", no_route},
        {request_line(8193) + "\r\n", too_long_target},
        {request_line(8193) + page + "\r\n", too_long_target},
        {"GET /" + std::string(9000, 'a'), too_long_target},
        {"GET /s HTTP/1.1\r\n" + lines(1, 8192) + page + "\r\n", refused_page},
        {"GET /s HTTP/1.1\r\n" + lines(1, 8193) + page + "\r\n", too_long_header},
        {"GET /s HTTP/1.1\r\n" + lines(64, 40) + "\r\n", no_route},
        {"GET /s HTTP/1.1\r\n" + lines(63, 40) + page + "\r\n", refused_page},
        {"GET /s HTTP/1.1\r\n" + lines(64, 40) + page + "\r\n", too_many},
        {"GET /s HTTP/1.1\r\n" + lines(70, 40) + "\r\n", too_many},
        // At both limits at once the head is still read whole, to its last line.
        {request_line(8192) + lines(63, 8192) + page + "\r\n", refused_page},
        {request_line(8192) + lines(64, 8192) + "\r\n", no_route},
        // A head that stops just past a limit, with no line end or blank line after it, is
        // answered at once, not at its deadline.
        {"GET /s?" + std::string(8192 - 7, 'a'), too_long_target},
        {"GET /s HTTP/1.1\r\n" + lines(1, 8194).substr(0, 8192), too_long_header},
        {"GET /s HTTP/1.1\r\n" + lines(64, 40) + "O", too_many},
        {"GET /s HTTP/1.1\r\n" + lines(64, 40) + "\rO", too_many},
    };
    for (const Case& c : cases) {
        // Sent without the end of the stream, so that only a verdict on what came, not the
        // end of the stream or the deadline, gives the reply.
        EXPECT_EQ(round_trip(port, c.request, false), c.reply) << c.request.substr(0, 60);
    }
}

// Heads whose lines another reader would cut or join otherwise than this one, so that
// it would find a Host or an Origin where this one finds none, or none where this one
// finds one: each is refused as a bad request, never served on a reading of its own.
TEST_F(MirrorServer, HeadsReadOtherwiseElsewhereAreRefused) {
    using namespace std::string_literals;
    start();
    const std::string status = http_reply("200 OK", settled_status());
    const std::string page = http_reply(
        "403 Forbidden", failure_body("refused: a request from a web page (it has an Origin header)"));
    auto bad = [](std::string_view why) {
        return http_reply("400 Bad Request", failure_body(base::format("bad request: {}", why)));
    };
    const std::string folded = bad("a header line begins with white space");
    const std::string carriage_return = bad("a carriage return inside a line");
    const std::string control = bad("a control character in the head");
    const std::string two_hosts = bad("more than one Host header");
    struct Case {
        std::string request;
        std::string reply;
    } cases[] = {
        // A line that continues the one before it, or one of white space only that some
        // take for the end of the head.
        {"GET /status HTTP/1.1\r\nX-A: b\r\n Origin: http://example.com\r\n\r\n", folded},
        {"GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\tevil.example\r\n\r\n", folded},
        {"GET /status HTTP/1.1\r\n \r\nOrigin: http://example.com\r\n\r\n", folded},
        // A carriage return that ends no line: elsewhere a line end of its own.
        {"GET /status HTTP/1.1\rOrigin: http://example.com\r\n\r\n", carriage_return},
        {"GET /status HTTP/1.1\r\nX-A: b\rOrigin: x\r\n\r\n", carriage_return},
        {"GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\r\nOrigin: x\r\n\r\n", carriage_return},
        // A line feed alone ends a line here as it does elsewhere.
        {"GET /status HTTP/1.1\nHost: 127.0.0.1\nOrigin: http://example.com\n\n", page},
        {"GET /status HTTP/1.1\nHost: 127.0.0.1\n\n", status},
        // Control characters, which readers drop, keep or stop at as they please.
        {"GET /status HTTP/1.1\r\nOrigin\0: http://example.com\r\n\r\n"s, control},
        {"GET /status\0 HTTP/1.1\r\n\r\n"s, control},
        {"GET /status HTTP/1.1\r\nHost: 127.0.0.1\x7f\r\n\r\n", control},
        {"GET /status HTTP/1.1\r\nHost: 127.0.0.1\x0b\r\n\r\n", control},
        // Two Host lines name two hosts, whichever comes first; two Origin lines are a page.
        {"GET /status HTTP/1.1\r\nHost: evil.example\r\nHost: 127.0.0.1\r\n\r\n", two_hosts},
        {"GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", two_hosts},
        {"GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nhost: 127.0.0.1\r\n\r\n", two_hosts},
        {"GET /status HTTP/1.1\r\nOrigin: a\r\nOrigin: b\r\n\r\n", page},
        // White space around the name does not hide it.
        {"GET /status HTTP/1.1\r\nOrigin : http://example.com\r\n\r\n", page},
        // A body length that lies: what follows the head is never a request of its own.
        {"GET /status HTTP/1.1\r\nContent-Length: 0\r\n\r\nPOST /start HTTP/1.1\r\n\r\n", status},
        // The tab between words stays a separator.
        {"GET\t/status\tHTTP/1.1\r\n\r\n", status},
    };
    for (const Case& c : cases)
        EXPECT_EQ(round_trip(port, c.request, false), c.reply) << c.request;
    EXPECT_TRUE(source->started.empty());
}

// Everything the server sends until it closes (or 10 s pass).
std::string read_to_end(TcpStream& stream) {
    (void)stream.set_read_timeout(10s);
    std::string out;
    char buffer[4096];
    for (;;) {
        base::Result<std::size_t> n = stream.read(buffer);
        if (!n || *n == 0) return out;
        out.append(buffer, *n);
    }
}

// Said as a time-out, with the time the head had, not as the system's word for a read that
// would wait.
std::string timed_out_reply(std::string_view within) {
    return http_reply("400 Bad Request", failure_body(base::format(
                                             "bad request: the head did not come whole within {}", within)));
}

TEST_F(MirrorServer, TheHeadHasADeadlineFromTheAccept) {
    options.timings.head_deadline = 600ms;
    start();
    // Silent: the bad request comes at the deadline.
    EXPECT_EQ(round_trip(port, "", false), timed_out_reply("0.6 seconds"));

    // A byte every 20 ms, never the blank line: every read is quick, the head is not.
    base::Result<TcpStream> slow = TcpStream::connect_loopback(port, 5s);
    ASSERT_TRUE(slow);
    const std::string head = "GET /status HTTP/1.1\r\nX-Slow: " + std::string(500, 'a');
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> replied{false};
    std::thread trickle([&] {
        for (char c : head) {
            if (replied.load() || !slow->write_all(std::string_view(&c, 1))) return;
            ++sent;
            std::this_thread::sleep_for(20ms);
        }
    });
    std::string reply = read_to_end(*slow);
    replied = true;
    trickle.join();
    EXPECT_EQ(reply, timed_out_reply("0.6 seconds"));
    // The reply came while the client was still sending (10 s of bytes in all).
    EXPECT_LT(sent.load(), head.size());
}

// A head that the reading ended as whole with its last line unfinished (as a cut at the
// reader's limit would) is not served from the lines that came: a header name cut short
// ("Orig") is not a header line to skip, and the request is refused.
TEST_F(MirrorServer, AHeadEndedInTheMiddleOfALineIsNotServed) {
    base::Result<os::TcpListener> listener = os::TcpListener::bind_loopback(0);
    ASSERT_TRUE(listener);
    base::Result<std::uint16_t> at = listener->port();
    ASSERT_TRUE(at);
    std::shared_ptr<MirrorService> mirrored = mirror();
    for (std::string_view head : {"POST /start HTTP/1.1\r\nHost: 127.0.0.1\r\nOrig",
                                  "GET /status HTTP/1.1\r\nHost: 127.0.0.1:1\r\nX-A: b"}) {
        base::Result<TcpStream> client = TcpStream::connect_loopback(*at, 5s);
        ASSERT_TRUE(client);
        base::Result<TcpStream> accepted = listener->accept();
        ASSERT_TRUE(accepted);
        os::HeadReply<TcpStream> reply = serve_http_connection(
            std::move(*accepted), head, os::HeadEnd::whole, base::Error(), *mirrored, *windows_host, options);
        EXPECT_EQ(reply.bytes, http_reply("431 Request Header Fields Too Large",
                                          failure_body("bad request: the head is longer than 532482 bytes")))
            << head;
    }
    EXPECT_TRUE(source->started.empty());
}

// A request line and the 64 header lines allowed, without the blank line.
std::string status_with_64_header_lines() {
    std::string head = "GET /status HTTP/1.1\r\n";
    for (int i = 0; i < 64; ++i)
        head += base::format("X-Line-{}: {}\r\n", i + 1, i + 1);
    return head;
}

// A head that stops at the edge of its limits is read on until its time is up: never
// served from the part that came.
TEST_F(MirrorServer, AHeadCutShortIsNeverServed) {
    options.timings.head_deadline = 600ms;
    start();
    const std::string headers64 = status_with_64_header_lines();
    const std::string heads[] = {
        "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n",
        headers64,
        headers64 + "\r",
        "GET /" + std::string(8186, 'a') + "\n",
        "GET /status HTTP/1.1\r\nX: " + std::string(8186, 'b') + "\n",
    };
    // All at once, so that the time-outs run together.
    std::vector<TcpStream> clients;
    for (const std::string& head : heads) {
        base::Result<TcpStream> client = TcpStream::connect_loopback(port, 5s);
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->write_all(head));
        clients.push_back(std::move(*client));
    }
    for (std::size_t i = 0; i < clients.size(); ++i)
        EXPECT_EQ(read_to_end(clients[i]), timed_out_reply("0.6 seconds")) << heads[i].substr(0, 60);
}

// A head sent a byte at a time, up to a 65th header line, is refused at that line's first
// byte. (Dripped under Wine on a loaded machine, the head can take seconds to come.)
TEST_F(MirrorServer, AHeadDrippedPastItsLastLineIsRefusedAtItsFirstByte) {
    options.timings.head_deadline = 60s;
    start();
    base::Result<TcpStream> slow = TcpStream::connect_loopback(port, 5s);
    ASSERT_TRUE(slow);
    const std::string dripped = status_with_64_header_lines() + "Origin: http://example.com\r\n\r\n";
    std::atomic<bool> replied{false};
    std::thread drip([&] {
        for (std::size_t i = 0; i < dripped.size() && !replied.load(); ++i) {
            if (!slow->write_all(std::string_view(&dripped[i], 1))) return;
            // Now and then a pause, so that the bytes come in many reads.
            if (i % 64 == 0) std::this_thread::sleep_for(1ms);
        }
    });
    std::string reply = read_to_end(*slow);
    replied = true;
    drip.join();
    EXPECT_EQ(reply, http_reply("431 Request Header Fields Too Large",
                                failure_body("bad request: more than 64 header lines")));
}

// A body announced by the head, or a second request sent with the first, is read and
// dropped for a moment after the reply, not answered with a reset, which could cost the
// client the reply it has not read yet; the refusal of another user's program too.
TEST_F(MirrorServer, ABodyAnnouncedByTheHeadIsDrainedAfterTheReply) {
    options.timings.drain_wait = 5s;
    PeerOwner owner = PeerOwner::this_user;
    options.peer_owner = [&owner](const TcpStream&) { return owner; };
    start();
    const std::string no_route = http_reply("404 Not Found", failure_body("no route POST /later"));
    const std::string refusal =
        http_reply("403 Forbidden", failure_body("refused: the caller is not a program of this user"));
    struct Case {
        std::string_view head;
        PeerOwner owner;
        const std::string& reply;
    } cases[] = {
        {"POST /later HTTP/1.1\r\nContent-Length: 8\r\n\r\n", PeerOwner::this_user, no_route},
        {"POST /later HTTP/1.1\r\ncontent-length:  12 \r\n\r\n", PeerOwner::this_user, no_route},
        {"POST /later HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", PeerOwner::this_user, no_route},
        {"POST /later HTTP/1.1\r\n\r\nPOST /again HTTP/1.1\r\n", PeerOwner::this_user, no_route},
        {"POST /later HTTP/1.1\r\nContent-Length: 8\r\n\r\n", PeerOwner::other_user, refusal},
    };
    for (const Case& c : cases) {
        owner = c.owner;
        base::Result<TcpStream> client = TcpStream::connect_loopback(port, 5s);
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->write_all(c.head));
        EXPECT_EQ(read_to_end(*client), c.reply) << c.head;
        // A reset would come back on the first write and fail the second.
        ASSERT_TRUE(client->write_all("abcd"));
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(client->write_all("efgh")) << c.head;
    }
}

// A client that sends on after its reply, a byte now and then, is read from for drain_wait
// in all, not drain_wait after each byte: then the connection is closed.
TEST_F(MirrorServer, TheDrainAfterAReplyHasOneDeadline) {
    options.timings.drain_wait = 300ms;
    start();
    base::Result<TcpStream> client = TcpStream::connect_loopback(port, 5s);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->write_all("POST /later HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n"));
    EXPECT_EQ(read_to_end(*client), http_reply("404 Not Found", failure_body("no route POST /later")));
    auto replied = std::chrono::steady_clock::now();
    // Once closed, a write meets the reset, and the next one fails.
    for (auto until = replied + 5s; std::chrono::steady_clock::now() < until;) {
        if (!client->write_all("b")) break;
        std::this_thread::sleep_for(20ms);
    }
    auto open_for = std::chrono::steady_clock::now() - replied;
    EXPECT_GE(open_for, 250ms);
    EXPECT_LT(open_for, 1s);
}

// Each connection as if from a client program of its own, so that only the limit of all
// connections together applies.
std::optional<std::uint32_t> program_per_connection(const TcpStream& stream) {
    base::Result<os::SocketAddress> peer = stream.peer_address();
    if (!peer) return std::nullopt;
    return peer->port;
}

TEST_F(MirrorServer, ThirtyTwoConnectionsAtOnce) {
    options.timings.head_deadline = 20s;
    options.peer_process = program_per_connection;
    start();
    std::vector<TcpStream> held;
    for (int i = 0; i < 33; ++i) {
        base::Result<TcpStream> c = TcpStream::connect_loopback(port, 5s);
        ASSERT_TRUE(c);
        held.push_back(std::move(*c));
    }
    // One of them, the last to find the places taken (the threads that accept ask each
    // peer before they take the next place, so which one that is, is theirs to say),
    // waits a moment for a place and is closed without a byte: the end of the stream,
    // while the others are held open.
    char buffer[64];
    std::optional<std::size_t> closed;
    for (auto end = std::chrono::steady_clock::now() + 5s;
         !closed && std::chrono::steady_clock::now() < end;) {
        for (std::size_t i = 0; i < held.size() && !closed; ++i) {
            base::Result<std::optional<std::size_t>> n = held[i].read_arrived(buffer);
            if (n && *n && **n == 0) closed = i;
        }
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(closed) << "none was closed";
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(*closed));
    for (TcpStream& c : held) {
        base::Result<std::optional<std::size_t>> n = c.read_arrived(buffer);
        EXPECT_TRUE(n && !*n) << "a second one was closed";
    }
    // Once one ends, a new connection is served.
    ASSERT_TRUE(held.front().write_all("GET /one HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(held.front().set_read_timeout(5s));
    std::string first;
    while (base::Result<std::size_t> got = held.front().read(buffer)) {
        if (*got == 0) break;
        first.append(buffer, *got);
    }
    EXPECT_EQ(first, http_reply("404 Not Found", failure_body("no route GET /one")));
    held.erase(held.begin());
    std::string served;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Until the ended connection's worker gives its place back, a new one waits for
        // a place and may be closed unread (an end of stream, or a reset since the
        // request was sent).
        served = round_trip(port, "GET /again HTTP/1.1\r\n\r\n");
        if (served.starts_with("HTTP/")) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(served, http_reply("404 Not Found", failure_body("no route GET /again")));
    held.clear();
}

// A client that asks for a long reply and never reads it has its connection closed at
// the reply's deadline (write_timeout and the time that reply_rate bytes a second need for
// it), the rest of the reply dropped; another client is answered meanwhile.
TEST_F(MirrorServer, ALongReplyNobodyReadsIsDroppedAtItsDeadline) {
    constexpr std::size_t size = 8 << 20;
    options.timings.write_timeout = 300ms;
    options.timings.reply_rate = 64 << 20;
    Entry long_one;
    long_one.id = "long-entry";
    long_one.at_ms = now_ms();
    long_one.status = Status::done;
    long_one.text.assign(size, 'w');
    ASSERT_TRUE(save_history(history(), {long_one}));
    start();
    base::Result<TcpStream> unread = TcpStream::connect_loopback(port, 5s);
    ASSERT_TRUE(unread);
    ASSERT_TRUE(unread->write_all("GET /history HTTP/1.1\r\n\r\n"));
    std::string status = round_trip(port, "GET /status HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(status.starts_with("HTTP/1.1 200 OK\r\n")) << status.substr(0, 200);
    // Once the reply has begun (its first bytes are read) and its deadline has passed
    // (under half a second later), what the system had taken of it is all that comes,
    // then the end of the stream.
    ASSERT_TRUE(unread->set_read_timeout(10s));
    char buffer[65536];
    base::Result<std::size_t> n = unread->read(buffer);
    ASSERT_TRUE(n) << n.error().message;
    std::size_t got = *n;
    std::this_thread::sleep_for(1500ms);
    while ((n = unread->read(buffer)) && *n > 0)
        got += *n;
    EXPECT_TRUE(n) << n.error().message;
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, size);
}

// The client programs of the connections, as the test names them: by the client's port.
// The server may ask before connect() has returned here, so the query waits a moment for
// the name; a connection the test did not name (a probe of the fixture) has none. The
// query holds the names, so that a server that asks late finds them still there.
struct NamedPrograms {
    std::mutex mutex;
    std::condition_variable named;
    std::map<std::uint16_t, std::uint32_t> of_port;
};

TcpStream connect_as(const std::shared_ptr<NamedPrograms>& programs, std::uint16_t port,
                     std::uint32_t program) {
    base::Result<TcpStream> c = TcpStream::connect_loopback(port, 5s);
    EXPECT_TRUE(c);
    {
        std::lock_guard lock(programs->mutex);
        programs->of_port[c->local_address()->port] = program;
    }
    programs->named.notify_all();
    return std::move(*c);
}

PeerProcessQuery named_query(std::shared_ptr<NamedPrograms> programs) {
    return [programs](const TcpStream& stream) -> std::optional<std::uint32_t> {
        base::Result<os::SocketAddress> peer = stream.peer_address();
        if (!peer) return std::nullopt;
        std::unique_lock lock(programs->mutex);
        if (!programs->named.wait_for(lock, 1s, [&] { return programs->of_port.contains(peer->port); }))
            return std::nullopt;
        return programs->of_port[peer->port];
    };
}

// GET /status as the program named, and the reply.
std::string status_as(const std::shared_ptr<NamedPrograms>& programs, std::uint16_t port,
                      std::uint32_t program) {
    TcpStream asking = connect_as(programs, port, program);
    if (!asking.write_all("GET /status HTTP/1.1\r\n\r\n")) return "write failed";
    return read_to_end(asking);
}

// One program holds every place but one with connections that send nothing: its own
// next request is served in the place left, and every one of them keeps its place until
// its deadline.
TEST_F(MirrorServer, OneClientProgramMayHoldEveryPlace) {
    auto programs = std::make_shared<NamedPrograms>();
    options.peer_process = named_query(programs);
    options.timings.head_deadline = 1500ms;
    start();
    std::vector<TcpStream> held;
    for (int i = 0; i < 31; ++i)
        held.push_back(connect_as(programs, port, 1));
    std::string served = status_as(programs, port, 1);
    EXPECT_TRUE(served.starts_with("HTTP/1.1 200 OK\r\n")) << served;
    for (TcpStream& c : held)
        EXPECT_EQ(read_to_end(c), timed_out_reply("1.5 seconds"));
}

// A whole request finds every place taken by connections still sending their heads: the
// oldest of those that are slow (past a moment after their accept) makes room, closed
// without a byte; the next keeps its place.
TEST_F(MirrorServer, AWholeRequestTakesThePlaceOfASlowOne) {
    auto programs = std::make_shared<NamedPrograms>();
    options.peer_process = named_query(programs);
    options.timings.head_deadline = 20s;
    start();
    std::vector<TcpStream> held;
    for (int i = 0; i < 32; ++i)
        held.push_back(connect_as(programs, port, 100 + static_cast<std::uint32_t>(i)));
    // The oldest has sent half a head and goes on sending.
    ASSERT_TRUE(held.front().write_all("GET /status HTTP/1.1\r\nX-Half: "));
    std::this_thread::sleep_for(300ms);
    std::string served = status_as(programs, port, 1);
    EXPECT_TRUE(served.starts_with("HTTP/1.1 200 OK\r\n")) << served;
    EXPECT_EQ(read_to_end(held.front()), "");
    ASSERT_TRUE(held[1].write_all("GET /next HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(read_to_end(held[1]), http_reply("404 Not Found", failure_body("no route GET /next")));
}

// Four programs of eight connections each announce a body, and send a byte of it every
// 200 ms once they have their reply, connecting again whenever the mirror has closed one:
// an ordinary request of a fifth program is answered within a second all the same.
TEST_F(MirrorServer, ClientsThatSendOnAfterTheirReplyHoldNoWorker) {
    auto programs = std::make_shared<NamedPrograms>();
    options.peer_process = named_query(programs);
    start();
    std::atomic<bool> done{false};
    std::atomic<int> replies{0};
    std::vector<std::thread> attackers;
    for (std::uint32_t program = 1; program <= 4; ++program) {
        for (int i = 0; i < 8; ++i) {
            attackers.emplace_back([&, program] {
                while (!done.load()) {
                    TcpStream c = connect_as(programs, port, program);
                    if (!c.write_all("POST /x HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n")) continue;
                    if (read_to_end(c).starts_with("HTTP/1.1 404")) ++replies;
                    while (!done.load() && c.write_all("b"))
                        std::this_thread::sleep_for(200ms);
                }
            });
        }
    }
    // Every attacker has had a reply and trickles.
    for (auto until = std::chrono::steady_clock::now() + 5s;
         replies.load() < 32 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    EXPECT_GE(replies.load(), 32);
    for (int i = 0; i < 6; ++i) {
        auto asked = std::chrono::steady_clock::now();
        std::string reply = status_as(programs, port, 5);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << i << ": " << reply;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << i;
    }
    done = true;
    for (std::thread& attacker : attackers)
        attacker.join();
}

// The routes' service, whose status waits until it is let go, counting the requests being
// served at once.
class HeldStatus final : public MirrorService {
  public:
    explicit HeldStatus(std::shared_ptr<MirrorService> inner) : inner_(std::move(inner)) {}
    base::json::Value build_status_json() override {
        std::unique_lock lock(mutex_);
        most = std::max(most, ++serving);
        changed_.notify_all();
        changed_.wait(lock, [&] { return released; });
        --serving;
        return base::json::Value::object();
    }
    PhaseSummary dictation_phase() override { return inner_->dictation_phase(); }
    base::Status start_recording(DictationTarget target) override { return inner_->start_recording(target); }
    base::Result<Outcome> stop_and_wait(std::chrono::nanoseconds limit) override {
        return inner_->stop_and_wait(limit);
    }
    base::json::Value recover_dictation() override { return inner_->recover_dictation(); }
    base::Result<std::string> copy_entry(const std::string& id, bool paste, bool raw) override {
        return inner_->copy_entry(id, paste, raw);
    }
    base::Result<std::string> transcribe_again(const std::string& id) override {
        return inner_->transcribe_again(id);
    }
    std::vector<Entry> list_entries() override { return inner_->list_entries(); }

    // Waits until `count` are being served, or a moment has passed.
    void wait_serving(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 2s, [&] { return serving >= count; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released = true;
        changed_.notify_all();
    }

    int serving = 0;
    int most = 0;
    bool released = false;

  private:
    std::shared_ptr<MirrorService> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// The clients whose program cannot be told are one program: eight of their requests are
// served at once, the others wait their turn, as one program's would. (Each once went free
// of any turn, so that a program hidden from the look had all the places.)
TEST_F(MirrorServer, ClientsThatCannotBeToldAreOneProgram) {
    options.peer_process = [](const TcpStream&) -> std::optional<std::uint32_t> { return std::nullopt; };
    auto held = std::make_shared<HeldStatus>(mirror());
    handle = start_http_mirror(0, held, windows_host, options);
    ASSERT_TRUE(wait_bound());
    port = handle->port->load();
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < 12; ++i) {
        clients.emplace_back([&] {
            if (round_trip(port, "GET /status HTTP/1.1\r\n\r\n", false).starts_with("HTTP/1.1 200 OK"))
                ++answered;
        });
    }
    held->wait_serving(12);
    std::this_thread::sleep_for(300ms);
    held->release();
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(answered.load(), 12);
    EXPECT_EQ(held->most, 8);
}

TEST_F(MirrorServer, BindsOnceThePortIsFreeAndStops) {
    base::CapturingLogger* logs = base::capture_logs();
    ASSERT_NE(logs, nullptr);
    (void)logs->take();
    base::Result<os::TcpListener> taken = os::TcpListener::bind_loopback(0);
    ASSERT_TRUE(taken);
    std::uint16_t wanted = *taken->port();
    handle = start_http_mirror(wanted, mirror(), windows_host, options);
    std::this_thread::sleep_for(450ms);
    EXPECT_EQ(handle->port->load(), 0);
    taken = base::fail("released");
    ASSERT_TRUE(wait_bound());
    port = handle->port->load();
    EXPECT_EQ(port, wanted);
    std::vector<std::string> lines;
    for (const base::CapturedRecord& r : logs->take())
        if (r.target == "qv_dictation::http") lines.push_back(r.message);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with(base::format("the HTTP mirror cannot bind 127.0.0.1:{} yet (", wanted)))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with("); trying again every 5 s")) << lines[0];
    EXPECT_EQ(lines[1], base::format("HTTP mirror on http://127.0.0.1:{}", wanted));
    // On 127.0.0.1 alone: another address of the loopback network finds nobody there,
    // as it would find a listener on every interface.
    base::Result<TcpStream> client = TcpStream::connect_loopback(port, 5s);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->peer_address()->to_string(), base::format("127.0.0.1:{}", port));
    client = base::fail("closed");
    EXPECT_FALSE(TcpStream::connect_loopback(os::SocketAddress::ipv4(127, 0, 0, 2, port), 2s));
    EXPECT_EQ(round_trip(port, "GET /x HTTP/1.1\r\n\r\n"),
              http_reply("404 Not Found", failure_body("no route GET /x")));
    handle->stop->store(true);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = nobody_listens(port);
        if (!ended) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended);
}

// A dictation started here would fix the run's time origin that the road test of this
// program expects to fix itself: refused requests start nothing, served ones read.
TEST_F(MirrorServer, OnlyProgramsOfThisUserAreServed) {
    PeerOwner owner = PeerOwner::this_user;
    options.peer_owner = [&owner](const TcpStream&) { return owner; };
    start();
    const std::string refusal =
        http_reply("403 Forbidden", failure_body("refused: the caller is not a program of this user"));
    for (PeerOwner refused : {PeerOwner::other_user, PeerOwner::unknown}) {
        owner = refused;
        EXPECT_EQ(round_trip(port, "POST /start HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), refusal);
        EXPECT_EQ(round_trip(port, "GET /status HTTP/1.1\r\n\r\n"), refusal);
    }
    EXPECT_TRUE(source->started.empty());
    owner = PeerOwner::this_user;
    EXPECT_EQ(round_trip(port, "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
              http_reply("200 OK", settled_status()));
    // Both refusals stay for this user's programs.
    EXPECT_EQ(round_trip(port, "GET /status HTTP/1.1\r\nOrigin: x\r\n\r\n"),
              http_reply("403 Forbidden",
                         failure_body("refused: a request from a web page (it has an Origin header)")));
    EXPECT_EQ(round_trip(port, "GET /status HTTP/1.1\r\nHost: a.b\r\n\r\n"),
              http_reply("403 Forbidden", failure_body("refused: the Host is not loopback")));
}

// How long a client program waits for each read of the reply (qv-http-client's own).
constexpr std::chrono::seconds client_read_limit = 60s;

// One request from a client program in a process of its own; its whole output.
std::string client_program(std::uint16_t port, std::vector<std::string> args) {
#ifdef _WIN32
    const char* exe = ".exe";
#else
    const char* exe = "";
#endif
    os::Command command;
    command.program = qv::testing::program_dir() / (std::string("qv-http-client") + exe);
    command.args = {std::to_string(port)};
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.std_out = os::Stdio::pipe();
    command.std_err = os::Stdio::null();
    base::Result<os::Child> child = os::spawn(command);
    if (!child) return "cannot start the client: " + child.error().message;
    std::optional<os::PipeReader> out = child->take_stdout();
    std::string text = out ? out->read_to_end().value_or("") : "";
    (void)child->wait();
    return text;
}

// The system's own queries of the peer's owner and process: a client in this process and
// a client program of this user are served. (Wine 8 here names the client program's process
// as the owner of its end, and every process of the prefix runs as the same user.) Under
// Wine a question of the TCP table can wait many seconds while other programs ask theirs:
// the client in this process waits as long as the client program does.
TEST_F(MirrorServer, TheSystemsOwnerQuery) {
    options.peer_owner = nullptr;
    options.peer_process = nullptr;
    start();
    const std::string status = http_reply("200 OK", settled_status());
    EXPECT_EQ(round_trip(port, "GET /status HTTP/1.1\r\n\r\n", true, client_read_limit), status);
    EXPECT_EQ(client_program(port, {"GET", "/status"}), status);
}

// With the test's owner query, the same client program is served, and both refusals hold.
TEST_F(MirrorServer, AClientProgramWithTheTestsOwnerQuery) {
    options.peer_owner = [](const TcpStream&) { return PeerOwner::this_user; };
    start();
    EXPECT_EQ(client_program(port, {"GET", "/status"}), http_reply("200 OK", settled_status()));
    EXPECT_EQ(client_program(port, {"POST", "/start", "Origin: http://example.com"}),
              http_reply("403 Forbidden",
                         failure_body("refused: a request from a web page (it has an Origin header)")));
    EXPECT_EQ(client_program(port, {"GET", "/status", "Host: example.com"}),
              http_reply("403 Forbidden", failure_body("refused: the Host is not loopback")));
    EXPECT_TRUE(source->started.empty());
}

}  // namespace
}  // namespace qv::dictation::testing
