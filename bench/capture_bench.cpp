// The capture thread's work on 10 minutes of 48 kHz mono blocks (10 ms each):
// write_capture_block converting and appending every block to a raw file, against
// appending the same number of bytes in blocks of the same size from a buffer that is
// ready, measured in the same run on the same disk. Each figure is the best of several
// rounds; the ratio is ours divided by the plain write, so 1 would mean the conversion
// costs nothing.
//
//   qv-capture-bench [rounds]

#include "qv-dictation/capture_conversion.h"
#include "qv-os/file.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t rate_hz = 48000;
constexpr std::size_t block_frames = 480;           // 10 ms
constexpr std::size_t block_count = 10 * 60 * 100;  // 10 minutes

double best_ms(int rounds, const std::function<void()>& run) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto began = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - began).count());
    }
    return best;
}

qv::os::File create(const fs::path& path) {
    auto file = qv::os::File::create(path);
    if (!file) {
        std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), file.error().message.c_str());
        std::exit(1);
    }
    return std::move(*file);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path folder = fs::temp_directory_path() / ("qv-capture-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    // Speech-like blocks: a few tones, so that no branch is always taken.
    std::vector<std::vector<float>> blocks(100, std::vector<float>(block_frames));
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (std::size_t i = 0; i < block_frames; ++i) {
            const double t = static_cast<double>(b * block_frames + i) / rate_hz;
            blocks[b][i] =
                static_cast<float>(0.4 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 1330 * t));
        }
    }

    std::uint64_t converted_bytes = 0;
    const double ours = best_ms(rounds, [&] {
        auto raw = create(folder / "converted.raw");
        qv::dictation::CaptureConversion state(rate_hz, 600);
        std::uint64_t written = 0;
        bool cap_reached = false;
        for (std::size_t b = 0; b < block_count; ++b)
            qv::dictation::write_capture_block(state, blocks[b % blocks.size()], raw, written, cap_reached);
        converted_bytes = written;
    });

    const std::string ready(block_frames / 3 * 2, '\x5a');
    std::uint64_t plain_bytes = 0;
    const double plain = best_ms(rounds, [&] {
        auto raw = create(folder / "plain.raw");
        plain_bytes = 0;
        for (std::size_t b = 0; b < block_count; ++b) {
            if (raw.write_all(ready)) plain_bytes += ready.size();
        }
    });

    fs::remove_all(folder);
    std::printf("capture of 10 min at 48 kHz in %zu blocks of %zu samples (best of %d)\n", block_count,
                block_frames, rounds);
    std::printf("  write_capture_block: %8.1f ms  (%llu bytes)\n", ours,
                static_cast<unsigned long long>(converted_bytes));
    std::printf("  plain write        : %8.1f ms  (%llu bytes)\n", plain,
                static_cast<unsigned long long>(plain_bytes));
    std::printf("  ratio (ours / plain): %.2f\n", ours / plain);
    return converted_bytes == plain_bytes ? 0 : 1;
}
