// Validation of a loaded record: each number outside its range is clamped, a NaN replaced,
// a port below 1024 set back to its default, each with a warning naming the key and both
// values. A loaded record never keeps the trusted agent mode (it becomes ask) nor the agentd
// toolset.

#include "qv-base/format.h"
#include "qv-config/settings.h"
#include "toml_text.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace qv::config {

namespace {

// Gathers the corrections made to one record. The range checks end in set(), so a warning appears
// exactly when a value changes; warn() is called directly only for changes that are not numbers.
class Checks {
  public:
    std::vector<std::string> warnings;

    // Stores the new value and reports it when it differs from the old one.
    template <class T>
    void set(const char* key, T& field, T now) {
        // The warning needs the old value, so it is built before the assignment. A width_percent
        // of 20 gives "overlay.width_percent 20 is out of range; using 30".
        if (!same(field, now)) warn(key, text(field), text(now));
        field = now;
    }

    // low must not be above high, or std::clamp is undefined. Callers with integer fields name T,
    // because plain literals would deduce as int and clash with the field's type.
    template <class T>
    void clamp(const char* key, T& field, T low, T high) {
        set(key, field, std::clamp(field, low, high));
    }

    // 0 becomes 1, and nothing goes above high.
    template <class T>
    void one_to(const char* key, T& field, T high) {
        clamp(key, field, T(1), high);
    }

    // NaN is tested first because its comparisons are all false and std::clamp would hand it back.
    // Infinities need no such care: a font_size of +inf becomes 48.
    void clamp_float(const char* key, float& field, float low, float high, float if_nan) {
        set(key, field, std::isnan(field) ? if_nan : std::clamp(field, low, high));
    }

    // Needs no upper check, since 16 bits end at 65535. A low port goes to the fallback, not to
    // 1024.
    void port(const char* key, std::uint16_t& field, std::uint16_t fallback) {
        if (field < 1024) set(key, field, fallback);
    }

    void warn(const char* key, const std::string& was, const std::string& now) {
        warnings.push_back(base::format("{} {} is out of range; using {}", key, was, now));
    }

  private:
    template <class T>
    static bool same(T a, T b) {
        if constexpr (std::is_floating_point_v<T>) {
            // A value that is not a number always counts as changed.
            if (std::isnan(a) || std::isnan(b)) return false;
        }
        return a == b;
    }

    template <class T>
    static std::string text(T v) {
        // std::to_string would show a float with six decimals, 13 as 13.000000.
        if constexpr (std::is_floating_point_v<T>) {
            return detail::message_number(v);
        } else {
            return std::to_string(v);
        }
    }
};

}  // namespace

// Corrects the record in place and returns one warning per correction, in the order of the checks;
// an empty list means nothing changed. load_settings runs this before it writes a migrated file
// back, so that file holds the corrected values.
std::vector<std::string> validate_settings(Settings& s) {
    Checks c;
    c.clamp_float("terminal.font_size", s.terminal.font_size, 6.0f, 48.0f, 13.0f);
    c.clamp_float("terminal.line_height", s.terminal.line_height, 0.8f, 2.5f, 1.0f);
    // Only an upper limit: 250000 becomes 200000, and 0 stays 0.
    c.set("terminal.scrollback", s.terminal.scrollback,
          std::min<std::uint64_t>(s.terminal.scrollback, 200000));
    c.clamp<std::uint32_t>("overlay.width_percent", s.overlay.width_percent, 30, 100);
    c.set("overlay.release_after_secs", s.overlay.release_after_secs,
          std::min<std::uint64_t>(s.overlay.release_after_secs, 3600));
    c.clamp<std::uint32_t>("overlay.height_percent", s.overlay.height_percent, 30, 100);
    c.clamp<std::uint32_t>("dictation.keep_audio_count", s.dictation.keep_audio_count, 10, 100);
    c.one_to<std::uint32_t>("dictation.max_minutes", s.dictation.max_minutes, 720);
    c.clamp<std::uint32_t>("dictation.preview_seconds", s.dictation.preview_seconds, 2, 10);
    c.one_to<std::uint32_t>("dictation.preview_max_lines", s.dictation.preview_max_lines, 10);
    c.clamp<std::uint32_t>("dictation.preview_font_px", s.dictation.preview_font_px, 10, 22);
    // The fallback is read from a fresh record, so it follows the member initialiser if the
    // default changes.
    c.port("dictation.http_port", s.dictation.http_port, Dictation{}.http_port);
    c.set("stt.idle_secs", s.stt.idle_secs, std::min<std::uint64_t>(s.stt.idle_secs, 1800));
    c.set("stt.threads", s.stt.threads, std::min<std::uint32_t>(s.stt.threads, 256));
    c.clamp<std::uint64_t>("agents.approval_timeout_secs", s.agents.approval_timeout_secs, 10, 900);
    c.one_to<std::uint32_t>("agents.trusted_minutes", s.agents.trusted_minutes, 120);
    // A loaded record never starts the gate in the trusted mode.
    if (s.agents.mode == AgentMode::trusted) {
        c.warn("agents.mode", std::string(to_text(AgentMode::trusted)), std::string(to_text(AgentMode::ask)));
        s.agents.mode = AgentMode::ask;
    }
    auto& toolsets = s.agents.kelda.toolsets;
    if (std::ranges::find(toolsets, "agentd") != toolsets.end()) {
        c.warn("agents.kelda.toolsets", "includes agentd", "without agentd");
        // Removes every copy, so a list that names it twice still gives one warning.
        std::erase(toolsets, "agentd");
    }
    c.one_to<std::uint32_t>("agents.kelda.grant_days", s.agents.kelda.grant_days, 365);
    c.port("hub.port", s.hub.port, HubSettings{}.port);
    auto& limits = s.hub.limits;
    c.one_to<std::uint32_t>("hub.limits.messages_per_minute", limits.messages_per_minute, 600);
    c.one_to<std::uint32_t>("hub.limits.pair_attempts_per_hour", limits.pair_attempts_per_hour, 60);
    c.one_to<std::uint32_t>("hub.limits.concurrent_conversations", limits.concurrent_conversations, 32);
    c.clamp<std::uint64_t>("hub.limits.approval_expiry_secs", limits.approval_expiry_secs, 30, 3600);
    c.one_to<std::uint32_t>("hub.limits.max_attachment_mib", limits.max_attachment_mib, 100);
    auto& claude = s.hub.claude;
    c.one_to<std::uint32_t>("hub.claude.max_turns", claude.max_turns, 200);
    // A budget outside 0..1000 returns to the default instead of the nearest limit, so 5000 does
    // not turn into 1000. Both ends are allowed. NaN needs its own test, as neither comparison
    // would catch it.
    if (std::isnan(claude.max_budget_usd) || claude.max_budget_usd < 0 || claude.max_budget_usd > 1000) {
        c.set("hub.claude.max_budget_usd", claude.max_budget_usd, HubClaude{}.max_budget_usd);
    }
    c.one_to<std::uint32_t>("hub.claude.idle_minutes", claude.idle_minutes, 240);
    // The field is signed, so a negative margin is possible in the file and becomes 0.
    c.clamp<std::int32_t>("orb.margin", s.orb.margin, 0, 400);
    // A member of a local object is not moved by a plain return; without std::move the list would
    // be copied.
    return std::move(c.warnings);
}

}  // namespace qv::config
