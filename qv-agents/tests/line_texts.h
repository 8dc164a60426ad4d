#pragma once
// Command lines built for tests: a piece repeated, a text quoted as PowerShell quotes it,
// and PowerShell's encoded command.

#include "qv-base/base64.h"

#include <string>
#include <string_view>

namespace qv::agents::test {

inline std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The text as one PowerShell single-quoted word.
inline std::string in_powershell_quotes(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// PowerShell's -EncodedCommand of an ASCII command: Base64 of its UTF-16 (little-endian).
inline std::string encoded_powershell(std::string_view command) {
    std::string bytes;
    for (char c : command) {
        bytes += c;
        bytes += '\0';
    }
    return qv::base::base64_encode(bytes);
}

}  // namespace qv::agents::test
