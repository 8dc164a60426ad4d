// The restart's portable pieces: the quoted arguments, the waiting script and its
// command line.

#include "vela/windows/restart_command.h"

#include <cstdint>

namespace vela {

namespace {

// Prepares the text needed to restart the program through PowerShell: a quoted argument line, a
// script that waits for the old process to exit before starting the executable, and the encoded
// form of a script. The script takes its process ID, path and arguments from environment
// variables, so its own text is constant and needs no escaping. One template applies the same
// quoting rules to narrow and wide strings.
template <class Char>
std::basic_string<Char> quote_arguments(const std::vector<std::basic_string<Char>>& arguments) {
    std::basic_string<Char> out;
    for (const auto& argument : arguments) {
        // Even an empty argument adds two quotes, so an empty output reliably means the first
        // argument.
        if (!out.empty()) out += Char(' ');
        out += Char('"');
        std::size_t backslashes = 0;
        for (Char c : argument) {
            if (c == Char('\\')) {
                ++backslashes;
                continue;
            }
            if (c == Char('"')) {
                // Windows argument parsing treats backslashes specially only before a quote. There
                // they are doubled and one more escapes the quote, so a\"b becomes a\\\"b;
                // elsewhere they are copied as they are.
                out.append(backslashes * 2 + 1, Char('\\'));
            } else {
                out.append(backslashes, Char('\\'));
            }
            backslashes = 0;
            out += c;
        }
        out.append(backslashes * 2, Char('\\'));
        out += Char('"');
    }
    return out;
}

}  // namespace

std::string quote_restart_arguments(const std::vector<std::string>& arguments) {
    return quote_arguments(arguments);
}

std::wstring quote_restart_arguments(const std::vector<std::wstring>& arguments) {
    return quote_arguments(arguments);
}

std::u16string_view restart_script() {
    // The variables are cleared once read, so the restarted program does not inherit them. An
    // empty argument list has its own branch because Start-Process rejects an empty -ArgumentList.
    static constexpr char16_t script[] =
        u"$pidToWaitFor = $env:ORLAN_RESTART_PID\n"
        u"$exePath = $env:ORLAN_RESTART_EXECUTABLE\n"
        u"$argumentList = $env:ORLAN_RESTART_ARGUMENTS\n"
        u"[Environment]::SetEnvironmentVariable('ORLAN_RESTART_PID', $null)\n"
        u"[Environment]::SetEnvironmentVariable('ORLAN_RESTART_EXECUTABLE', $null)\n"
        u"[Environment]::SetEnvironmentVariable('ORLAN_RESTART_ARGUMENTS', $null)\n"
        u"while ($true) {\n"
        u"    $process = Get-Process -Id $pidToWaitFor -ErrorAction SilentlyContinue\n"
        u"    if ($process) {\n"
        u"        Start-Sleep -Seconds 0.1\n"
        u"    } else {\n"
        u"        if ([string]::IsNullOrEmpty($argumentList)) {\n"
        u"            Start-Process -FilePath $exePath\n"
        u"        } else {\n"
        u"            Start-Process -FilePath $exePath -ArgumentList $argumentList\n"
        u"        }\n"
        u"        break\n"
        u"    }\n"
        u"}\n";
    // The array's terminating zero is not part of the script.
    return {script, std::size(script) - 1};
}

std::string encode_powershell_command(std::u16string_view script) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    bytes.reserve(script.size() * 2);
    for (char16_t unit : script) {
        // Low byte first: PowerShell expects an encoded command to be Base64 of UTF-16LE.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes become four characters, with "=" filling a short last group: the script "A"
        // is bytes 41 00 and encodes as "QQA=".
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        std::size_t left = bytes.size() - i;
        if (left > 1) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (left > 2) group |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += left > 1 ? alphabet[(group >> 6) & 63] : '=';
        out += left > 2 ? alphabet[group & 63] : '=';
    }
    return out;
}

}  // namespace vela
