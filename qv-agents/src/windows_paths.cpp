// Windows path texts: joining with "\" after dropping trailing separators, splitting a PATH
// value at ";" with blanks and quotes trimmed, and ASCII lowercasing.

#include "windows_paths.h"

#include "qv-base/unicode.h"

namespace qv::agents::detail {

// Both functions that take paths apart work on views and copy only the result. Stripping "C:\" to
// "C:" is harmless here because the separator is put back, giving "C:\x"; an empty folder gives
// "\x".
std::string join_windows(std::string_view folder, std::string_view relative) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.remove_suffix(1);
    std::string out(folder);
    out += '\\';
    out += relative;
    return out;
}

std::vector<std::string> windows_path_folders(std::string_view value) {
    std::vector<std::string> folders;
    while (true) {
        // A ";" inside quotes splits too, since quotes are only trimmed afterwards.
        std::size_t end = value.find(';');
        std::string_view piece = base::trim_white_space(value.substr(0, end));
        while (!piece.empty() && piece.front() == '"')
            piece.remove_prefix(1);
        while (!piece.empty() && piece.back() == '"')
            piece.remove_suffix(1);
        if (!piece.empty()) folders.emplace_back(piece);
        // Must come before the step below: npos + 1 wraps to 0, so nothing would be removed and
        // the loop would never end.
        if (end == std::string_view::npos) break;
        value.remove_prefix(end + 1);
    }
    return folders;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes of multi-byte UTF-8 characters fall outside this range, so they stay intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace qv::agents::detail
