// A small program that the process tests start, so that the same tests run on Linux and
// under Wine. The first argument chooses what it does:
//
//   exit N              exits with code N (decimal, may be above 255 on Windows)
//   echo                copies standard input to standard output until its end
//   flood N             writes N bytes to standard output and N to error output, in turns
//   print TEXT          writes TEXT to standard output
//   eprint TEXT         writes TEXT to error output
//   args ...            writes each following argument as "<length>:<bytes>\n"
//   env NAME...         writes "NAME=value\n", or "NAME unset\n", for each name
//   command-line        writes its command line exactly as the system gave it (Windows)
//   pwd                 writes the current folder
//   parent              writes the id of the process that started it (parent_process_id)
//   priority            writes "below-normal" or "normal"
//   handle N            writes "open" or "closed": whether descriptor / handle N exists here
//   sleep MS            sleeps MS milliseconds
//   sigpipe             writes "default" or "ignored": how SIGPIPE is handled (Linux)
//   grandchild MS       starts "sleep MS" as a child of its own, writes its pid and a line
//                       feed, then sleeps MS milliseconds
//   start PROGRAM ARG...
//                       starts PROGRAM with the ARGs as a child of its own (input and
//                       output on the null device, its errors to this program's), writes
//                       its pid and a line feed, then sleeps until it is killed
//   lock PATH           takes the lock file PATH: exits 0 when it got it, 3 when another
//                       holder has it, 1 on an error
//   replace PATH W N    replaces PATH N times with writer W's records (replace_record.h)
//   connect-local PATH  connects to the local socket PATH (trying again for a while: its
//                       file is there a moment before its server listens), sends the
//                       process id it sees at the other end and a line feed, then reads
//                       until the end

#include "../integration/replace_record.h"
#include "qv-base/path_text.h"
#include "qv-os/console.h"
#include "qv-os/env.h"
#include "qv-os/files.h"
#include "qv-os/machine.h"
#include "qv-os/process.h"
#include "qv-os/socket.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#endif

namespace {

#ifdef _WIN32
// The arguments exactly as CommandLineToArgvW reads the command line.
std::vector<std::string> arguments(int, char**) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> out = qv::os::utf8_arguments(argc, argv);
    LocalFree(argv);
    return out;
}
#else
std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}
#endif

void out(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

bool handle_is_open(long long n) {
#ifdef _WIN32
    DWORD flags = 0;
    return GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(n)), &flags) != 0;
#else
    return ::fcntl(static_cast<int>(n), F_GETFD) != -1;
#endif
}

bool below_normal() {
#ifdef _WIN32
    return GetPriorityClass(GetCurrentProcess()) == BELOW_NORMAL_PRIORITY_CLASS;
#else
    return ::getpriority(PRIO_PROCESS, 0) > 0;
#endif
}

void sleep_ms(long long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int lock(const std::string& path) {
    auto lock = qv::os::LockFile::try_lock(qv::base::path_from_utf8(path));
    if (!lock) return 1;
    return *lock ? 0 : 3;
}

int replace(const std::string& path, int writer, int count) {
    for (int i = 0; i < count; ++i) {
        if (!qv::os::replace_file(qv::base::path_from_utf8(path),
                                  qv::os::testing::make_replace_record(writer, i)))
            return 1;
    }
    return 0;
}

int connect_local(const std::string& path) {
    auto stream = qv::os::LocalStream::connect(qv::base::path_from_utf8(path));
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !stream && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stream = qv::os::LocalStream::connect(qv::base::path_from_utf8(path));
    }
    if (!stream) return 1;
    auto peer = stream->peer_pid();
    if (!peer || !stream->write_all(std::to_string(*peer) + "\n")) return 1;
    char buffer[64];
    for (;;) {
        auto n = stream->read(buffer);
        if (!n || *n == 0) return 0;
    }
}

