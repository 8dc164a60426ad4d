#pragma once
// The environment switches that the run set-up reads. A switch counts only when its
// variable holds exactly the text that switches it; any other value, and a value that is
// not valid Unicode, counts as unset.

#include <chrono>
#include <optional>
#include <string_view>

namespace qv::shell {

// Whether the variable holds exactly `text`.
bool env_switch(std::string_view name, std::string_view text);

// A delay in milliseconds: a decimal unsigned 64-bit number with an optional leading "+";
// anything else (a sign "-", blanks, a unit, an empty text, a number beyond 2^64-1) is
// none.
std::optional<std::chrono::milliseconds> parse_delay_ms(std::string_view text);

// What decides the "speech-check" thread.
struct SpeechCheckPlan {
    bool start = false;
    std::optional<std::chrono::milliseconds> delay;  // none: the default wait
};

// Reads QV_SPEECH_CHECK_DELAY_MS, then QV_WINDOWING, then QV_SKIP_SPEECH_CHECK: unless
// skipped, the check starts when the program is windowed or a delay was given.
SpeechCheckPlan plan_speech_check();

// The wait of a check without a delay of its own.
inline constexpr std::chrono::milliseconds kDefaultSpeechCheckDelay{12000};

}  // namespace qv::shell
