#pragma once
// The pieces of a restart that need no system: the arguments as one command-line text,
// the script that waits for this process to end and starts the program again, and the
// script's form on PowerShell's command line.

#include <string>
#include <string_view>
#include <vector>

namespace vela {

// Each argument in double quotes, separated by one space, quoted by the rules of the
// Windows command line (backslashes before a quote or the closing quote are doubled, a
// quote gets one more). An empty argument is "", an empty list the empty text.
std::string quote_restart_arguments(const std::vector<std::string>& arguments);
std::wstring quote_restart_arguments(const std::vector<std::wstring>& arguments);

// The PowerShell script of a restart; it reads the three ORLAN_RESTART_* variables.
std::u16string_view restart_script();

// The script as -EncodedCommand takes it: base64 of its UTF-16LE bytes.
std::string encode_powershell_command(std::u16string_view script);

}  // namespace vela
