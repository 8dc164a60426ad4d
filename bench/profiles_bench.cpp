// The terminal profile catalogue on this machine's real tables, with a search path of 40
// folders, against 40 plain file-status calls measured in the same run. The catalogue is
// built each time the new-tab menu is drawn, so its cost is worth knowing in units of
// what it mostly does. Each figure is the best of several rounds; the ratio is the
// catalogue's time divided by the 40 calls'.
//
//   qv-profiles-bench [rounds]

#include "qv-agents/kit.h"
#include "qv-agents/profiles.h"
#include "qv-os/env.h"

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double best_of(int rounds, int repeats, const std::function<void()>& work) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            work();
        double each = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats;
        best = std::min(best, each);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::error_code ec;
    const fs::path root = fs::temp_directory_path() / ("qv-profiles-bench-" + std::to_string(::getpid()));
    std::vector<fs::path> folders;
    std::string path;
    for (int i = 0; i < 40; ++i) {
        folders.push_back(root / ("bin" + std::to_string(i)));
        fs::create_directories(folders.back(), ec);
        path += (i ? ":" : "") + folders.back().string();
    }
    (void)qv::os::set_env_var("PATH", path);

    auto system = qv::agents::real_system_ops();
    qv::config::Settings settings;
    std::size_t entries = 0;
    const double catalog_us =
        best_of(rounds, 200, [&] { entries += qv::agents::build_profile_catalog(settings, *system).size(); });
    volatile bool sink = false;
    const double status_us = best_of(rounds, 200, [&] {
        for (const fs::path& folder : folders)
            sink = sink ^ fs::is_regular_file(folder / "claude", ec);
    });
    fs::remove_all(root, ec);

    std::printf("build_profile_catalog, 40 PATH folders: %.1f us (%zu entries)\n", catalog_us,
                entries / (200 * rounds));
    std::printf("40 file-status calls:                   %.1f us\n", status_us);
    std::printf("ratio (catalogue / 40 calls):           %.2f\n", catalog_us / status_us);
    return 0;
}
