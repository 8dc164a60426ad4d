// The mirror against callers it must not serve: a program of another user, many of them
// beside this user's, and a web page in a real browser.
#include "../../pipeline_fixture.h"

#include "qv-base/format.h"
#include "qv-base/json.h"
#include "qv-base/unicode.h"
#include "qv-dictation/http_mirror.h"
#include "qv-os/peer_search.h"
#include "qv-os/socket.h"
#include "qv-testing/descriptors.h"
#include "qv-testing/scripted_server.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace qv::dictation::testing {
namespace {

using namespace std::chrono_literals;
using os::TcpListener;
using os::TcpStream;

class NoWindows final : public MirrorWindows {
  public:
    base::Status post_open_window(std::string_view) override { return {}; }
    bool post_show_orb(std::uint8_t) override { return true; }
};

std::string run_command(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

bool program_exists(const char* path) {
    return ::access(path, X_OK) == 0;
}

struct MirrorPeers : ServiceFixture {
    std::optional<MirrorHandle> handle;
    std::uint16_t port = 0;

    void SetUp() override {
        install_model();
        make();
    }
    void TearDown() override {
        if (!handle) return;
        handle->stop->store(true);
        std::this_thread::sleep_for(400ms);
    }
    void start() {
        // The system's own owner query.
        handle = start_http_mirror(0, mirror_service(service), std::make_shared<NoWindows>());
        for (int i = 0; i < 500 && handle->port->load() == 0; ++i)
            std::this_thread::sleep_for(10ms);
        port = handle->port->load();
        ASSERT_NE(port, 0);
    }
    std::string ask(std::string_view request) {
        base::Result<TcpStream> client = TcpStream::connect_loopback(port, 5s);
        if (!client) return "";
        (void)client->set_read_timeout(10s);
        (void)client->write_all(request);
        std::string reply;
        char buffer[4096];
        while (base::Result<std::size_t> n = client->read(buffer)) {
            if (*n == 0) break;
            reply.append(buffer, *n);
        }
        return reply;
    }
};

constexpr const char* peer_client_script = R"(
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(sys.argv[2].encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
s.shutdown(socket.SHUT_WR)
out = b""
while True:
    d = s.recv(4096)
    if not d: break
    out += d
sys.stdout.write(out.decode())
)";

TEST_F(MirrorPeers, AProgramOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a client as another user needs root (setpriv to nobody)";
    if (!program_exists("/usr/bin/setpriv") || !program_exists("/usr/bin/python3"))
        GTEST_SKIP() << "setpriv or /usr/bin/python3 is missing";
    start();
    qv::testing::TempDir scratch;
    std::filesystem::path script = scratch / "client.py";
    qv::testing::write_file(script, peer_client_script);
    std::filesystem::permissions(scratch.path(), std::filesystem::perms::all);
    std::filesystem::permissions(script, std::filesystem::perms::all);
    std::string as_nobody = run_command(base::format(
        "setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 {} {} 'POST /start' 2>&1",
        script.string(), port));
    const std::string body = R"({"ok":false,"error":"refused: the caller is not a program of this user"})";
    EXPECT_EQ(as_nobody,
              base::format("HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: "
                           "{}\r\nConnection: close\r\n\r\n{}",
                           body.size(), body));
    EXPECT_TRUE(source->started.empty());
    // The same client as this user is served. (It only reads: a dictation started here
    // would fix the run's time origin that the road test of this program expects to fix.)
    std::string as_us =
        run_command(base::format("/usr/bin/python3 {} {} 'GET /status' 2>&1", script.string(), port));
    EXPECT_TRUE(as_us.starts_with("HTTP/1.1 200 OK\r\n")) << as_us;
    EXPECT_TRUE(as_us.ends_with(*base::json::write(service->build_status_json()))) << as_us;
}

// A client of user nobody, in a child process that keeps no descriptor of this one: it
// asks for /status one connection after another, reading each reply, until `until`.
pid_t nobody_asking(std::uint16_t port, std::chrono::steady_clock::time_point until) {
    pid_t child = ::fork();
    if (child != 0) return child;
    ::syscall(SYS_close_range, 3u, ~0u, 0u);
    constexpr uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
    static const char request[] = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    while (std::chrono::steady_clock::now() < until) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            (void)::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
            char reply[4096];
            while (::recv(fd, reply, sizeof reply, 0) > 0) {
            }
        }
        if (fd >= 0) ::close(fd);
    }
    ::_exit(0);
}

