// A terminal session against a bare pseudo-terminal, measured in the same run: `cat` of a
// log-like file (lines of 20 to 200 characters, some coloured) through a session into the
// emulator, until the program has ended and all its output is fed, against the same
// `cat` on a bare pseudo-terminal whose output is read in 64 KiB pieces and thrown away.
// The two take turns round by round. Each figure is the median of the rounds, with the
// slowest and fastest beside it: how fast a pseudo-terminal goes depends on when `cat`,
// the kernel's flush work and the reader each get a processor, so on a shared machine a
// single round of either side can be half again as fast as its typical one, and the best
// of each side would compare two lucky rounds. The ratio is the session's median
// throughput over the bare terminal's, so 1 means the session costs nothing. The emulator
// alone, fed the same bytes from memory in 64 KiB pieces, is printed beside them: the
// session cannot be faster than it.
//
//   qv-pty-bench [rounds] [megabytes]

#include "qv-os/machine.h"
#include "qv-os/process.h"
#include "qv-os/pty.h"
#include "qv-term/session.h"
#include "qv-term/vt/terminal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void write_log(const std::filesystem::path& file, std::size_t bytes) {
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static const char* words[] = {"GET",      "/api/items", "200",   "latency=12ms", "user=4711",  "error:",
                                  "retrying", "worker-3",   "queue", "flushed",      "connection", "closed"};
    std::string out;
    out.reserve(bytes + 512);
    while (out.size() < bytes) {
        const std::size_t start = out.size();
        const int length = pick(20, 200);
        if (pick(0, 9) == 0) out += "\x1b[" + std::to_string(pick(31, 36)) + "m";
        while (static_cast<int>(out.size() - start) < length) {
            out += words[pick(0, 11)];
            out += ' ';
        }
        if (out.back() == ' ') out.pop_back();
        out += "\x1b[0m\n";
    }
    std::ofstream(file, std::ios::binary) << out;
}

// Seconds for `cat` on a bare pseudo-terminal; counts the bytes read.
double bare(const std::filesystem::path& file, std::uint64_t& bytes) {
    auto console = qv::os::PseudoConsole::open(qv::os::PtySize{24, 80, 0, 0});
    if (!console) throw std::runtime_error(console.error().message);
    auto reader = console->reader();
    if (!reader) throw std::runtime_error(reader.error().message);
    qv::os::Command command;
    command.program = "cat";
    command.args = {file.string()};
    command.pseudo_console = &*console;
    auto start = Clock::now();
    auto child = qv::os::spawn(command);
    if (!child) throw std::runtime_error(child.error().message);
    console->release_client_side();
    std::vector<char> buffer(65536);
    bytes = 0;
    for (;;) {
        auto n = reader->read(buffer);
        if (!n || *n == 0) break;
        bytes += *n;
    }
    (void)child->wait();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds for `cat` through a session, until it ended and `bytes` were fed. The counter
// rises just before a read is parsed, so the last read's parse (a few milliseconds at
// most) may be left out. The session wakes this thread as it wakes the program's view,
// through its waker, which passes the wake on only once the end has come: a thread that
// looked every few hundred microseconds would take processors from `cat` and the session
// on a busy machine, which the bare side does not pay.
double session(const std::filesystem::path& file, std::uint64_t bytes) {
    struct Finish {
        std::mutex mutex;
        std::condition_variable done;
        const qv::term::TerminalSession* session = nullptr;  // set once started, cleared before it goes
        bool ended() const { return session && session->exited() && session->output_generation() >= bytes; }
        std::uint64_t bytes = 0;
    };
    auto finish = std::make_shared<Finish>();
    finish->bytes = bytes;
    qv::term::SpawnOptions options;
    options.argv = {"cat", file.string()};
    auto start = Clock::now();
    auto s = qv::term::spawn_shell(options, qv::term::TerminalOptions{}, [finish] {
        std::lock_guard lock(finish->mutex);
        if (finish->ended()) finish->done.notify_one();
    });
    if (!s) throw std::runtime_error(s.error().message());
    std::unique_lock lock(finish->mutex);
    finish->session = &*s;
    // The wait is bounded in case the last wake came before the session was known here.
    while (!finish->ended())
        finish->done.wait_for(lock, std::chrono::milliseconds(5));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    finish->session = nullptr;
    return seconds;
}

// Seconds for the emulator alone on the bytes a terminal would deliver (line feeds as
// CR LF), fed from memory in 64 KiB pieces.
double emulator_alone(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    qv::term::TerminalConfig config;
    qv::term::Terminal terminal(config);
    auto start = Clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += 65536)
        terminal.feed(std::string_view(bytes).substr(at, 65536), Clock::now());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Slowest, median and fastest of the rounds' seconds, as MB/s.
struct Spread {
    double slowest, median, fastest;
};

Spread spread(std::vector<double> seconds, double mb) {
    std::sort(seconds.begin(), seconds.end());
    const std::size_t n = seconds.size();
    const double middle = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    return Spread{mb / seconds.back(), mb / middle, mb / seconds.front()};
}

void print(const char* what, Spread s) {
    std::printf("  %-36s %8.1f MB/s  (%.1f .. %.1f)\n", what, s.median, s.slowest, s.fastest);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = std::max(1, argc > 1 ? std::atoi(argv[1]) : 5);
    const std::size_t megabytes = argc > 2 ? static_cast<std::size_t>(std::atoll(argv[2])) : 100;
    // One file per run, so that two runs side by side do not write over each other's.
    const auto file = std::filesystem::temp_directory_path() /
                      ("qv-pty-bench-" + std::to_string(qv::os::current_process_id()) + ".log");
    write_log(file, megabytes * 1000 * 1000);
    std::vector<double> bare_s, session_s, alone_s;
    std::uint64_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        bare_s.push_back(bare(file, bytes));
        session_s.push_back(session(file, bytes));
        alone_s.push_back(emulator_alone(file));
    }
    std::filesystem::remove(file);
    const double mb = static_cast<double>(bytes) / 1e6;
    const Spread b = spread(bare_s, mb), s = spread(session_s, mb), a = spread(alone_s, mb);
    std::printf("cat through a pty, %.1f MB read (median of %d rounds, slowest .. fastest)\n", mb, rounds);
    print("bare pty, 64 KiB reads discarded", b);
    print("terminal session into the emulator", s);
    std::printf("  ratio session / bare               %8.2f\n", s.median / b.median);
    print("the emulator alone, from memory", a);
    return 0;
}
