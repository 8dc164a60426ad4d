#pragma once
// The standard streams as the program prints to them. Text is UTF-8; a Windows console
// is written in UTF-16 so that "·", "—" and "…" arrive intact, pipes and files get the
// UTF-8 bytes unchanged.

#include <string>
#include <string_view>
#include <vector>

namespace qv::os {

// Both write everything or give up silently: a closed pipe is not the program's fault.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

#ifdef _WIN32
// The arguments of wmain/wWinMain as UTF-8; an unpaired surrogate becomes U+FFFD.
std::vector<std::string> utf8_arguments(int argc, wchar_t** argv);
#endif

}  // namespace qv::os