// Thirty-two clients of another user ask one after another, while a program of this user
// (this one, which runs the mirror) holds 19,000 descriptors: this user's requests are
// answered within a second at every try. The process holding each connection of the
// other user was once looked for through every descriptor of every program of this user,
// a look that can never find it, under the server's lock.
TEST_F(MirrorPeers, ThisUsersRequestsAreAnsweredWhateverAnotherUserDoes) {
    if (::geteuid() != 0) GTEST_SKIP() << "running clients as another user (nobody) needs root";
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit kept = limit;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 20000);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 20000)
        GTEST_SKIP() << "cannot hold 19,000 descriptors here";
    std::vector<int> held;
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    while (held.size() < 19000) {
        int fd = ::fcntl(null, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) break;
        held.push_back(fd);
    }
    start();
    // This program is found among this user's once, before the other user's clients come:
    // what that first look costs is not theirs.
    EXPECT_TRUE(ask("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n"));
    auto until = std::chrono::steady_clock::now() + 6s;
    std::vector<pid_t> clients;
    for (int i = 0; i < 32; ++i)
        clients.push_back(nobody_asking(port, until));
    std::this_thread::sleep_for(300ms);
    std::vector<std::string> slow;
    for (int i = 0; i < 8; ++i) {
        auto asked = std::chrono::steady_clock::now();
        std::string reply = ask("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        auto took = std::chrono::steady_clock::now() - asked;
        if (!reply.starts_with("HTTP/1.1 200 OK\r\n") || took >= 1s)
            slow.push_back(std::to_string(i) + ": " + std::to_string(took / 1ms) + " ms, " +
                           reply.substr(0, 30));
        std::this_thread::sleep_for(100ms);
    }
    int refused_children = 0;
    for (pid_t client : clients) {
        int status = 0;
        ::waitpid(client, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3) ++refused_children;
    }
    for (int fd : held)
        ::close(fd);
    ::close(null);
    ::setrlimit(RLIMIT_NOFILE, &kept);
    if (refused_children > 0) GTEST_SKIP() << "this machine cannot run as nobody";
    ASSERT_EQ(held.size(), 19000u);
    EXPECT_TRUE(slow.empty()) << slow.size() << " of 8 slow or failed, the first: " << slow.front();
}

constexpr const char* page_html = R"(<!DOCTYPE html>
<html><body><pre id="out"></pre><iframe name="sink"></iframe>
<form id="form" method="POST" action="MIRROR/start" target="sink"><input name="a" value="b"></form>
<script>
const M = "MIRROR";
const out = document.getElementById("out");
function note(s) { out.textContent += s + "\n"; }
async function attempt(name, request) {
  try {
    const r = await request;
    let t = "";
    try { t = await r.text(); } catch (e) { t = "unreadable"; }
    note(name + ": " + r.status + " " + t);
  } catch (e) { note(name + ": failed"); }
}
(async () => {
  await attempt("start cors", fetch(M + "/start", {method: "POST"}));
  await attempt("start no-cors", fetch(M + "/start", {method: "POST", mode: "no-cors"}));
  await attempt("toggle cors", fetch(M + "/toggle", {method: "POST"}));
  await attempt("toggle no-cors", fetch(M + "/toggle", {method: "POST", mode: "no-cors"}));
  await attempt("history cors", fetch(M + "/history"));
  await attempt("history no-cors", fetch(M + "/history", {mode: "no-cors"}));
  await new Promise(done => {
    const frame = document.querySelector("iframe");
    frame.onload = () => {
      try { note("form: " + frame.contentDocument.body.innerText); } catch (e) { note("form: unreadable"); }
      done();
    };
    document.getElementById("form").submit();
  });
  await new Promise(done => {
    const image = new Image();
    image.onload = () => { note("image: loaded " + image.width); done(); };
    image.onerror = () => { note("image: error"); done(); };
    image.src = M + "/status";
  });
  note("finished");
})();
</script></body></html>
)";

