#pragma once
// The qv-stt program: its commands serve, probe and transcribe, help and version.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::stt {

// The help text, 16 lines, each ending with a newline.
std::string_view help_text();

// Runs one command line (without the program name) and returns the exit code: 0 done,
// 1 the command failed, 2 the command line is unusable.
int helper_main(const std::vector<std::string>& args);

// A command's options: a value option takes the element after its first occurrence
// (none when that is the last element), a flag is on when any element equals it.
struct CommandOptions {
    std::vector<std::string> args;

    std::optional<std::string> value(std::string_view name) const;
    // Every element that follows one equal to `name`, in order.
    std::vector<std::string> values(std::string_view name) const;
    bool flag(std::string_view name) const;
};

// An optional "+", then decimal digits, no overflow of 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// The file name under Windows rules without its leading "ggml-" and trailing ".bin"
// repetitions: "ggml-base.en.bin" is "base.en".
std::string model_id_from_path(std::string_view path);

// --data-dir, else the program's data folder.
std::string data_dir_from_args(const CommandOptions& options);

}  // namespace qv::stt
