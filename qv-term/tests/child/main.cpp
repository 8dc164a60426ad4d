// A small program that the session tests start on a pseudo-console, so that the same
// tests run on Linux and under Wine. The first argument chooses what it does:
//
//   exit N               exits with code N
//   sleep MS             sleeps MS milliseconds, then exits 0
//   print TEXT           writes TEXT to standard output, then exits 0
//   print-wait TEXT      writes TEXT, then waits for the end of its input
//   flood N              writes N bytes of 'x' (no line feed) in pieces of 4096, then exits
//   flood-listen N FILE  writes N bytes of 'x' while it copies every line of its input to
//                        FILE, appending and flushing each; exits at the end of its input
//   tree MS              starts "sleep MS" as a child of its own, writes its pid and a
//                        line feed, then sleeps MS milliseconds
//   streams              exits 0 when its three standard streams are all the terminal
//                        (a console on Windows), else 1

#include "qv-base/path_text.h"
#include "qv-os/process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

void sleep_ms(long long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void flood(long long n) {
    std::string chunk(4096, 'x');
    while (n > 0) {
        auto part = static_cast<std::size_t>(std::min<long long>(n, static_cast<long long>(chunk.size())));
        std::fwrite(chunk.data(), 1, part, stdout);
        n -= static_cast<long long>(part);
    }
    std::fflush(stdout);
}

bool streams_are_the_terminal() {
#ifdef _WIN32
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        DWORD mode = 0;
        if (!GetConsoleMode(GetStdHandle(which), &mode)) return false;
    }
    return true;
#else
    return ::isatty(0) && ::isatty(1) && ::isatty(2);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string what = argv[1];
    if (what == "exit" && argc == 3) return std::atoi(argv[2]);
    if (what == "streams" && argc == 2) return streams_are_the_terminal() ? 0 : 1;
    if (what == "sleep" && argc == 3) {
        sleep_ms(std::atoll(argv[2]));
        return 0;
    }
    if ((what == "print" || what == "print-wait") && argc == 3) {
        std::fputs(argv[2], stdout);
        std::fflush(stdout);
        if (what == "print-wait") {
            std::string line;
            while (std::getline(std::cin, line)) {
            }
        }
        return 0;
    }
    if (what == "flood" && argc == 3) {
        flood(std::atoll(argv[2]));
        return 0;
    }
    if (what == "flood-listen" && argc == 4) {
        long long n = std::atoll(argv[2]);
        std::string file = argv[3];
        std::thread writer([n] { flood(n); });
        std::string line;
        while (std::getline(std::cin, line)) {
            std::ofstream out(qv::base::path_from_utf8(file), std::ios::app | std::ios::binary);
            out << line << '\n';
        }
        writer.join();
        return 0;
    }
    if (what == "tree" && argc == 3) {
        qv::os::Command c;
        c.program = qv::base::path_from_utf8(argv[0]);
        c.args = {"sleep", argv[2]};
        c.std_in = qv::os::Stdio::null();
        c.std_out = qv::os::Stdio::null();
        c.std_err = qv::os::Stdio::null();
        auto child = qv::os::spawn(c);
        if (!child) return 1;
        std::printf("%u\n", child->pid());
        std::fflush(stdout);
        sleep_ms(std::atoll(argv[2]));
        return 0;
    }
    return 2;
}