TEST_F(MirrorPeers, AWebPageInABrowserReadsNothingAndStartsNothing) {
    if (!program_exists("/usr/bin/chromium"))
        GTEST_SKIP() << "chromium is not installed (scripts/setup.sh adds it)";
    // One entry with a known text (no dictation: it would fix the run's time origin that
    // the road test of this program expects to fix).
    Entry known;
    known.id = "known-entry";
    known.at_ms = now_ms();
    known.status = Status::done;
    known.text = "zebra secret 4711";
    ASSERT_TRUE(save_history(history(), {known}));
    ASSERT_EQ(only_entry().text, "zebra secret 4711");
    start();

    // Every request from the browser to the mirror passes a relay that notes its head and
    // the mirror's status line.
    std::mutex log_mutex;
    std::vector<std::pair<std::string, std::string>> relayed;
    qv::testing::ScriptedServer relay([&](const std::string& request) -> std::optional<std::string> {
        std::string reply = ask(request);
        std::lock_guard g(log_mutex);
        relayed.emplace_back(request.substr(0, request.find("\r\n\r\n")),
                             reply.substr(0, reply.find("\r\n")));
        return reply;
    });
    std::string page = page_html;
    for (std::size_t at; (at = page.find("MIRROR")) != std::string::npos;)
        page.replace(at, 6, base::format("http://127.0.0.1:{}", relay.port()));
    qv::testing::ScriptedServer site([&](const std::string&) -> std::optional<std::string> {
        return base::format(
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: {}\r\nConnection: "
            "close\r\n\r\n{}",
            page.size(), page);
    });
    qv::testing::TempDir profile;
    std::string sandbox = ::geteuid() == 0 ? "--no-sandbox " : "";
    std::string dom = run_command(base::format(
        "timeout 120 /usr/bin/chromium --headless {}--disable-gpu --no-first-run --user-data-dir={} "
        "--virtual-time-budget=10000 --dump-dom http://127.0.0.1:{}/ 2>/dev/null",
        sandbox, profile.path().string(), site.port()));

    ASSERT_NE(dom.find("finished"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("4711"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("phase"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("startedMs"), std::string::npos) << dom;
    EXPECT_TRUE(source->started.empty());

    std::lock_guard g(log_mutex);
    int posts = 0;
    int history_reads = 0;
    int image_gets = 0;
    for (const auto& [head, status] : relayed) {
        bool has_origin = base::ascii_lowercase(head).find("\r\norigin:") != std::string::npos;
        // Whatever carries an Origin is refused; every POST does, and so does the
        // history fetch that could have read the reply.
        if (has_origin) {
            EXPECT_EQ(status, "HTTP/1.1 403 Forbidden") << head;
        }
        if (head.starts_with("POST ")) {
            ++posts;
            EXPECT_TRUE(has_origin) << head;
        }
        if (head.starts_with("GET /history ") && has_origin) ++history_reads;
        // The image's GET goes without an Origin: it reached the mirror, and the page
        // could not read what came back (nor could the history fetch without cors).
        if (head.starts_with("GET /status ")) ++image_gets;
    }
    // Four fetches and the form.
    EXPECT_EQ(posts, 5);
    EXPECT_EQ(history_reads, 1);
    EXPECT_GE(image_gets, 1);
}

// A request of this user's, made with the system's calls alone (in a forked child): the
// first bytes of the reply, empty when there was none.
std::string status_line_of_request(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return "";
    const char request[] = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    (void)!::write(fd, request, sizeof request - 1);
    char reply[16] = {};
    std::size_t got = 0;
    while (got < sizeof reply - 1) {
        ssize_t n = ::read(fd, reply + got, sizeof reply - 1 - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return std::string(reply, got);
}

// A program of this user, forked from this one and killed with it: it holds `held`
// descriptors, makes itself undumpable when asked (its descriptors are then closed to
// everybody but root), and, at each byte on `go`, makes `requests` requests and writes a
// byte on `done` for each one answered 200.
struct Program {
    pid_t pid = -1;
    int go = -1;
    int done = -1;

    Program(int held, bool undumpable, std::uint16_t port, int requests) {
        int to_child[2];
        int from_child[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(to_child[1]);
            ::close(from_child[0]);
            qv::testing::hold_descriptors(held);
            if (undumpable) ::prctl(PR_SET_DUMPABLE, 0);
            (void)!::write(from_child[1], "r", 1);
            char byte = 0;
            while (::read(to_child[0], &byte, 1) == 1) {
                for (int i = 0; i < requests; ++i) {
                    const char answer = status_line_of_request(port) == "HTTP/1.1 200 OK" ? 'y' : 'n';
                    (void)!::write(from_child[1], &answer, 1);
                }
            }
            ::_exit(0);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        go = to_child[1];
        done = from_child[0];
        char ready = 0;
        if (::read(done, &ready, 1) != 1) pid = -1;
    }
    ~Program() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(go);
        ::close(done);
    }
    // The requests made and answered 200.
    int ask(int requests) {
        (void)!::write(go, "g", 1);
        int answered = 0;
        for (int i = 0; i < requests; ++i) {
            char answer = 0;
            if (::read(done, &answer, 1) != 1) break;
            answered += answer == 'y';
        }
        return answered;
    }
};

// The mirror looks for each client's process to hold each program to its turns. That look
// once read every descriptor of the user's programs until one named the client's socket:
// programs holding many descriptors made every request slow, and an undumpable one, never
// found, made each of its connections read them all. Now a look reads at most a bounded
// number of entries of /proc whatever the other programs hold, and one that finds nothing
// reads no more than that. Counted, not timed: the entries that the looks read.
TEST_F(MirrorPeers, TheLookForAClientsProcessCostsTheSameWhateverOtherProgramsHold) {
    start();
    const std::uint64_t budget = os::PeerSearchLimits{}.budget;
    std::vector<std::uint64_t> honest;
    for (int held : {600, 6000}) {
        SCOPED_TRACE(held);
        // The honest client is older than the programs that hold many descriptors, as a
        // script started before them is.
        Program client(0, false, port, 1);
        std::vector<std::unique_ptr<Program>> holders;
        for (int i = 0; i < 3; ++i)
            holders.push_back(std::make_unique<Program>(held, false, port, 0));
        Program undumpable(held, true, port, 5);
        ASSERT_GT(client.pid, 0);
        ASSERT_GT(undumpable.pid, 0);

        std::uint64_t before = os::peer_search_entries();
        EXPECT_EQ(undumpable.ask(5), 5) << "its requests are served as this user's";
        const std::uint64_t flooded = os::peer_search_entries() - before;
        EXPECT_LE(flooded, 5 * budget) << "each look for the undumpable program reads the budget at most";

        before = os::peer_search_entries();
        EXPECT_EQ(client.ask(1), 1);
        honest.push_back(os::peer_search_entries() - before);
        EXPECT_LE(honest.back(), budget);
    }
    // Ten times the descriptors (21,600 more of them) cost the honest client's look nothing
    // that grows with them: the processes of the machine come and go meanwhile, by the
    // hundred when other tests run beside this one, so the look may read a little more.
    EXPECT_LE(honest[1], honest[0] + budget / 4) << honest[0] << " entries read with 600 descriptors each";
}

}  // namespace
}  // namespace qv::dictation::testing