// Starts a child of this program's own, its input and output on the null device, and
// writes its pid and a line feed. The child is not waited for.
bool start_own_child(const std::filesystem::path& program, std::vector<std::string> args) {
    qv::os::Command command;
    command.program = program;
    command.args = std::move(args);
    command.std_in = qv::os::Stdio::null();
    command.std_out = qv::os::Stdio::null();
    auto child = qv::os::spawn(command);
    if (!child) return false;
    out(std::to_string(child->pid()) + "\n");
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::vector<std::string> args = arguments(argc, argv);
    if (args.size() < 2) return 100;
    const std::string& mode = args[1];
    auto number = [&](std::size_t i) {
        return i < args.size() ? std::strtoll(args[i].c_str(), nullptr, 10) : 0;
    };

    if (mode == "exit") {
#ifdef _WIN32
        ExitProcess(static_cast<UINT>(std::strtoull(args[2].c_str(), nullptr, 10)));
#else
        return static_cast<int>(number(2));
#endif
    }
    if (mode == "echo") {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
            if (std::fwrite(buf, 1, n, stdout) != n) return 3;
        }
        return 0;
    }
    if (mode == "flood") {
        long long left = number(2);
        std::string chunk(4096, 'o');
        std::string echunk(4096, 'e');
        while (left > 0) {
            std::size_t n = static_cast<std::size_t>(std::min<long long>(left, 4096));
            std::fwrite(chunk.data(), 1, n, stdout);
            std::fwrite(echunk.data(), 1, n, stderr);
            left -= static_cast<long long>(n);
        }
        return 0;
    }
    if (mode == "print" && args.size() > 2) {
        out(args[2]);
        return 0;
    }
    if (mode == "eprint" && args.size() > 2) {
        std::fwrite(args[2].data(), 1, args[2].size(), stderr);
        return 0;
    }
    if (mode == "args") {
        for (std::size_t i = 2; i < args.size(); ++i)
            out(std::to_string(args[i].size()) + ":" + args[i] + "\n");
        return 0;
    }
    if (mode == "env") {
        for (std::size_t i = 2; i < args.size(); ++i) {
            auto value = qv::os::env_var(args[i]);
            out(value ? args[i] + "=" + *value + "\n" : args[i] + " unset\n");
        }
        return 0;
    }
#ifdef _WIN32
    if (mode == "command-line") {
        out(qv::base::path_text(std::wstring(GetCommandLineW())));
        return 0;
    }
#endif
    if (mode == "pwd") {
        out(std::filesystem::current_path().string());
        return 0;
    }
    if (mode == "parent") {
        out(std::to_string(qv::os::parent_process_id()));
        return 0;
    }
    if (mode == "priority") {
        out(below_normal() ? "below-normal" : "normal");
        return 0;
    }
    if (mode == "handle") {
        out(handle_is_open(number(2)) ? "open" : "closed");
        return 0;
    }
#ifndef _WIN32
    if (mode == "sigpipe") {
        struct sigaction current {};
        ::sigaction(SIGPIPE, nullptr, &current);
        out(current.sa_handler == SIG_IGN ? "ignored" : "default");
        return 0;
    }
#endif
    if (mode == "sleep") {
        sleep_ms(number(2));
        return 0;
    }
    if (mode == "lock" && args.size() > 2) return lock(args[2]);
    if (mode == "replace" && args.size() > 4) {
        return replace(args[2], static_cast<int>(number(3)), static_cast<int>(number(4)));
    }
    if (mode == "connect-local" && args.size() > 2) return connect_local(args[2]);
    if (mode == "grandchild") {
        auto self = qv::os::program_path();
        if (!self) return 4;
        if (!start_own_child(*self, {"sleep", args[2]})) return 5;
        sleep_ms(number(2));
        return 0;
    }
    if (mode == "start" && args.size() > 2) {
        if (!start_own_child(qv::base::path_from_utf8(args[2]), {args.begin() + 3, args.end()})) return 5;
        for (;;)
            sleep_ms(60000);
    }
    return 101;
}
