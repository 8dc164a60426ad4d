#pragma once

#include <string>
#include <vector>

namespace qv::shell {

// The program's entry after the platform's: takes the arguments without the program
// name and returns the exit code.
int tolvane_main(const std::vector<std::string>& args);

}  // namespace qv::shell
