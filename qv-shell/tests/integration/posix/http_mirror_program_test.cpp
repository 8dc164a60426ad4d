// The HTTP mirror of the real program: tolvane --background with the fake speech helper,
// the mirror switched on or off in settings.toml, asked over a loopback connection.

#include "program_run.h"
#include "qv-base/json.h"
#include "qv-config/dirs.h"
#include "qv-os/error.h"
#include "qv-os/socket.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::shell::testing::Ran;
using qv::shell::testing::run_program;
using qv::testing::TempDir;

namespace {

// A port free a moment ago.
std::uint16_t free_port() {
    auto listener = qv::os::TcpListener::bind_loopback(0);
    EXPECT_TRUE(listener);
    if (!listener) return 0;
    auto port = listener->port();
    EXPECT_TRUE(port);
    return port ? *port : 0;
}

// One request, the whole reply; an empty text when nothing answered.
std::string ask(std::uint16_t port, std::string_view request) {
    auto stream = qv::os::TcpStream::connect_loopback(port, 2s);
    if (!stream) return "";
    if (!stream->set_read_timeout(5s)) return "";
    if (!stream->write_all(request)) return "";
    std::string reply;
    char buffer[4096];
    for (;;) {
        auto got = stream->read(buffer);
        if (!got || *got == 0) break;
        reply.append(buffer, *got);
    }
    return reply;
}

std::string body_of(const std::string& reply) {
    auto at = reply.find("\r\n\r\n");
    return at == std::string::npos ? "" : reply.substr(at + 4);
}

// Processes of this user that hold many descriptors between them, as a browser and an
// editor do, until dropped. The children only make system calls, so they may be forked
// while other threads of the test run.
class DescriptorHolders {
  public:
    explicit DescriptorHolders(int wanted) {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        const int each = static_cast<int>(std::min<rlim_t>(limit.rlim_max, 8192)) - 16;
        for (int held = 0; each > 0 && held < wanted; held += each) {
            pid_t child = ::fork();
            if (child < 0) break;
            if (child == 0) {
                ::close(pipe_fds[1]);
                rlimit raised{limit.rlim_max, limit.rlim_max};
                ::setrlimit(RLIMIT_NOFILE, &raised);
                int null = ::open("/dev/null", O_RDONLY);
                for (int i = 0; null >= 0 && i < each && ::dup(null) >= 0; ++i) {
                }
                char byte;
                while (::read(pipe_fds[0], &byte, 1) != 0) {
                }
                ::_exit(0);
            }
            children_.push_back(child);
            held_ += each;
        }
        ::close(pipe_fds[0]);
        let_go_ = pipe_fds[1];
    }
    ~DescriptorHolders() {
        if (let_go_ >= 0) ::close(let_go_);
        for (pid_t child : children_)
            ::waitpid(child, nullptr, 0);
    }
    int held() const { return held_; }

  private:
    std::vector<pid_t> children_;
    int let_go_ = -1;
    int held_ = 0;
};

// Sends `requests` GET /status one after another, each on a new connection; the longest
// round trip in milliseconds, -1 when one failed. Only system calls, no allocation, so
// that a child of fork() can run it.
long slowest_status_request(std::uint16_t port, int requests) {
    static const char request[] = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    long worst = 0;
    for (int i = 0; i < requests; ++i) {
        timespec start{}, end{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request - 1))
            return -1;
        char reply[4096];
        ssize_t got = 0;
        for (ssize_t n; (n = ::recv(fd, reply + std::min<ssize_t>(got, 64), sizeof reply - 64, 0)) > 0;)
            got += n;
        ::close(fd);
        if (got < 12 || std::memcmp(reply, "HTTP/1.1 200", 12) != 0) return -1;
        ::clock_gettime(CLOCK_MONOTONIC, &end);
        worst = std::max(worst, (end.tv_sec - start.tv_sec) * 1000L + (end.tv_nsec - start.tv_nsec) / 1000000L);
    }
    return worst;
}

class MirrorProgram : public ::testing::Test {
  protected:
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    fs::path program = qv::testing::program_dir() / "tolvane";
    std::map<std::string, std::string> env = {
        {"QV_NO_TRAY", "1"},
        {"QV_SKIP_SHORTCUTS", "1"},
        {"QV_SKIP_KELDA_HEALTH", "1"},
        {"QV_SKIP_SPEECH_CHECK", "1"},
        {"QV_STT_BIN", (qv::testing::program_dir() / "qv-fake-stt").string()}};
    qv::shell::testing::BackgroundApp app{program, tmp.path()};
    std::uint16_t port = free_port();

