// The speech helper's start and model load, over its socket as the main program sees
// them, against whisper.cpp creating the same model's context and state in this process,
// in the same run. Each round starts `qv-stt serve` afresh: spawn to hello, hello to the
// working set with no model loaded, `load` (the test model, the CPU) to `ready`, then
// bye. The baseline loads the CPU plug-ins once (timed once, as a plug-in load happens
// once per process) and then creates and frees a context and its state each round, with
// the engine's own parameters. Figures are medians of the rounds.
//
//   qv-stt-serve-bench [runs]

#include "qv-os/machine.h"
#include "qv-os/process.h"
#include "qv-os/socket.h"
#include "qv-proto/speech_wire.h"
#include "qv-stt/backend_log.h"
#include "qv-stt/plugins.h"

#include <whisper.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace fs = std::filesystem;
namespace stt = qv::proto::stt;
using Clock = std::chrono::steady_clock;

namespace {

fs::path testdata(const std::string& name) {
    const char* dir = std::getenv("QV_TESTDATA_DIR");
    return fs::path(dir ? dir : QV_BENCH_TESTDATA_DIR) / name;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// VmRSS of a process, in kB; 0 when it cannot be read.
std::uint64_t resident_kb(std::uint32_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

struct Round {
    double hello_ms = -1;
    double ready_ms = -1;
    double helper_load_ms = 0;  // the helper's own figure for the engine's load
    std::uint64_t idle_kb = 0;
    std::uint64_t ready_kb = 0;
};

// Lines off the helper's socket.
struct Lines {
    qv::os::LocalStream stream;
    std::string buffer;

    std::optional<std::string> next() {
        for (;;) {
            if (std::size_t end = buffer.find('\n'); end != std::string::npos) {
                std::string line = buffer.substr(0, end + 1);
                buffer.erase(0, end + 1);
                return line;
            }
            char chunk[4096];
            auto n = stream.read(chunk);
            if (!n || *n == 0) return std::nullopt;
            buffer.append(chunk, *n);
        }
    }
};

// One helper from spawn to bye; hello_ms is negative when something failed.
Round serve_round(const fs::path& helper, const fs::path& plugins, const fs::path& dir) {
    Round round;
    const fs::path socket = dir / "stt.sock";
    qv::os::Command command;
    command.program = helper;
    command.args = {"serve", "--socket", socket.string(), "--idle-secs", "60"};
    command.env_remove = {"QV_STT_DEVICE",  "QV_STT_TEST",        "QV_STT_FAULT",           "QV_STT_LOG",
                          "QV_STT_AUTOCAL", "QV_STT_WATCHDOG_MS", "QV_STT_LOAD_WATCHDOG_MS"};
    command.env_set = {{"QV_GGML_DIR", plugins.string()}, {"QV_STT_AUTOCAL", "0"}};
    command.std_in = qv::os::Stdio::null();
    command.std_out = qv::os::Stdio::null();
    command.std_err = qv::os::Stdio::null();

    const Clock::time_point spawned = Clock::now();
    auto child = qv::os::spawn(command);
    if (!child) {
        std::fprintf(stderr, "cannot start %s: %s\n", helper.c_str(), child.error().message.c_str());
        return round;
    }
    std::optional<Lines> lines;
    for (const auto until = spawned + std::chrono::seconds(20); !lines && Clock::now() < until;) {
        if (auto stream = qv::os::LocalStream::connect(socket))
            lines.emplace(Lines{std::move(*stream), {}});
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    auto fail = [&](const char* what) {
        std::fprintf(stderr, "stt-serve-bench: %s\n", what);
        (void)child->kill();
        (void)child->wait();
        round.hello_ms = -1;
        return round;
    };
    if (!lines) return fail("the helper's socket never took a connection");
    (void)lines->stream.set_read_timeout(std::chrono::seconds(120));
    auto hello_line = lines->next();
    if (!hello_line) return fail("no hello");
    round.hello_ms = ms_since(spawned);
    auto hello = stt::read_event(*hello_line);
    if (!hello || !std::holds_alternative<stt::HelloEvent>(*hello))
        return fail("the first line was not a hello");
    round.idle_kb = resident_kb(std::get<stt::HelloEvent>(*hello).pid);

    stt::LoadParams load;
    load.model_id = "tiny.en";
    load.model_path = testdata("for-tests-ggml-tiny.en.bin").string();
    load.threads = 1;
    load.device = stt::CpuDevice{};
    load.data_dir = (dir / "data").string();
    const Clock::time_point asked = Clock::now();
    if (!lines->stream.write_all(stt::write_request(stt::Request{load}))) return fail("cannot send load");
    for (;;) {
        auto line = lines->next();
        if (!line) return fail("the helper left before ready");
        auto event = stt::read_event(*line);
        if (!event) continue;
        if (auto* ready = std::get_if<stt::Ready>(&*event)) {
            round.ready_ms = ms_since(asked);
            round.helper_load_ms = double(ready->load_ms);
            round.ready_kb = ready->rss_kb;
            break;
        }
        if (auto* error = std::get_if<stt::ErrorEvent>(&*event)) {
            std::fprintf(stderr, "load failed: %s\n", error->message.c_str());
            return fail("load failed");
        }
    }
    (void)lines->stream.write_all(stt::write_request(stt::Request{stt::ByeParams{}}));
    while (lines->next()) {
    }
    (void)child->wait();
    return round;
}

// whisper.cpp alone: the context (without state) and its state, as the engine makes them
// for the CPU; milliseconds, negative on failure.
double bare_creation(const fs::path& model) {
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = true;
    params.dtw_token_timestamps = false;
    const Clock::time_point start = Clock::now();
    whisper_context* context = whisper_init_from_file_with_params_no_state(model.c_str(), params);
    if (!context) return -1;
    whisper_state* state = whisper_init_state(context);
    const double ms = ms_since(start);
    if (state) whisper_free_state(state);
    whisper_free(context);
    return state ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    auto self = qv::os::program_path();
    if (!self) {
        std::fprintf(stderr, "stt-serve-bench: this program cannot be found\n");
        return 1;
    }
    const fs::path helper = self->parent_path() / "qv-stt";
    // The build's plug-in folder, which holds the CPU plug-ins only.
    const fs::path plugins = (self->parent_path() / ".." / "lib" / "tolvane" / "ggml").lexically_normal();
    const fs::path model = testdata("for-tests-ggml-tiny.en.bin");
    if (!fs::exists(helper) || !fs::exists(plugins / "cpu") || !fs::exists(model)) {
        std::fprintf(stderr, "stt-serve-bench: missing %s, %s or %s\n", helper.c_str(),
                     (plugins / "cpu").c_str(), model.c_str());
        return 1;
    }
    char pattern[] = "/tmp/qv-stt-serve-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path dir = pattern;

    qv::stt::install_log_hook();
    const Clock::time_point plugins_start = Clock::now();
    auto report = qv::stt::load_ggml_plugins(plugins / "cpu");
    const double plugins_ms = ms_since(plugins_start);
    if (report.registered.empty()) {
        std::fprintf(stderr, "stt-serve-bench: no CPU plug-in loaded from %s\n", (plugins / "cpu").c_str());
        return 1;
    }

    // One warm-up each, so that neither side pays for a cold page cache.
    int status = 1;
    if (serve_round(helper, plugins, dir).hello_ms >= 0 && bare_creation(model) >= 0) {
        std::vector<double> hello, ready, helper_load, bare, idle_mb, ready_mb;
        bool ok = true;
        for (int i = 0; i < runs && ok; ++i) {
            const Round r = serve_round(helper, plugins, dir);
            const double b = bare_creation(model);
            ok = r.hello_ms >= 0 && b >= 0;
            hello.push_back(r.hello_ms);
            ready.push_back(r.ready_ms);
            helper_load.push_back(r.helper_load_ms);
            bare.push_back(b);
            idle_mb.push_back(double(r.idle_kb) / 1024.0);
            ready_mb.push_back(double(r.ready_kb) / 1024.0);
        }
        if (ok) {
            status = 0;
            const double load_ratio = median(ready) / median(bare);
            std::printf("qv-stt serve, test model on the CPU, median of %d runs\n", runs);
            std::printf("  spawn to hello                      %8.1f ms   (target: within 50 ms)\n",
                        median(hello));
            std::printf("  working set after hello, no model   %8.1f MB   (target: at most 15 MB)\n",
                        median(idle_mb));
            std::printf("  load to ready                       %8.1f ms\n", median(ready));
            std::printf("    the helper's own engine load      %8.1f ms\n", median(helper_load));
            std::printf("  bare context and state creation     %8.1f ms\n", median(bare));
            std::printf("  ratio load-to-ready / bare creation %8.3f      (target: at most 1.05)\n",
                        load_ratio);
            std::printf(
                "  CPU plug-ins loaded once (baseline) %8.1f ms   (%zu registered; the helper pays this on "
                "its first load)\n",
                plugins_ms, report.registered.size());
            std::printf("  working set at ready                %8.1f MB\n", median(ready_mb));
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
