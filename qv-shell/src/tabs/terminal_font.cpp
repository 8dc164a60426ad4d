// The terminals' font.

#include "tabs/terminal_font.h"

#include "qv-base/log.h"
#include "qv-term/paint_terminal.h"
#include "vela/backend/text_system.h"
#include "vela/executor.h"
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

// The order of the returns is the order of preference. With "Fira Code" configured and only
// "Courier New" and "Consolas" installed, the result is "Consolas", because the family list
// decides, not the order of the installed names.
std::string choose_terminal_font(std::string_view configured, const std::vector<std::string>& installed,
                                 std::string_view theme_monospace) {
    auto is_installed = [&](std::string_view family) {
        return std::find(installed.begin(), installed.end(), family) != installed.end();
    };
    if (!configured.empty() && is_installed(configured)) return std::string(configured);
    for (std::string_view family : monospace_families)
        if (is_installed(family)) return std::string(family);
    // The theme's family is returned without a check that it is installed, so an empty installed
    // list ends here.
    return std::string(theme_monospace);
}

// Returns a copy made under the lock, so the caller can read it while the worker stores its
// result.
std::optional<std::vector<std::string>> TerminalFontWarmup::installed() const {
    std::lock_guard guard(lock_);
    return installed_;
}

void TerminalFontWarmup::set_installed(std::vector<std::string> families) {
    std::lock_guard guard(lock_);
    installed_ = std::move(families);
}

// The caller gets the object at once and the worker fills it later. The task holds its own share,
// so the object outlives a caller that drops it.
std::shared_ptr<TerminalFontWarmup> warm_terminal_font(vela::App& cx, std::string configured, float font_size) {
    auto warmup = std::make_shared<TerminalFontWarmup>();
    cx.background_executor()
        .spawn([warmup, system = cx.text_system(), configured = std::move(configured), font_size] {
            std::vector<std::string> families = system->all_font_names();
            // The theme is not set up yet: its default monospace family stands in for it.
            const std::string family = choose_terminal_font(configured, families, vela::kit::Theme{}.mono_font_family);
            term::warm_terminal_faces(*system, family, font_size);
            // Stored last: the choice above still reads the list, and once installed() has a value
            // the faces have been warmed too.
            warmup->set_installed(std::move(families));
        })
        .detach();
    return warmup;
}

// Does not wait for the worker: with no warm-up, or one not finished, the families are read here
// instead. A finished but empty list counts as read. The theme is the live one, so the result can
// differ from the warmed family when the choice falls to the theme.
std::string pick_terminal_font(vela::App& cx, std::string_view configured, const TerminalFontWarmup* warmed) {
    std::optional<std::vector<std::string>> installed;
    if (warmed) installed = warmed->installed();
    if (!installed) installed = cx.all_font_names();
    std::string font = choose_terminal_font(configured, *installed, vela::kit::Theme::global(cx).mono_font_family);
    QV_LOG_INFO(terminal_font_log_target, "terminal font: {}", font);
    return font;
}

}  // namespace qv::shell
