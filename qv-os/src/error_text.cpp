/*
 * Tidies a message by cutting both ends first, so that the closing case test looks at the first
 * character kept.
 */
#include "error_text.h"

namespace qv::os::detail {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}

}  // namespace

std::string tidy_error_text(std::string text) {
    // Stops and white space go in any mix: "Denied. \r\n" leaves "Denied", and "..." leaves an
    // empty text.
    while (!text.empty() && (is_space(text.back()) || text.back() == '.'))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && is_space(text[start]))
        ++start;
    text.erase(0, start);
    for (char& c : text) {
        // Replaced one for one, so an inner "\r\n" becomes two spaces.
        if (c == '\r' || c == '\n') c = ' ';
    }
    if (text.size() >= 2 && is_upper(text[0]) && !is_upper(text[1]))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace qv::os::detail
