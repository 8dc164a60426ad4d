#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::stt {

// The help text, 16 lines, each ending with a newline.
std::string_view help_text();

// Runs one command line (without the program name) and returns the exit code: 0 done,
// 1 the command failed, 2 the command line is unusable.
int helper_main(const std::vector<std::string>& args);

}  // namespace qv::stt
