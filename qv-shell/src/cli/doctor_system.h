#pragma once
// The "system" row of the doctor report, which each platform words its own way.

#include <string>

namespace qv::shell {

// Windows: "Windows, {PROCESSOR_ARCHITECTURE} ({PROCESSOR_IDENTIFIER})"; Linux:
// "Linux, {uname machine} ({processor name})". Each value empty when it cannot be had.
std::string describe_system();

}  // namespace qv::shell
