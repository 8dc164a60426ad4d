// Our terminal emulator against libvterm's screen layer, measured in the same run, on
// two streams of about 100 MB each: a mixed log (lines of 20 to 300 characters on 80
// columns, so that many wrap, with 16-colour, 256-colour and RGB renditions, some wide
// characters and tabs) and a full-screen program's redraw stream (the recorded vim and
// top sessions, repeated). Both keep history: ours its 10,000 lines, libvterm a ring of
// 10,000 lines that its scrollback callback copies each pushed line into. Output is fed
// in 64 KiB reads, as a session's reader does. Each figure is the best of several
// rounds; the ratio is our throughput divided by libvterm's, so above 1 means ours is
// faster.
//
//   qv-term-bench [rounds] [megabytes] [log|redraw]     (the last one runs that stream only)

#include "qv-term/vt/terminal.h"
#include "vterm_oracle.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

namespace {

constexpr int rows = 24;
constexpr int columns = 80;
constexpr std::size_t history = 10000;
constexpr std::size_t read_size = 64 * 1024;

std::string mixed_log(std::size_t bytes) {
    std::mt19937 rng(20240611);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static const char* words[] = {"request",    "GET",    "/api/v1/items", "200",    "OK",
                                  "latency=",   "ms",     "user",          "error:", "retrying",
                                  "connection", "closed", "worker-7",      "queue",  "flush"};
    static const char* wide[] = {"日本語", "漢字", "表示", "😀", "テスト"};
    std::string out;
    out.reserve(bytes + 512);
    while (out.size() < bytes) {
        const int length = pick(20, 300);
        std::size_t line_start = out.size();
        int shown = 0;
        while (shown < length) {
            const int kind = pick(0, 19);
            if (kind == 0) {
                out += "\x1b[" + std::to_string(pick(30, 37)) + "m";
            } else if (kind == 1) {
                out += "\x1b[38;5;" + std::to_string(pick(0, 255)) + "m";
            } else if (kind == 2) {
                out += "\x1b[38;2;" + std::to_string(pick(0, 255)) + ";" + std::to_string(pick(0, 255)) +
                       ";" + std::to_string(pick(0, 255)) + "m";
            } else if (kind == 3) {
                out += "\x1b[0m";
            } else if (kind == 4) {
                out += '\t';
                shown += 4;
            } else if (kind == 5) {
                out += wide[pick(0, 4)];
                shown += 4;
            } else {
                const std::string w = words[pick(0, 14)];
                out += w;
                out += ' ';
                shown += static_cast<int>(w.size()) + 1;
            }
        }
        (void)line_start;
        out += "\x1b[0m\r\n";
    }
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qv-term-bench: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string redraw_stream(std::size_t bytes) {
    const std::string dir = QV_TERM_RECORDINGS;
    const std::string one = read_file(dir + "/vim.out") + read_file(dir + "/top.out");
    std::string out;
    out.reserve(bytes + one.size());
    while (out.size() < bytes)
        out += one;
    return out;
}

double best_seconds(int rounds, const std::function<void()>& run) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

void compare(const char* name, const std::string& stream, int rounds) {
    const std::string_view all = stream;
    const double ours = best_seconds(rounds, [&] {
        qv::term::TerminalConfig config;
        config.rows = rows;
        config.columns = columns;
        config.scrollback = history;
        qv::term::Terminal t(config);
        const qv::term::Terminal::Instant now{};
        for (std::size_t at = 0; at < all.size(); at += read_size)
            t.feed(all.substr(at, read_size), now);
        t.end_synchronized_update();
    });
    const double theirs = best_seconds(rounds, [&] {
        qv::term::oracle::VtermScreen v(rows, columns, history);
        for (std::size_t at = 0; at < all.size(); at += read_size)
            v.feed(all.substr(at, read_size));
    });
    const double mb = static_cast<double>(stream.size()) / 1e6;
    std::printf("%-14s %7.1f MB   ours %8.1f MB/s   libvterm %8.1f MB/s   ratio %5.2f\n", name, mb, mb / ours,
                mb / theirs, theirs / ours);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::size_t megabytes = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 100;
    const std::size_t bytes = megabytes * 1000 * 1000;
    const std::string only = argc > 3 ? argv[3] : "";
    if (only.empty() || only == "log") compare("mixed log", mixed_log(bytes), rounds);
    if (only.empty() || only == "redraw") compare("redraw stream", redraw_stream(bytes), rounds);
    return 0;
}