    void write_settings(bool mirror) {
        fs::create_directories(tmp / "config" / "tolvane");
        qv::testing::write_file(tmp / "config" / "tolvane" / "settings.toml",
                                std::string("[dictation]\nhttp_mirror = ") + (mirror ? "true" : "false") +
                                    "\nhttp_port = " + std::to_string(port) + "\n");
    }
    Ran run(std::string switch_, std::vector<std::string> more = {}) {
        std::vector<std::string> args{std::move(switch_)};
        args.insert(args.end(), more.begin(), more.end());
        return run_program(program, std::move(args), tmp.path(), env);
    }
    bool start_app() { return app.start(env); }
    // The program with the mirror on, once the mirror takes connections.
    bool start_mirror() {
        if (port == 0) return false;
        write_settings(true);
        if (!start_app()) return false;
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            if (qv::os::TcpStream::connect_loopback(port, 1s)) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::string log() { return qv::testing::read_file(qv::config::app_state_dir(dirs) / "tolvane.log"); }
};

TEST_F(MirrorProgram, SwitchedOnItLogsItsAddressAndItsStatusIsTheProgramsDictationStatus) {
    ASSERT_NE(port, 0);
    write_settings(true);
    ASSERT_TRUE(start_app());
    std::string line =
        " INFO  qv_dictation::http: HTTP mirror on http://127.0.0.1:" + std::to_string(port) + "\n";
    for (auto end = std::chrono::steady_clock::now() + 10s;
         log().find(line) == std::string::npos && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(log().find(line), std::string::npos) << log();

    std::string reply =
        ask(port, "GET /status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    ASSERT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    auto mirrored = qv::base::json::parse(body_of(reply));
    ASSERT_TRUE(mirrored) << reply;

    Ran status = run("--status", {"--json"});
    ASSERT_EQ(status.exit, 0) << status;
    auto program_status = qv::base::json::parse(status.out);
    ASSERT_TRUE(program_status) << status;
    const qv::base::json::Value* detail = program_status->find("dictation_detail");
    ASSERT_NE(detail, nullptr) << status;
    EXPECT_TRUE(*mirrored == *detail) << reply << "\n" << status;

    std::string window = ask(port, "POST /windows/history HTTP/1.1\r\n\r\n");
    EXPECT_EQ(body_of(window), R"({"ok":true,"window":"history"})") << window;
    // A name of another case is refused with the name quoted (the control request's
    // refusal has it bare).
    std::string wrong = ask(port, "POST /windows/History HTTP/1.1\r\n\r\n");
    EXPECT_EQ(body_of(wrong),
              R"({"ok":false,"error":"no window \"History\"; use history, settings or connectors"})")
        << wrong;

    // A web page is refused by the real program as well.
    std::string from_page =
        ask(port, "POST /start HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://example.com\r\n\r\n");
    EXPECT_EQ(from_page.rfind("HTTP/1.1 403 ", 0), 0u) << from_page;
}

// 48 connections that send nothing and four that send a header byte now and then, all
// held open: an ordinary request is still answered.
TEST_F(MirrorProgram, SilentAndSlowClientsLeaveRoomForAnOrdinaryRequest) {
    ASSERT_TRUE(start_mirror());
    std::vector<qv::os::TcpStream> silent;
    for (int i = 0; i < 48; ++i) {
        auto c = qv::os::TcpStream::connect_loopback(port, 2s);
        ASSERT_TRUE(c);
        silent.push_back(std::move(*c));
    }
    std::vector<qv::os::TcpStream> slow;
    for (int i = 0; i < 4; ++i) {
        auto c = qv::os::TcpStream::connect_loopback(port, 2s);
        ASSERT_TRUE(c);
        slow.push_back(std::move(*c));
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        std::string head = "GET /status HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
        for (std::size_t i = 0; i < head.size() && !done.load(); ++i) {
            for (auto& c : slow)
                (void)c.write_all(std::string_view(&head[i], 1));
            std::this_thread::sleep_for(100ms);
        }
    });
    std::string reply = ask(port, "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    done = true;
    trickle.join();
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    EXPECT_TRUE(qv::base::json::parse(body_of(reply))) << reply;
}

// Sixteen connections announce a body and send a byte of it every 200 ms once they have
// their reply, connecting again whenever the program closes one: ordinary requests are
// answered within a second all the same.
TEST_F(MirrorProgram, ClientsThatSendOnAfterTheirReplyLockNobodyOut) {
    ASSERT_TRUE(start_mirror());
    std::atomic<bool> done{false};
    std::atomic<int> replies{0};
    std::vector<std::thread> trickling;
    for (int i = 0; i < 16; ++i) {
        trickling.emplace_back([&] {
            while (!done.load()) {
                auto c = qv::os::TcpStream::connect_loopback(port, 2s);
                if (!c || !c->set_read_timeout(5s)) continue;
                if (!c->write_all("POST /nothing HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n")) continue;
                char buffer[4096];
                std::string reply;
                for (;;) {
                    auto got = c->read(buffer);
                    if (!got || *got == 0) break;
                    reply.append(buffer, *got);
                }
                if (reply.starts_with("HTTP/1.1 404")) ++replies;
                while (!done.load() && c->write_all("b"))
                    std::this_thread::sleep_for(200ms);
            }
        });
    }
    for (auto end = std::chrono::steady_clock::now() + 5s;
         replies.load() < 16 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(10ms);
    EXPECT_GE(replies.load(), 16);
    for (int i = 0; i < 6; ++i) {
        auto asked = std::chrono::steady_clock::now();
        std::string reply = ask(port, "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << i << ": " << reply;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << i;
    }
    done = true;
    for (std::thread& t : trickling)
        t.join();
}

// One request sent by a thread of its own while this one reads: a server that answers
// before it has read everything leaves the rest unsent. The reply, and whether the server
// closed the connection after it (an end of the stream, or a reset as it closes with the
// rest unread) rather than leave the reading to time out.
struct Answer {
    std::string reply;
    bool closed = false;
};
Answer ask_while_sending(std::uint16_t port, const std::string& request) {
    Answer answer;
    auto stream = qv::os::TcpStream::connect_loopback(port, 2s);
    if (!stream || !stream->set_read_timeout(10s)) return answer;
    std::thread sending([&] { (void)stream->write_all(request); });
    char buffer[4096];
    for (;;) {
        auto got = stream->read(buffer);
        if (!got || *got == 0) {
            answer.closed = got || got.error().message != qv::os::timed_out_error().message;
            break;
        }
        answer.reply.append(buffer, *got);
    }
    // The server has closed; a send still going fails at once.
    (void)stream->shutdown_write();
    sending.join();
    return answer;
}

// A page in a browser sends what it is allowed to: a request target as long as it likes,
// then its own Host and Origin lines. Pushed past the lines the mirror reads, they were
// once never seen, and the request was served as if it had neither. A head is now served
// only when it was read whole: a request line over 8,192 bytes is refused with 414, a
// header line over it or more than 64 header lines with 431, and the head at the very
// edge of both limits is still read whole and judged on all its lines.
TEST_F(MirrorProgram, OnlyAHeadReadWholeIsServed) {
    ASSERT_TRUE(start_mirror());
    const std::string here = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string foreign = "Host: rebound.example:" + std::to_string(port) + "\r\n";
    const std::string page = "Origin: http://page.example\r\n";
    const std::string long_query = "?" + std::string(600000, 'a');
    std::string many_lines;
    for (int i = 1; i <= 64; ++i)
        many_lines += "X-Line-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
    // A request line and 64 header lines of 8,192 bytes each, line ends included, the last
    // one `last` padded with spaces, then the blank line.
    auto at_the_limits = [](const std::string& last) {
        const std::string version = " HTTP/1.1\r\n";
        std::string head = "GET /status?";
        head += std::string(8192 - head.size() - version.size(), 'a') + version;
        for (int i = 1; i < 64; ++i) {
            std::string name = "X-Fill-" + std::to_string(i) + ": ";
            head += name + std::string(8190 - name.size(), 'b') + "\r\n";
        }
        return head + last + std::string(8190 - last.size(), ' ') + "\r\n\r\n";
    };
    struct Case {
        std::string request;
        std::string status;
    } cases[] = {
        {"GET /status" + long_query + " HTTP/1.1\r\n" + foreign + "\r\n", "414 URI Too Long"},
        {"GET /history" + long_query + " HTTP/1.1\r\n" + here + page + "\r\n", "414 URI Too Long"},
        {"POST /toggle" + long_query + " HTTP/1.1\r\n" + here + page + "\r\n", "414 URI Too Long"},
        {"GET /status" + long_query + " HTTP/1.1\r\n" + here + "\r\n", "414 URI Too Long"},
        {"GET /status HTTP/1.1\r\n" + many_lines + page + "\r\n", "431 Request Header Fields Too Large"},
        {"GET /status HTTP/1.1\r\n" + many_lines + foreign + "\r\n", "431 Request Header Fields Too Large"},
        {"GET /status HTTP/1.1\r\n" + here + "X-Long: " + std::string(9000, 'a') + "\r\n" + page + "\r\n",
         "431 Request Header Fields Too Large"},
        {at_the_limits("Origin: http://page.example"), "403 Forbidden"},
        {at_the_limits("Host: rebound.example"), "403 Forbidden"},
        {at_the_limits("Host: 127.0.0.1:" + std::to_string(port)), "200 OK"},
    };
    for (const Case& c : cases) {
        Answer answer = ask_while_sending(port, c.request);
        const std::string what = c.request.substr(0, 30) + " ... " + c.request.substr(c.request.size() - 40);
        EXPECT_EQ(answer.reply.substr(0, answer.reply.find("\r\n")), "HTTP/1.1 " + c.status) << what;
        EXPECT_TRUE(answer.closed) << what;
        const std::string body = body_of(answer.reply);
        EXPECT_TRUE(qv::base::json::parse(body)) << what << "\n" << answer.reply;
        if (c.status != "200 OK") {
            EXPECT_TRUE(body.starts_with(R"({"ok":false,"error":")")) << what << "\n" << body;
        }
    }
}

// The slowest request of `clients` programs started now, in milliseconds; -1 when one failed.
long slowest_of_new_programs(std::uint16_t port, int clients, int requests) {
    std::vector<pid_t> children;
    for (int i = 0; i < clients; ++i) {
        pid_t child = ::fork();
        if (child < 0) break;
        if (child == 0) {
            long slowest = slowest_status_request(port, requests);
            ::_exit(slowest < 0 ? 255 : static_cast<int>(std::min(slowest / 20, 254L)));
        }
        children.push_back(child);
    }
    long slowest = static_cast<int>(children.size()) == clients ? 0 : -1;
    for (pid_t child : children) {
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) {
            slowest = -1;
        } else if (slowest >= 0) {
            slowest = std::max(slowest, WEXITSTATUS(status) * 20L);
        }
    }
    return slowest;
}

// The slowest request of `clients` threads of this program, in milliseconds; -1 when one failed.
long slowest_of_threads_here(std::uint16_t port, int clients, int requests) {
    std::atomic<long> slowest{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            long took = slowest_status_request(port, requests);
            long seen = slowest.load();
            while ((took < 0 || took > seen) && seen >= 0 && !slowest.compare_exchange_weak(seen, took)) {
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return slowest.load();
}

// Programs of this user that hold twenty thousand descriptors between them, and forty
// clients that send requests one after another. Programs younger than the holders (started
// after them) are served about as fast as the same programs were before the holders
// started: the client's process was once looked for under the server's lock through every
// descriptor of every older program first, and their slowest request took seconds beside
// the holders against a fraction of a second without them. Threads of one program older
// than the holders (this test) are found among the recent holders of sockets, so they are
// not slowed by seconds either. The times without the holders are measured in the same
// run, so a busy machine slows both alike.
TEST_F(MirrorProgram, ProgramsHoldingManyDescriptorsSlowNoRequestDown) {
    ASSERT_TRUE(start_mirror());
    constexpr int clients = 40;
    constexpr int requests = 10;
    const long programs_alone = slowest_of_new_programs(port, clients, requests);
    const long threads_alone = slowest_of_threads_here(port, clients, requests);
    ASSERT_GE(programs_alone, 0) << "a request failed";
    ASSERT_GE(threads_alone, 0) << "a request failed";

    DescriptorHolders holders(20000);
    if (holders.held() < 20000) GTEST_SKIP() << "cannot hold 20,000 descriptors here";
    const long programs_beside = slowest_of_new_programs(port, clients, requests);
    ASSERT_GE(programs_beside, 0) << "a request failed";
    EXPECT_LE(programs_beside, 2 * programs_alone + 500)
        << "programs younger than the holders: the slowest request took " << programs_beside
        << " ms, and " << programs_alone << " ms before the holders started";
    // This program's first request beside the holders may look through them once.
    ASSERT_GE(slowest_of_threads_here(port, 1, 1), 0) << "a request failed";
    const long threads_beside = slowest_of_threads_here(port, clients, requests);
    ASSERT_GE(threads_beside, 0) << "a request failed";
    EXPECT_LE(threads_beside, 2 * threads_alone + 2000)
        << "a program older than the holders: the slowest request took " << threads_beside
        << " ms, and " << threads_alone << " ms before the holders started";
}

TEST_F(MirrorProgram, SwitchedOffNothingListens) {
    ASSERT_NE(port, 0);
    write_settings(false);
    ASSERT_TRUE(start_app());
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(qv::os::TcpStream::connect_loopback(port, 1s));
    EXPECT_EQ(log().find("HTTP mirror"), std::string::npos) << log();
}

}  // namespace
