// The overlay's texts and key rules.

#include "overlay/overlay_text.h"

#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-base/utf.h"

namespace qv::shell::ui::overlay {

// Holds the overlay's wording and key rules as plain functions of their arguments, with no state
// kept between calls. The key listener combines three of them: question_on_screen picks the
// question a key may answer, press_settled judges the pause before the key, and decide_overlay_key
// turns both into one decision.
std::string overlay_tab_title(std::string_view title) {
    if (base::count_code_points(title) < 29) return std::string(title);
    return std::string(base::cut_code_points(title, 27)) + "…";
}

std::string agent_mode_label(const proto::AgentSnapshot& snapshot) {
    // The stop is tested first, so it hides whatever mode is set underneath.
    if (snapshot.estop) return "STOPPED";
    switch (snapshot.mode) {
        case proto::AgentMode::watch:
            return "Watch";
        case proto::AgentMode::ask:
            return "Ask";
        case proto::AgentMode::trusted:
            break;
    }
    if (!snapshot.trusted_secs_left) return "Trusted";
    const std::uint64_t secs = *snapshot.trusted_secs_left;
    // 125 seconds left read as "Trusted 2:05"; minutes are not turned into hours, so 3600 reads
    // "60:00".
    return base::format("Trusted {}:{:02}", secs / 60, secs % 60);
}

std::optional<ApprovalLines> approval_lines(const std::vector<proto::PendingInfo>& pending) {
    if (pending.empty()) return std::nullopt;
    const proto::PendingInfo& first = pending.front();
    std::string rest;
    // Counts the others only: three waiting questions give "(+2 more waiting)".
    if (pending.size() > 1) rest = base::format("   (+{} more waiting)", pending.size() - 1);
    ApprovalLines lines{first.id, base::format("{} wants to: {}{}", first.session, first.summary, rest),
                        std::nullopt};
    if (!first.why.empty()) lines.why = first.why;
    return lines;
}

std::string no_tab_text(const std::filesystem::path& log_file) {
    return "No terminal could be started. The reason is in the log: " + base::path_text(log_file);
}

std::string no_tab_text_for_platform() {
    return "No terminal could be started. The reason is in the log: %LOCALAPPDATA%\\tolvane\\tolvane.log";
}

bool press_settled(std::chrono::steady_clock::duration since_last) {
    return since_last >= std::chrono::milliseconds(1500);
}

OverlayKey decide_overlay_key(const OverlayKeyInput& input) {
    if (!input.any_modifier && !input.is_held && input.shown_question) {
        // Both waits must be over: the pause before this key and 900 ms of the question's own age.
        // Otherwise y and n fall through and pass to the terminal.
        const bool ripe = input.settled && input.shown_question->age_ms >= 900;
        if (input.key == "y" && ripe) return OverlayKey::answer_yes;
        if (input.key == "n" && ripe) return OverlayKey::answer_no;
        // Escape refuses without either wait. It comes before the hide rule, so one press never
        // does both.
        if (input.key == "escape") return OverlayKey::answer_no;
    }
    if (input.key == "escape" && !input.any_modifier && input.escape_hides) return OverlayKey::hide;
    return OverlayKey::pass;
}

std::optional<proto::PendingInfo> question_on_screen(const std::vector<proto::PendingInfo>& pending,
                                                     std::optional<std::uint64_t> shown_id) {
    // All three cases mean that no key may answer: nothing waits, no bar was drawn, or the front
    // question has changed.
    if (pending.empty() || !shown_id || pending.front().id != *shown_id) return std::nullopt;
    return pending.front();
}

}  // namespace qv::shell::ui::overlay
