// Replays a fuzz corpus through the fuzz target without libFuzzer: every file named,
// and every file inside the folders named. A failing input aborts the program.
//
//   replay [--input-seconds=N] FILE|FOLDER...
//
// With --input-seconds, an input that takes longer than N seconds fails the replay: a
// generous bound for targets that promise to answer every input quickly. The seconds are
// those the replaying thread spent on the processor, so a machine busy with other work
// (a parallel test run) does not stretch them; the inputs are judged on this thread.
// N is the bound in the ordinary build: a build that slows every program down (the
// sanitizers') declares by how much in QV_SLOWDOWN, and the bound grows by as much.

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

#ifndef QV_SLOWDOWN
#define QV_SLOWDOWN 1
#endif

namespace {

// Seconds an input may take in the ordinary build; none when not asked for.
std::optional<double> input_seconds;
constexpr double slowdown = QV_SLOWDOWN;

// Seconds the calling thread has spent on the processor, in user and system mode (the
// replays are built for the host only).
double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool replay(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", file.string().c_str());
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double start = thread_seconds();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const double took = thread_seconds() - start;
    if (input_seconds && took > *input_seconds * slowdown) {
        std::fprintf(stderr, "replay: %s took %.3f s of processor time, more than %.3f s",
                     file.string().c_str(), took, *input_seconds * slowdown);
        if (slowdown != 1)
            std::fprintf(stderr, " (%.3f s times this build's slowdown, %g)", *input_seconds, slowdown);
        std::fputc('\n', stderr);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t count = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        constexpr std::string_view seconds_option = "--input-seconds=";
        if (const std::string_view option = argv[i]; option.starts_with(seconds_option)) {
            input_seconds = std::strtod(argv[i] + seconds_option.size(), nullptr);
            continue;
        }
        const fs::path arg = argv[i];
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::recursive_directory_iterator(arg, ec)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            if (ec) {
                std::fprintf(stderr, "replay: cannot list %s\n", arg.string().c_str());
                ok = false;
            }
            for (const auto& file : files) {
                ok = replay(file) && ok;
                ++count;
            }
        } else {
            ok = replay(arg) && ok;
            ++count;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 1;
    }
    std::printf("replay: %zu inputs\n", count);
    return ok ? 0 : 1;
}
