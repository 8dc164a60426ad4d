// A stand-in for qv-stt's calibrating probe, for the settings window's device test.
// FAKE_CALIBRATE_MODE says what it does:
//   report       a report with CRLF line ends, its first lines "machine…" and "plug-ins…"
//   header-only  only the "machine" and "plug-ins" lines
//   fail         "\n  boom \n" on the error output, exit code 3
//   flood        1 MiB on the error output, then "done" on the output, exit code 0
//   hang         never ends
//   args         its arguments one a line, then whether its input is at its end at once
// FAKE_CALIBRATE_PID names a file that gets its process id first.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#define QV_GETPID _getpid
#else
#include <unistd.h>
#define QV_GETPID getpid
#endif

namespace {

void put(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The bytes as written: no line ends made into CRLF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    if (const char* pid_file = std::getenv("FAKE_CALIBRATE_PID")) {
        std::ofstream(pid_file) << QV_GETPID();
    }
    const char* env_mode = std::getenv("FAKE_CALIBRATE_MODE");
    std::string mode = env_mode ? env_mode : "report";
    if (mode == "report") {
        put(stdout,
            "machine 3f2a cores 8\r\nplug-ins: ggml-cpu-haswell\r\ncpu: 8 cores\r\ngpu 0: none\r\n"
            "verdict: cpu\r\n");
        return 0;
    }
    if (mode == "header-only") {
        put(stdout, "machine 3f2a\nplug-ins: none\n");
        return 0;
    }
    if (mode == "fail") {
        put(stderr, "\n  boom \n");
        return 3;
    }
    if (mode == "flood") {
        std::string chunk(1024, 'e');
        for (int i = 0; i < 1024; ++i)
            put(stderr, chunk);
        put(stdout, "done\n");
        return 0;
    }
    if (mode == "hang") {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (mode == "args") {
        for (int i = 1; i < argc; ++i) {
            put(stdout, argv[i]);
            put(stdout, "\n");
        }
        put(stdout, std::fgetc(stdin) == EOF ? "input: end" : "input: more");
        return 0;
    }
    put(stderr, "unknown mode");
    return 2;
}
