#pragma once
// What the dictation service tells the shell: the state of the one dictation (the phase
// the shell shows), the events it sends, where a dictated text goes, and the outcome of
// one finished dictation with its timing marks. Plain records only, so that the shell can
// include this header without the service.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace qv::dictation {

// Where the text of a dictation goes.
enum class DictationTarget : std::uint8_t { Terminal, TerminalAndEnter, Anywhere };

// The forms of the dictation state the shell shows.
namespace phase {
struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
};
struct Recording {
    std::uint64_t started_ms = 0;  // ms since the Unix epoch
    friend bool operator==(const Recording&, const Recording&) = default;
};
struct Busy {
    friend bool operator==(const Busy&, const Busy&) = default;
};
struct Done {
    std::string text;
    std::string delivered;  // "pasted", "copied", "terminal", "approval", "nothing", "none"
    std::uint64_t seconds = 0;
    std::optional<std::string> notice;
    std::optional<std::string> device;  // the speech device's label
    friend bool operator==(const Done&, const Done&) = default;
};
struct Error {
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace phase

// The dictation state the service reports and the shell keeps (also called its snapshot).
struct DictationPhase : std::variant<phase::Idle, phase::Recording, phase::Busy, phase::Done, phase::Error> {
    using variant::variant;
    friend bool operator==(const DictationPhase& a, const DictationPhase& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};
using DictationSnapshot = DictationPhase;

// The debug form: the form's name and its fields in order, texts quoted, absent values
// as None ("Done { text: \"hi\", delivered: \"pasted\", seconds: 2, notice: None, device:
// Some(\"CPU · x\") }").
std::string debug_text(const DictationPhase& phase);

// What the service sends through the shell's notify hook.
namespace event {
struct State {
    DictationPhase phase;
    friend bool operator==(const State&, const State&) = default;
};
struct HistoryChanged {
    friend bool operator==(const HistoryChanged&, const HistoryChanged&) = default;
};
// Sent once, a little before a recording reaches its limit.
struct LimitWarning {
    std::uint64_t remaining_secs = 0;
    std::uint32_t remaining_nanos = 0;
    std::uint32_t limit_minutes = 0;
    friend bool operator==(const LimitWarning&, const LimitWarning&) = default;
};
struct StoppedAtLimit {
    std::uint32_t limit_minutes = 0;
    friend bool operator==(const StoppedAtLimit&, const StoppedAtLimit&) = default;
};
struct Progress {
    std::uint32_t percent = 0;
    friend bool operator==(const Progress&, const Progress&) = default;
};
}  // namespace event

struct DictationEvent : std::variant<event::State, event::HistoryChanged, event::LimitWarning,
                                     event::StoppedAtLimit, event::Progress> {
    using variant::variant;
    friend bool operator==(const DictationEvent& a, const DictationEvent& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};

// When the steps of one dictation happened: milliseconds (with a fraction) since the
// dictation's own start; absent until the step happens.
struct Marks {
    // Milliseconds since the run's first recording start.
    std::uint64_t origin_ms = 0;
    std::optional<double> recording;
    std::optional<double> stop;
    std::optional<double> stopped;
    std::optional<double> helper_ready;
    std::optional<double> result;
    std::optional<double> delivered;
    friend bool operator==(const Marks&, const Marks&) = default;
};

// The result of one dictation.
struct Outcome {
    bool ok = false;
    std::string id;  // the history entry's id
    std::string text;
    std::string delivered;
    std::optional<std::string> error;
    std::uint64_t seconds = 0;
    std::string model;
    std::optional<std::string> notice;
    std::optional<std::string> device;
    Marks marks;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

}  // namespace qv::dictation
