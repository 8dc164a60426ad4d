// The terminals' font.

#include "tabs/terminal_font.h"

#include "qv-base/log.h"
#include "vela/kit/theme.h"

#include <algorithm>
#include <array>

namespace qv::shell {

namespace {

constexpr std::string_view terminal_font_log_target = "qv_shell";

// Windows' own monospace families first, then those common elsewhere.
constexpr std::array<std::string_view, 11> monospace_families = {
    "Cascadia Mono",    "Cascadia Code",   "JetBrains Mono", "Consolas",    "Courier New", "JetBrains Mono",
    "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Ubuntu Mono", "Noto Mono",
};

}  // namespace

std::string choose_terminal_font(std::string_view configured, const std::vector<std::string>& installed,
                                 std::string_view theme_monospace) {
    auto is_installed = [&](std::string_view family) {
        return std::find(installed.begin(), installed.end(), family) != installed.end();
    };
    if (!configured.empty() && is_installed(configured)) return std::string(configured);
    for (std::string_view family : monospace_families)
        if (is_installed(family)) return std::string(family);
    return std::string(theme_monospace);
}

std::string pick_terminal_font(vela::App& cx, std::string_view configured) {
    std::string font =
        choose_terminal_font(configured, cx.all_font_names(), vela::kit::Theme::global(cx).mono_font_family);
    QV_LOG_INFO(terminal_font_log_target, "terminal font: {}", font);
    return font;
}

}  // namespace qv::shell
