// Replays a fuzz corpus through the fuzz target without libFuzzer: every file named,
// and every file inside the folders named. A failing input aborts the program.
//
//   replay [--input-seconds=N] FILE|FOLDER...
//
// With --input-seconds, an input that takes longer than N seconds fails the replay: a
// generous bound for targets that promise to answer every input quickly.

#include <chrono>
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

namespace {

// Seconds an input may take; none when not asked for.
std::optional<double> input_seconds;

bool replay(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", file.string().c_str());
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto start = std::chrono::steady_clock::now();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (input_seconds && took.count() > *input_seconds) {
        std::fprintf(stderr, "replay: %s took %.3f s, more than %.3f s\n", file.string().c_str(),
                     took.count(), *input_seconds);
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
