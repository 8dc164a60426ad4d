#include "common/run_switches.h"

#include "qv-os/env.h"

#include <cstdint>
#include <limits>

namespace qv::shell {

bool env_switch(std::string_view name, std::string_view text) {
    std::optional<std::string> value = os::env_var(name);
    return value && *value == text;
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

SpeechCheckPlan plan_speech_check() {
    SpeechCheckPlan plan;
    if (std::optional<std::string> text = os::env_var("QV_SPEECH_CHECK_DELAY_MS"))
        plan.delay = parse_delay_ms(*text);
    bool headless = env_switch("QV_WINDOWING", "headless");
    bool skipped = env_switch("QV_SKIP_SPEECH_CHECK", "1");
    plan.start = !skipped && (!headless || plan.delay.has_value());
    return plan;
}

}  // namespace qv::shell
