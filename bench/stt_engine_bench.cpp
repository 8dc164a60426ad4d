// Our speech engine against whisper.cpp's own command-line program, whisper-cli, built
// from the same source (scripts/build-whisper-cli.sh), in the same run: both transcribe
// jfk.wav with the test model in a process of their own, from start to exit (plug-ins,
// model load, reading the recording, transcription), with the same thread count, greedy
// decoding with one candidate, flash attention on and no voice-activity detection, on
// the same libraries and CPU plug-ins. Each side runs several times, alternating; the
// ratio is ours divided by whisper-cli's, of the best runs (the least disturbed by other
// work on the machine) and of the medians. Below 1.05 is the target.
//
//   qv-stt-engine-bench [runs] [threads]

#include "qv-os/machine.h"
#include "qv-stt/backend_log.h"
#include "qv-stt/devices.h"
#include "qv-stt/engine.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path testdata(const std::string& name) {
    const char* dir = std::getenv("QV_TESTDATA_DIR");
    return fs::path(dir ? dir : QV_BENCH_TESTDATA_DIR) / name;
}

// The child: what the speech helper does for one transcription.
int run_engine(const fs::path& plugins, int threads) {
    qv::stt::install_log_hook();
    qv::stt::load_ggml_plugins(plugins / "cpu");
    auto cpu = qv::stt::list_gpus(qv::stt::list_ggml_devices()).cpu;
    if (!cpu) return 3;
    auto samples = qv::stt::read_recording(testdata("jfk.wav"));
    if (!samples) return 4;
    auto engine = qv::stt::engine_load(testdata("for-tests-ggml-tiny.en.bin"), "tiny.en", *cpu, threads,
                                       std::nullopt, std::nullopt, true);
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().message.c_str());
        return 5;
    }
    auto result = qv::stt::engine_transcribe(**engine, *samples, {"", "", false}, {});
    if (!result) return 6;
    std::printf("%s\n", result->text.c_str());
    return 0;
}

struct Run {
    std::string program;
    std::vector<std::string> args;
    std::string cwd;                   // empty: this process's
    std::vector<std::string> env_set;  // NAME=value, added to this process's environment
};

struct Timing {
    double wall_ms = -1;
    double cpu_ms = 0;  // user and system time of the process
};

// Wall and processor time of one process, its output thrown away; a negative wall time
// when it failed.
Timing timed(const Run& run) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        env_text.emplace_back(*e);
    env_text.insert(env_text.end(), run.env_set.begin(), run.env_set.end());
    std::vector<char*> env, argv;
    for (std::string& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> args = run.args;
    args.insert(args.begin(), run.program);
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!run.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.cwd.c_str());
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, run.program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", run.program.c_str(), std::strerror(rc));
        return {};
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", run.program.c_str(), status);
        return {};
    }
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return {wall, ms(usage.ru_utime) + ms(usage.ru_stime)};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string whisper_cli() {
    const std::string script = std::string(QV_BENCH_SOURCE_DIR) + "/scripts/build-whisper-cli.sh";
    FILE* pipe = popen(script.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        out.append(buf, n);
    if (pclose(pipe) != 0) return {};
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out.substr(out.rfind('\n') + 1);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path plugins = fs::path(QV_BENCH_WHISPER_PREFIX) / "ggml";
    if (argc >= 3 && std::string(argv[1]) == "--engine") return run_engine(plugins, std::atoi(argv[2]));

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    const std::string cli = whisper_cli();
    auto self = qv::os::program_path();
    if (cli.empty() || !self) {
        std::fprintf(stderr, "stt-engine-bench: whisper-cli or this program cannot be found\n");
        return 1;
    }

    const Run ours{self->string(), {"--engine", std::to_string(threads)}, {}, {}};

    // whisper-cli on the installed libraries, finding the same CPU plug-ins in its
    // current folder.
    const Run theirs{
        cli,
        {"-m", testdata("for-tests-ggml-tiny.en.bin").string(), "-f", testdata("jfk.wav").string(), "-t",
         std::to_string(threads), "-bs", "1", "-bo", "1", "-fa", "-ng", "-np"},
        (plugins / "cpu").string(),
        {"LD_LIBRARY_PATH=" + std::string(QV_BENCH_WHISPER_PREFIX) + "/lib"}};

    // One warm-up each, so that neither side pays for a cold page cache.
    if (timed(ours).wall_ms < 0 || timed(theirs).wall_ms < 0) return 1;
    std::vector<double> ours_ms, theirs_ms, ours_cpu, theirs_cpu;
    for (int i = 0; i < runs; ++i) {
        const Timing a = timed(ours), b = timed(theirs);
        if (a.wall_ms < 0 || b.wall_ms < 0) return 1;
        ours_ms.push_back(a.wall_ms);
        theirs_ms.push_back(b.wall_ms);
        ours_cpu.push_back(a.cpu_ms);
        theirs_cpu.push_back(b.cpu_ms);
    }
    const double best_a = *std::min_element(ours_ms.begin(), ours_ms.end());
    const double best_b = *std::min_element(theirs_ms.begin(), theirs_ms.end());
    const double a = median(ours_ms), b = median(theirs_ms);
    std::printf("jfk.wav, test model, %d threads, %d runs each, process start to exit\n", threads, runs);
    std::printf("               best        median\n");
    std::printf("  our engine   %8.1f ms %8.1f ms\n", best_a, a);
    std::printf("  whisper-cli  %8.1f ms %8.1f ms\n", best_b, b);
    std::printf("  ratio (ours / whisper-cli): %.3f best, %.3f median\n", best_a / best_b, a / b);
    // Processor time suffers less from other work on a busy machine.
    const double cpu_a = median(ours_cpu), cpu_b = median(theirs_cpu);
    std::printf("  processor time, medians: ours %.1f ms, whisper-cli %.1f ms, ratio %.3f\n", cpu_a, cpu_b,
                cpu_a / cpu_b);
    return 0;
}
