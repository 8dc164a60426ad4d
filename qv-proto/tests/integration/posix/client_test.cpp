// The control client against a real peer: a small Python program that listens on a
// local socket and answers the way each test needs.

#include "qv-proto/client.h"
#include "qv-proto/hub.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace qv::proto {

// Failures print as their messages.
void PrintTo(const ControlError& error, std::ostream* out) {
    *out << error.message();
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// argv: socket path, how to answer, seconds to wait before listening.
const char* const peer_script = R"PY(
import json, os, socket, sys, time
path, mode, delay = sys.argv[1], sys.argv[2], float(sys.argv[3])
time.sleep(delay)
if os.path.exists(path):
    os.unlink(path)
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(path)
if mode == "stale":
    listener.close()
    print("ready", flush=True)
    sys.exit(0)
listener.listen(8)
print("ready", flush=True)
conn, _ = listener.accept()
line = b""
while not line.endswith(b"\n"):
    chunk = conn.recv(65536)
    if not chunk:
        break
    line += chunk
replies = {
    "echo": b'{"ok":true,"data":' + json.dumps(line.decode()).encode() + b'}\n',
    "refuse": b'{"ok":false,"error":"no tab 3"}\n',
    "two-lines": b'{"ok":true,"data":1}\n{"ok":false}\n',
    "unfinished": b'{"ok":true,"data":"no line end"}',
    # 16 MiB and one byte, with no line end in them.
    "flood": b"x" * (16 * 1024 * 1024 + 1),
    # The longest reply, its line end included: 16 MiB.
    "longest": b'{"ok":true,"data":"' + b"a" * (16 * 1024 * 1024 - 22) + b'"}\n',
    # A long read of a tab of Japanese lines, over 1 MiB.
    "japanese": b'{"ok":true,"data":' + json.dumps("\u30ed\u30b0\u884c " * 100000, ensure_ascii=False).encode() + b'}\n',
    "characters": ("\u00e9" * 300).encode(),
    "invalid-utf8": b'{"ok":true,"error":"\xff"}\n',
    "not-json": b"  tolvane says hi  \n",
    "close": b"",
}
if mode in replies:
    try:
        conn.sendall(replies[mode])
    except OSError:
        pass
# The flood keeps the connection open: only the client's cap ends its reading.
if mode in ("silent", "flood"):
    time.sleep(60)
conn.close()
)PY";

// One run of the peer, ended when the test ends.
class Peer {
  public:
    Peer(const fs::path& socket, const std::string& mode, double delay_secs = 0) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::string delay = std::to_string(delay_secs);
            ::execlp("python3", "python3", "-c", peer_script, socket.c_str(), mode.c_str(), delay.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        stdout_ = ::fdopen(out[0], "r");
    }
    ~Peer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdout_) std::fclose(stdout_);
    }
    // Waits for the peer's word that it listens (or left its stale socket).
    void wait_ready() {
        char word[16] = {};
        ASSERT_NE(std::fgets(word, sizeof word, stdout_), nullptr) << "the peer did not start";
        ASSERT_STREQ(word, "ready\n");
    }
    // Waits for the peer to end by itself, after its one connection.
    void wait_exit() {
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    std::FILE* stdout_ = nullptr;
};

class ControlClient : public ::testing::Test {
  protected:
    ControlResult ask(const std::string& mode, std::chrono::nanoseconds timeout = 2s) {
        Peer peer(socket, mode);
        peer.wait_ready();
        return request_once(socket, Request::Ping{}, timeout);
    }

    testing::TempDir temp;
    fs::path socket = temp / "tolvane.sock";
};

TEST_F(ControlClient, NoSocketFileIsNotRunningAtOnce) {
    auto start = Clock::now();
    ControlResult result = request_once(socket, Request::Status{}, 10s);
    EXPECT_LT(Clock::now() - start, 1s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (ControlError{ControlError::Kind::NotRunning, ""}));
    EXPECT_EQ(result.error().message(), "tolvane is not running");

    // The same for a folder that is not there at all, and for the hub's socket.
    EXPECT_EQ(request_once(temp / "no" / "such" / "tolvane.sock", Request::Ping{}, 10s).error().kind,
              ControlError::Kind::NotRunning);
    EXPECT_EQ(encode_hub_command(temp / "tolvane-hub.sock", hub::Status{}, 10s).error().kind,
              ControlError::Kind::NotRunning);
    EXPECT_LT(Clock::now() - start, 1s);
}

TEST_F(ControlClient, StaleSocketFileIsNotRunning) {
    Peer peer(socket, "stale");
    peer.wait_ready();
    peer.wait_exit();
    ASSERT_TRUE(fs::exists(socket));
    auto start = Clock::now();
    ControlResult result = request_once(socket, Request::Ping{}, 10s);
    EXPECT_LT(Clock::now() - start, 1s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ControlError::Kind::NotRunning);
}

