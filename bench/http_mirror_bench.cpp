// The HTTP mirror: 2,000 sequential GET /status requests, each a fresh loopback
// connection with the owner check of the peer and the look for its process, against a
// plain loopback server in this program that answers every connection with a fixed reply
// of the same size, in rounds in which the two take turns. Prints the mean round trips of
// the best rounds and their ratio; then the same while 8 other programs of the user, newer
// than this one, hold 19,000 descriptors each (and the /proc entries the looks read per
// request, on Linux), where the look once read every descriptor of them.

#include "best_time.h"
#include "qv-dictation/http_mirror.h"
#include "qv-dictation/pipeline.h"
#include "qv-os/peer_search.h"
#include "qv-os/socket.h"
#include "qv-testing/descriptors.h"

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace qv;
using namespace std::chrono_literals;

// A status object of the usual size; the service behind the routes is not measured.
class FixedStatus final : public dictation::MirrorService {
  public:
    base::json::Value build_status_json() override {
        base::json::Value status = base::json::Value::object();
        status.push("phase", "idle");
        status.push("startedMs", nullptr);
        status.push("last", nullptr);
        status.push("engine", "whisper.cpp");
        status.push("model", "base.en");
        status.push("modelReady", true);
        status.push("device", "CPU · 8 threads");
        status.push("why", "asked for the CPU");
        status.push("helperPid", 4242);
        status.push("port", 7423);
        return status;
    }
    dictation::PhaseSummary dictation_phase() override { return dictation::PhaseSummary::idle; }
    base::Status start_recording(dictation::DictationTarget) override { return base::fail("no"); }
    base::Result<dictation::Outcome> stop_and_wait(std::chrono::nanoseconds) override {
        return base::fail("no");
    }
    base::json::Value recover_dictation() override { return {}; }
    base::Result<std::string> copy_entry(const std::string&, bool, bool) override { return base::fail("no"); }
    base::Result<std::string> transcribe_again(const std::string&) override { return base::fail("no"); }
    std::vector<dictation::Entry> list_entries() override { return {}; }
};

class NoWindows final : public dictation::MirrorWindows {
  public:
    base::Status post_open_window(std::string_view) override { return {}; }
    bool post_show_orb(std::uint8_t) override { return true; }
};

// One request, the reply read to its end; its size.
std::size_t get_status(std::uint16_t port) {
    auto client = os::TcpStream::connect_loopback(port, 5s);
    if (!client) {
        std::fprintf(stderr, "cannot connect: %s\n", client.error().message.c_str());
        std::exit(1);
    }
    (void)client->write_all("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::size_t size = 0;
    char buffer[4096];
    while (auto n = client->read(buffer)) {
        if (*n == 0) break;
        size += *n;
    }
    return size;
}

#ifndef _WIN32
// A program of this user, forked from this one, that holds `held` descriptors until it is
// killed.
pid_t holding_program(int held) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        qv::testing::hold_descriptors(held);
        (void)!::write(ready[1], "r", 1);
        for (;;)
            ::pause();
    }
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    return pid;
}
#endif

// The two servers in rounds taking turns: the mean microseconds per request of each.
std::pair<double, double> measure(int request_count, std::uint16_t plain_port, std::uint16_t mirror_port) {
    constexpr int round_count = 10;
    std::vector<double> best =
        bench::best_ms_taking_turns(round_count, {[&] {
                                                      for (int i = 0; i < request_count / round_count; ++i)
                                                          (void)get_status(plain_port);
                                                  },
                                                  [&] {
                                                      for (int i = 0; i < request_count / round_count; ++i)
                                                          (void)get_status(mirror_port);
                                                  }});
    return {best[0] * round_count * 1000 / request_count, best[1] * round_count * 1000 / request_count};
}

}  // namespace

int main() {
    constexpr int request_count = 2000;
    auto service = std::make_shared<FixedStatus>();
    std::string reply = dictation::render_http_reply({200, service->build_status_json()});

    // The plain server: reads the request head, writes the fixed reply, closes.
    auto plain = os::TcpListener::bind_loopback(0);
    if (!plain) return std::fprintf(stderr, "plain: %s\n", plain.error().message.c_str()), 1;
    std::uint16_t plain_port = plain->port().value_or(0);
    std::thread([listener = std::move(*plain), reply]() mutable {
        for (;;) {
            auto peer = listener.accept();
            if (!peer) continue;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                auto n = peer->read(buffer);
                if (!n || *n == 0) break;
                head.append(buffer, *n);
            }
            (void)peer->write_all(reply);
        }
    }).detach();

    dictation::MirrorHandle mirror = dictation::start_http_mirror(0, service, std::make_shared<NoWindows>());
    while (mirror.port->load() == 0)
        std::this_thread::sleep_for(1ms);
    std::uint16_t mirror_port = mirror.port->load();
    if (get_status(mirror_port) != reply.size() || get_status(plain_port) != reply.size())
        return std::fprintf(stderr, "the replies differ in size (is this program's user the peer?)\n"), 1;

    auto [plain_us, mirror_us] = measure(request_count, plain_port, mirror_port);
    std::printf("%d GET /status, %zu-byte reply, each on a fresh connection\n", request_count, reply.size());
    std::printf("  plain server   %8.1f us per request\n", plain_us);
    std::printf("  HTTP mirror    %8.1f us per request (%.2fx the plain server; target 2x)\n", mirror_us,
                mirror_us / plain_us);
#ifndef _WIN32
    std::vector<pid_t> holders;
    for (int i = 0; i < 8; ++i)
        holders.push_back(holding_program(19000));
    const std::uint64_t entries = os::peer_search_entries();
    auto [busy_plain_us, busy_mirror_us] = measure(request_count, plain_port, mirror_port);
    const double per_request =
        static_cast<double>(os::peer_search_entries() - entries) / static_cast<double>(request_count);
    for (pid_t holder : holders) {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    }
    std::printf("while 8 other programs hold 19,000 descriptors each\n");
    std::printf("  plain server   %8.1f us per request\n", busy_plain_us);
    std::printf(
        "  HTTP mirror    %8.1f us per request (%.2fx the plain server; %.1f entries of /proc read)\n",
        busy_mirror_us, busy_mirror_us / busy_plain_us, per_request);
#endif
    mirror.stop->store(true);
    return 0;
}
