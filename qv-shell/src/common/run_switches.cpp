// Reading the run's switches from the environment through injected readers, so tests
// give their own. A delay in milliseconds is plain digits (a leading "+" allowed), and
// one beyond what the clock counts is clamped to the longest wait.

#include "common/run_switches.h"

#include "qv-os/env.h"

#include <cstdint>
#include <limits>

namespace qv::shell {

RunSwitches run_switches_from(const EnvTextReader& text, const EnvPathReader& path) {
    auto is = [&text](std::string_view name, std::string_view value) {
        std::optional<std::string> set = text(name);
        return set && *set == value;
    };
    RunSwitches s;
    s.headless = is("QV_WINDOWING", "headless");
    s.debug = is("QV_DEBUG", "1");
    s.no_tray = is("QV_NO_TRAY", "1");
    s.skip_shortcuts = is("QV_SKIP_SHORTCUTS", "1");
    s.skip_skills = is("QV_SKIP_SKILLS", "1");
    s.skip_kelda_health = is("QV_SKIP_KELDA_HEALTH", "1");
    s.skip_speech_check = is("QV_SKIP_SPEECH_CHECK", "1");
    if (std::optional<std::string> delay = text("QV_SPEECH_CHECK_DELAY_MS"))
        s.speech_check_delay = parse_delay_ms(*delay);
    s.settings_page = text("QV_SETTINGS_PAGE");
    s.settings_fix_open = is("QV_SETTINGS_FIX_OPEN", "1");
    s.feed_wav = path("QV_FEED_WAV");
    s.minute_ms = text("QV_MINUTE_MS");
    if (std::optional<std::string> hub = text("QV_HUB_BIN"); hub && !hub->empty())
        s.hub_bin = std::filesystem::path(*hub);
    return s;
}

RunSwitches read_run_switches() {
    return run_switches_from([](std::string_view name) { return os::env_var(name); },
                             [](std::string_view name) { return os::env_path(name); });
}

std::optional<std::chrono::milliseconds> parse_delay_ms(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // Beyond what the clock counts, the wait is as long as it can be.
    constexpr auto longest =
        static_cast<std::uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max());
    return std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(value > longest ? longest : value));
}

SpeechCheckPlan plan_speech_check(const RunSwitches& switches) {
    SpeechCheckPlan plan;
    plan.delay = switches.speech_check_delay;
    plan.start = !switches.skip_speech_check && (!switches.headless || plan.delay.has_value());
    return plan;
}

}  // namespace qv::shell