TEST_F(ControlClient, SendsExactlyOneLineAndReadsTheFirstReplyLine) {
    {
        Peer peer(socket, "echo");
        peer.wait_ready();
        ControlResult result = request_once(socket, Request::TabSend{2, "ls", true, std::nullopt}, 2s);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(
            *result,
            (Response{
                true, std::nullopt,
                json::Value(
                    "{\"cmd\":\"tab-send\",\"tab\":2,\"text\":\"ls\",\"enter\":true,\"session\":null}\n")}));
    }
    {
        Peer peer(socket, "echo");
        peer.wait_ready();
        ControlResult result =
            encode_hub_command(socket, hub::PairNew{"device", std::nullopt, std::nullopt}, 2s);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(
            result->data,
            json::Value("{\"cmd\":\"pair-new\",\"kind\":\"device\",\"channel\":null,\"scope\":null}\n"));
    }
    EXPECT_EQ(ask("two-lines"), (Response{true, std::nullopt, json::Value(1)}));
    // A reply that ends with the connection instead of a line end still counts.
    EXPECT_EQ(ask("unfinished"), (Response{true, std::nullopt, json::Value("no line end")}));
    // A refusal is a reply like any other.
    EXPECT_EQ(ask("refuse"), (Response{false, "no tab 3", {}}));
}

TEST_F(ControlClient, RepliesThatAreNotAResponseAreUnreadable) {
    struct Case {
        const char* mode;
        std::string detail;
        std::string shown;  // after "unreadable reply from the app: "; the detail when empty
    };
    const Case cases[] = {
        // An app that ended while the request was with it.
        {"close", "", "the app ended the connection before answering"},
        {"not-json", "tolvane says hi", ""},
        // Characters, not bytes.
        {"characters",
         [] {
             std::string e;
             for (int i = 0; i < 200; ++i)
                 e += "\xC3\xA9";
             return e;
         }(),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ControlResult result = ask(c.mode);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), (ControlError{ControlError::Kind::UnreadableReply, c.detail}));
        EXPECT_EQ(result.error().message(),
                  "unreadable reply from the app: " + (c.shown.empty() ? c.detail : c.shown));
    }
}

// The client reads what the app may send, 16 MiB with the line end, whatever the text; a
// peer that sends more without a line end is told apart from an app's unreadable reply.
TEST_F(ControlClient, RepliesUpToTheLongestTheAppSendsAreRead) {
    ASSERT_EQ(max_reply_line, 16u * 1024 * 1024);
    ControlResult longest = ask("longest", 20s);
    ASSERT_TRUE(longest) << longest.error().message();
    ASSERT_TRUE(longest->data.is_string());
    EXPECT_EQ(longest->data.as_string()->size(), max_reply_line - 22);

    ControlResult japanese = ask("japanese", 20s);
    ASSERT_TRUE(japanese) << japanese.error().message();
    std::string expected;
    for (int i = 0; i < 100000; ++i)
        expected += "\xE3\x83\xAD\xE3\x82\xB0\xE8\xA1\x8C ";
    EXPECT_EQ(japanese->data, json::Value(expected));

    // Cut at the cap, though the peer sends more and stays connected.
    ControlResult flood = ask("flood", 20s);
    ASSERT_FALSE(flood);
    EXPECT_EQ(flood.error().kind, ControlError::Kind::SocketError);
    EXPECT_EQ(flood.error().message(),
              "control socket: the reply is longer than 16777216 bytes, the most this program reads");
}

TEST_F(ControlClient, InvalidUtf8IsASocketError) {
    ControlResult result = ask("invalid-utf8");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "control socket: stream did not contain valid UTF-8");
}

TEST_F(ControlClient, ASilentPeerEndsWithTheTimeOutAndIsNotRetried) {
    Peer peer(socket, "silent");
    peer.wait_ready();
    auto start = Clock::now();
    ControlResult result = request_with_retry(socket, Request::Ping{}, 300ms, 10s);
    auto waited = Clock::now() - start;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ControlError::Kind::SocketError);
    EXPECT_EQ(result.error().message(), "control socket: Resource temporarily unavailable (os error 11)");
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 5s);
}

TEST_F(ControlClient, AZeroTimeOutIsRefused) {
    Peer peer(socket, "echo");
    peer.wait_ready();
    ControlResult result = request_once(socket, Request::Ping{}, 0s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "control socket: cannot set a 0 duration timeout");
}

TEST_F(ControlClient, RetryReachesAnAppThatComesUpLate) {
    Peer peer(socket, "echo", 1.0);
    auto start = Clock::now();
    // The window is far longer than the peer's 1 s delay: a loaded machine can take
    // seconds to start the peer's interpreter, and only the retrying matters here.
    ControlResult result = request_with_retry(socket, Request::Quit{}, 2s, 30s);
    EXPECT_GE(Clock::now() - start, 900ms);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->data, json::Value("{\"cmd\":\"quit\"}\n"));
}

TEST_F(ControlClient, RetryGivesUpWithNotRunningAfterTheLongestWait) {
    auto start = Clock::now();
    ControlResult result = request_with_retry(socket, Request::Ping{}, 10s, 300ms);
    EXPECT_GE(Clock::now() - start, 300ms);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ControlError::Kind::NotRunning);
}

}  // namespace
}  // namespace qv::proto
