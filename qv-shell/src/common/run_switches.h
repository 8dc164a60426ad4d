#pragma once
// The switches of a run that come from the environment: read once, at start, into one
// record that the run configuration carries to every part that needs one; no other code
// reads the environment for them. A switch counts only when its variable holds exactly
// the text that switches it; any other value, and a value that is not valid Unicode,
// counts as unset.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::shell {

struct RunSwitches {
    bool headless = false;           // QV_WINDOWING is "headless"
    bool debug = false;              // QV_DEBUG is "1"
    bool no_tray = false;            // QV_NO_TRAY is "1"
    bool skip_shortcuts = false;     // QV_SKIP_SHORTCUTS is "1"
    bool skip_skills = false;        // QV_SKIP_SKILLS is "1"
    bool skip_kelda_health = false;  // QV_SKIP_KELDA_HEALTH is "1"
    bool skip_speech_check = false;  // QV_SKIP_SPEECH_CHECK is "1"
    // QV_SPEECH_CHECK_DELAY_MS, when it holds a delay (parse_delay_ms).
    std::optional<std::chrono::milliseconds> speech_check_delay;
    // QV_SETTINGS_PAGE as written, and QV_SETTINGS_FIX_OPEN is "1"; both count only with
    // debug.
    std::optional<std::string> settings_page;
    bool settings_fix_open = false;
    // QV_FEED_WAV: with debug, the recording that dictation is fed from.
    std::optional<std::filesystem::path> feed_wav;
    // QV_MINUTE_MS as written: with debug, the length of a minute of the recording limit.
    std::optional<std::string> minute_ms;
    // QV_HUB_BIN when set and not empty: the connector hub's program.
    std::optional<std::filesystem::path> hub_bin;
};

// Reads one variable: its text, or its value as a path; none when unset (the text also
// when it is not valid Unicode).
using EnvTextReader = std::function<std::optional<std::string>(std::string_view name)>;
using EnvPathReader = std::function<std::optional<std::filesystem::path>(std::string_view name)>;

// The record the variables give.
RunSwitches run_switches_from(const EnvTextReader& text, const EnvPathReader& path);
// The record of this process's environment: the start-up's one read of it.
RunSwitches read_run_switches();

// A delay in milliseconds: a decimal unsigned 64-bit number with an optional leading "+";
// anything else (a sign "-", blanks, a unit, an empty text, a number beyond 2^64-1) is
// none.
std::optional<std::chrono::milliseconds> parse_delay_ms(std::string_view text);

// What decides the "speech-check" thread.
struct SpeechCheckPlan {
    bool start = false;
    std::optional<std::chrono::milliseconds> delay;  // none: the default wait
};

// Unless skipped, the check starts when the program is windowed or a delay was given.
SpeechCheckPlan plan_speech_check(const RunSwitches& switches);

// The wait of a check without a delay of its own.
inline constexpr std::chrono::milliseconds default_speech_check_delay{12000};

}  // namespace qv::shell
