// The screen context line put in front of a spoken request: each text made valid UTF-8,
// folded to one line and cut by code points (the window title at 100, the app at 40).

#include "display_text.h"
#include "qv-agents/sessions.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"

namespace qv::agents {

// Builds the bracketed screen line from whichever of title, app and screenshot path are set, or
// nothing when all are missing. Title and app are repaired first, then have characters replaced
// and white space collapsed, and only then are measured, so the limit applies to the folded text.
// The screenshot path is only made valid UTF-8, neither folded nor cut.
std::string clean_context_text(std::string_view text, std::size_t max) {
    const std::string valid = detail::lossy_utf8(text);
    std::string one_line;
    std::string_view rest = valid;
    while (!rest.empty()) {
        char32_t c = 0;
        std::size_t n = base::decode_utf8(rest, c);
        // Controls become spaces so that the second pass folds them: "a\r\nb" ends as "a b".
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) {
            one_line += ' ';
        } else if (c == '"') {
            // The title is shown between double quotes, which an inner one would end early.
            one_line += '\'';
        } else {
            one_line.append(rest.substr(0, n));
        }
        rest.remove_prefix(n);
    }
    std::string out;
    rest = one_line;
    while (true) {
        rest = base::trim_white_space_start(rest);
        if (rest.empty()) break;
        std::size_t end = 0;
        while (end < rest.size()) {
            char32_t c = 0;
            std::size_t n = base::decode_utf8(rest.substr(end), c);
            if (base::is_white_space(c)) break;
            end += n;
        }
        if (!out.empty()) out += ' ';
        out.append(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    if (base::count_code_points(out) <= max) return out;
    // Zero must leave here, since max - 1 would wrap round.
    if (max == 0) return {};
    // The ellipsis counts towards max: at 40, a longer text keeps 39 code points.
    return std::string(base::cut_code_points(out, max - 1)) + "\u2026";
}

std::optional<std::string> format_context_line(const ScreenContext& context) {
    if (!context.title && !context.app && !context.screenshot) return std::nullopt;
    std::string line = "[screen";
    if (context.title) {
        line += " \u00b7 window: \"" + clean_context_text(*context.title, 100) + "\"";
        if (context.app) line += " (" + clean_context_text(*context.app, 40) + ")";
    } else if (context.app) {
        line += " \u00b7 app: " + clean_context_text(*context.app, 40);
    }
    if (context.screenshot) line += " \u00b7 screenshot: " + detail::display_text(*context.screenshot);
    line += "]";
    return line;
}

}  // namespace qv::agents
